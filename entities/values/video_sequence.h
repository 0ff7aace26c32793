// TVideoSequence (class id 76): a stretch of recorded video: the entity whose video it is, start and end
// times, a flag, a value and an optional second GUID. A record: its fields are the interface.
// One thread at a time.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/date_time.h"
#include "core/guid.h"
#include "core/streamable.h"

class TVideoSequence : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassVideoSequence;

    TVideoSequence() : TStreamable(kClassId) {}
    TVideoSequence(const TVideoSequence& other) = default;
    TVideoSequence& operator=(const TVideoSequence& other) = default;
    ~TVideoSequence() override = default;

    // Guid (tag 8), Start and End (tag 7), Flag (tag 12), Value (tag 6), HasSecondGuid (tag 12), then
    // SecondGuid (tag 8) only when HasSecondGuid, as written or just read, is true: when it is not sent,
    // reading leaves SecondGuid as it was. Flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // Every field back to its default.
    virtual void Reset() { *this = TVideoSequence(); }

    TGuid Guid;
    TDateTime Start;
    TDateTime End;
    bool Flag = true;
    int32_t Value = -1;
    bool HasSecondGuid = false;
    TGuid SecondGuid;
};
