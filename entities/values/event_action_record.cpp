/*
 * Streams, resets and compares TEventActionRecord, and classifies ids into three fixed sets.
 * TEventList::Add and AddSupportedAction build records with the null GUID and the zero time.
 * Stream's statement order (Guid, Time, Id, Value, Notes) is the wire order for both reading and
 * writing.
 */
#include "entities/values/event_action_record.h"

#include "core/stream_field.h"

TEventActionRecord::TEventActionRecord(uint32_t id, const GUID& guid, int32_t value, const WCHAR* notes)
    : TStreamable(kClassId), Id(id), Guid(guid), Value(value), Notes(notes) {}

bool TEventActionRecord::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Guid, bWrite, 0);
    StreamField(stream, Time, bWrite, 0);
    StreamField(stream, Id, bWrite, 0);
    StreamField(stream, Value, bWrite, 0);
    StreamField(stream, Notes, bWrite, 0);
    return true;
}

void TEventActionRecord::Reset() {
    *this = TEventActionRecord();
}

bool TEventActionRecord::Equals(const TEventActionRecord& other) const {
    return Id == other.Id && Guid == other.Guid && Time == other.Time && Value == other.Value &&
           Notes.Equals(other.Notes);
}

bool TEventActionRecord::IsIdInSetA(uint32_t id) {
    // Set A is 5, 10 to 12, 337, and 340 to 344, all inclusive.
    return id == 5 || (id >= 10 && id <= 12) || id == 337 || (id >= 340 && id <= 344);
}

bool TEventActionRecord::IsIdInSetB(uint32_t id) {
    // Set B is every id from 4 up except 6, event ids such as 0x40000000 included.
    return id >= 4 && id != 6;
}

bool TEventActionRecord::IsIdInSetC(uint32_t id) {
    struct Range {
        uint32_t first;
        uint32_t last;
    };
    // The ranges are inclusive; the last one ends at 0x3FFFFFFF, so the event base 0x40000000 is
    // outside it.
    static constexpr Range ranges[] = {{1, 8},       {10, 14},     {257, 258},   {337, 344},
                                       {1281, 1285}, {1537, 1538}, {4097, 4099}, {0x800000, 0x3FFFFFFF}};
    for (const Range& r : ranges)
        if (id >= r.first && id <= r.last) return true;
    return false;
}

void TEventList::Add(uint32_t eventId, int32_t value, const WCHAR* notes) {
    records.emplace_back(eventId, GUID_NULL, value, notes);
}

void AddSupportedAction(TSupportedActionList& actions, uint32_t actionId, int32_t value, const WCHAR* notes) {
    actions.Add(TEventActionRecord(actionId, GUID_NULL, value, notes));
}
