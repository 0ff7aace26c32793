// The event query of an archive search (the argument of QueryEvent): a header, a filter, a time, a list of
// ids, positional words and a flag; TEventQuery adds two numbers, a count and a GUID. The archiver gives
// the fields their meaning; this layer copies and marshals them unchanged.
//
// The body carries W1 twice, as peers write it: W1, W2, W3, W4, W1, W5. A reader keeps the second copy,
// so a peer whose two copies differ is read with the second. One thread at a time.
#pragma once

#include <cstdint>

#include "appconn/records/dword_list.h"
#include "appconn/records/query_filter.h"
#include "appconn/records/query_header.h"
#include "core/date_time.h"
#include "core/guid.h"

class TEventQueryBase : public virtual TQueryHeader {
public:
    TEventQueryBase() = default;
    TEventQueryBase(const TEventQueryBase& other) = default;
    TEventQueryBase& operator=(const TEventQueryBase& other) = default;
    ~TEventQueryBase() override = default;

    // H1, H2 (tag 6); the filter's body; Time (tag 7); Ids; W1, W2, W3, W4, W1, W5 (tag 6); Flag (tag 12).
    // Flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    virtual void SetFlag(uint8_t flag) { Flag = flag != 0; }
    // The header and every field.
    virtual void Assign(const TEventQueryBase& other) { *this = other; }
    // The filter's Reset, Ids emptied, Time zero, W1 to W5 0, Flag true; the header stays.
    virtual void Reset();

    TQueryFilter Filter;
    TDateTime Time;
    TDwordList Ids;
    uint32_t W1 = 0;
    uint32_t W2 = 0;
    uint32_t W3 = 0;
    uint32_t W4 = 0;
    uint32_t W5 = 0;
    bool Flag = true;
};

class TEventQuery : public TEventQueryBase {
public:
    explicit TEventQuery(int32_t e1 = 0, int32_t e2 = 0) : E1(e1), E2(e2) {}
    TEventQuery(const TEventQuery& other) = default;
    TEventQuery& operator=(const TEventQuery& other) = default;
    ~TEventQuery() override = default;

    // The base body, then Guid (tag 8), E3 (tag 6), E1 (tag 3), E2 (tag 3).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // The base Reset, E3 5 and the null GUID; E1 and E2 stay.
    void Reset() override;

    int32_t E1;
    int32_t E2;
    uint32_t E3 = 5;
    TGuid Guid;
};
