// The filter part of an event query: which ids, kinds and text an archive search keeps. The fields are
// positional: the archiver gives them their meaning; this layer copies and marshals them unchanged.
// Streamable with class id 0 (they travel only inside the query records). One thread at a time.
#pragma once

#include <cstdint>

#include "appconn/records/optional_id.h"
#include "core/date_time.h"
#include "core/streamable.h"
#include "core/string_ex.h"

class TQueryFilterBase : public TStreamable {
public:
    TQueryFilterBase() : TStreamable(0) {}
    TQueryFilterBase(const TQueryFilterBase& other) = default;
    TQueryFilterBase& operator=(const TQueryFilterBase& other) = default;
    ~TQueryFilterBase() override = default;

    // Id1 (tag 6), F1 (tag 6); flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    virtual void Assign(const TQueryFilterBase& other) { *this = other; }

    uint32_t F1 = 1;
    TOptionalId Id1;
};

class TQueryFilter : public TQueryFilterBase {
public:
    TQueryFilter() = default;
    TQueryFilter(const TQueryFilter& other) = default;
    TQueryFilter& operator=(const TQueryFilter& other) = default;
    ~TQueryFilter() override = default;

    // The base body, FilterTime (tag 7), Id2 (tag 6), F3 (tag 6), F2 (tag 6), Text (tag 15).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    using TQueryFilterBase::Assign;
    // Every field, the base's included.
    virtual void Assign(const TQueryFilter& other) { *this = other; }
    // Ids unset, FilterTime zero, F2 and F3 0xFFFFFFFF; F1 and Text stay.
    virtual void Reset();

    TOptionalId Id2;
    uint32_t F2 = 0xFFFFFFFF;
    uint32_t F3 = 0xFFFFFFFF;
    TDateTime FilterTime;
    TStringEx Text;
};
