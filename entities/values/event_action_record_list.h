// Owned, streamable lists of event/action records. TEventActionRecordList (class id 79) adds two header
// values ahead of the records; it is the argument of the query-event-result callback.
//
// Records inside the lists carry no stamp or class id and are written with flags 0. Reading replaces
// the records; a read that fails part-way leaves the list empty (see core/streamable_list.h).
#pragma once

#include <cstdint>

#include "core/streamable_list.h"
#include "entities/values/event_action_record.h"

class TEventActionRecordListBase : public TStreamableList<TEventActionRecord> {
public:
    using TStreamableList<TEventActionRecord>::TStreamableList;
};

class TEventActionRecordList : public TEventActionRecordListBase {
public:
    static constexpr uint32_t kClassId = kClassEventActionRecordList;

    TEventActionRecordList(uint32_t first, uint32_t second)
        : TEventActionRecordListBase(kClassId), first(first), second(second) {}

    // The second header value (tag 3), the first (tag 3), the count (tag 6), each record.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    uint32_t GetFirstValue() const { return first; }
    uint32_t GetSecondValue() const { return second; }

private:
    uint32_t first;
    uint32_t second;
};
