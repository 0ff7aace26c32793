// The lists that stores older than 0x000200DE kept as one Bin value each (object blobs, legacy_blob.h):
// the custom event and action lists, and the map from events to their action records. Only the schema
// upgrade reads them, to rebuild them as folders; nothing else in the system reads or writes these forms.
//
// They stream like the current lists (a count of tag 6, then the items; reading replaces the list, and a
// read that fails part-way empties it and passes the failure on), but every text is ANSI (tag 9,
// Windows-1252) where the current forms are wide. A hostile count costs only the bytes present: items are
// read one element at a time and every element is checked against the bytes left.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/date_time.h"
#include "core/guid.h"
#include "core/streamable.h"
#include "core/streamable_list.h"
#include "core/string_ex.h"
#include "core/typed_value_variable.h"

// A tag-9 text as the legacy forms hold it: the length counts the terminating zero, a payload without one
// still reads as terminated text, and a length of 0 reads as the null text. The shared ANSI element
// already reads so.
using TLegacyAnsiStringValue = TAnsiStringValue;

// A text as a tag-9 element, through the ANSI code page; the null text (or an empty one) as length 0.
void StreamLegacyAnsiText(TTypedStream& stream, TStringEx& text, bool bWrite);

// One custom event or action: Id (tag 3), a flag (tag 12, read and kept, never used) and the Description
// (tag 9).
class TLegacyIdItem {
public:
    TLegacyIdItem() = default;
    TLegacyIdItem(uint32_t id, const WCHAR* description) : Id(id), Description(description) {}
    virtual ~TLegacyIdItem() = default;

    // flags unused; true. Malformed input throws.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    uint32_t Id = 0;
    TStringEx Description;
    bool Flag = false;
};

class TLegacyCustomEventList : public TStreamableList<TLegacyIdItem> {
public:
    TLegacyCustomEventList() : TStreamableList<TLegacyIdItem>(0) {}
};

class TLegacyCustomActionList : public TStreamableList<TLegacyIdItem> {
public:
    TLegacyCustomActionList() : TStreamableList<TLegacyIdItem>(0) {}
};

// One event or action record (class id 75, which travels only inside these lists): GUID (tag 8), Time
// (tag 7), Id (tag 3), Value (tag 6), Notes (tag 9). The current record has the same form with wide
// notes.
class TLegacyEventRecord : public TStreamable {
public:
    // The Id a record list's CreateItem gives: event 0, which no action has.
    static constexpr uint32_t kDefaultId = 0x40000000;

    TLegacyEventRecord() : TStreamable(kClassEventActionRecord) {}
    TLegacyEventRecord(uint32_t id, const GUID& guid, int32_t value, const WCHAR* notes)
        : TStreamable(kClassEventActionRecord), Guid(guid), Value(value), Id(id), Notes(notes) {}
    TLegacyEventRecord(const TLegacyEventRecord&) = default;
    TLegacyEventRecord& operator=(const TLegacyEventRecord&) = default;
    ~TLegacyEventRecord() override = default;

    // flags unused; true. Malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    TGuid Guid;
    int32_t Value = 0;
    uint32_t Id = 0;
    TDateTime Time;  // UTC
    TStringEx Notes;
};

class TLegacyRecordList : public TStreamableList<TLegacyEventRecord> {
public:
    TLegacyRecordList() : TStreamableList<TLegacyEventRecord>(0) {}
    TLegacyRecordList(const TLegacyRecordList&) = default;
    TLegacyRecordList& operator=(const TLegacyRecordList& other) {
        Assign(other);
        return *this;
    }
    std::unique_ptr<TLegacyEventRecord> CreateItem() const override {
        auto record = std::make_unique<TLegacyEventRecord>();
        record->Id = TLegacyEventRecord::kDefaultId;
        return record;
    }
};

// One event of the map: EventId (tag 3), then two record lists. The first holds the event's actions; the
// second was never used for anything the current forms keep.
class TLegacyEventActionEntry {
public:
    TLegacyEventActionEntry() = default;
    virtual ~TLegacyEventActionEntry() = default;

    // flags unused; true. Malformed input throws.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    uint32_t EventId = 0;
    TLegacyRecordList Actions;
    TLegacyRecordList Second;
};

class TLegacyEventActionMap : public TStreamableList<TLegacyEventActionEntry> {
public:
    TLegacyEventActionMap() : TStreamableList<TLegacyEventActionEntry>(0) {}
};
