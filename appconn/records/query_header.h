// TQueryHeader: the two words that open an event query. Streamable with class id 0; the event query holds
// it as a virtual base, so a query has exactly one header however it is derived. One thread at a time.
#pragma once

#include <cstdint>

#include "core/streamable.h"

class TQueryHeader : public TStreamable {
public:
    TQueryHeader() : TStreamable(0) {}
    TQueryHeader(const TQueryHeader& other) = default;
    TQueryHeader& operator=(const TQueryHeader& other) = default;
    ~TQueryHeader() override = default;

    // H1 (tag 6), H2 (tag 6); flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    uint32_t H1 = 1;
    int32_t H2 = -1;
};
