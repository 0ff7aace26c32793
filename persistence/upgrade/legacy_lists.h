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
    // Copies the three fields.
    virtual void Assign(const TLegacyIdItem& other) { *this = other; }
    // Same Id and Description (a null and an empty text are equal); the flag is not compared.
    virtual bool Equals(const TLegacyIdItem& other) const;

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
// notes. Notes are given as ANSI text, through the ANSI code page.
class TLegacyEventRecord : public TStreamable {
public:
    // Id 0, the null GUID, Value 0, no notes, the zero time.
    TLegacyEventRecord() : TStreamable(kClassEventActionRecord) {}
    // Those fields and the zero time.
    TLegacyEventRecord(uint32_t id, const GUID& guid, int32_t value, const char* notes)
        : TStreamable(kClassEventActionRecord), Guid(guid), Value(value), Id(id), Notes(notes) {}
    TLegacyEventRecord(const TLegacyEventRecord&) = default;
    TLegacyEventRecord& operator=(const TLegacyEventRecord&) = default;
    ~TLegacyEventRecord() override = default;

    // flags unused; true. Malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    virtual TGuid GetGuid() const { return Guid; }
    virtual uint32_t GetId() const { return Id; }
    virtual TDateTime GetTime() const { return Time; }
    virtual TDateTime GetLocalTime() const { return Time.UtcToLocal(); }
    virtual int32_t GetValue() const { return Value; }
    virtual const TStringEx& GetNotes() const { return Notes; }
    virtual void SetGuid(const GUID& guid) { Guid = guid; }
    virtual void SetId(uint32_t id) { Id = id; }
    virtual void SetTime(const TDateTime& utc) { Time = utc; }
    virtual void SetLocalTime(const TDateTime& local) { SetTime(local.LocalToUtc()); }
    virtual void SetValue(int32_t value) { Value = value; }
    virtual void SetNotes(const char* notes) { Notes = notes; }
    // Id 0, the null GUID, Value 0, no notes; the time stays.
    virtual void Reset();
    // Copies the five fields.
    virtual void Assign(const TLegacyEventRecord& other) { *this = other; }

    // All five fields equal (the time by status and ticks); a null and an empty note are equal.
    bool Equals(const TLegacyEventRecord& other) const;

private:
    TGuid Guid;
    int32_t Value = 0;
    uint32_t Id = 0;
    TDateTime Time;  // UTC
    TStringEx Notes;
};

// The record as the record lists hold it: an action of an event, with its notes and id under those names.
class TLegacyActionRecord : public TLegacyEventRecord {
public:
    using TLegacyEventRecord::TLegacyEventRecord;
    TLegacyActionRecord() = default;
    explicit TLegacyActionRecord(const TLegacyEventRecord& record) : TLegacyEventRecord(record) {}

    virtual const TStringEx& GetEventNotes() const { return GetNotes(); }
    virtual void SetEventNotes(const char* notes) { SetNotes(notes); }
    virtual uint32_t GetEventId() const { return GetId(); }
    virtual void SetEventId(uint32_t id) { SetId(id); }
};

class TLegacyRecordList : public TStreamableList<TLegacyActionRecord> {
public:
    // The Id a record made by CreateItem has: event 0, which no action has.
    static constexpr uint32_t kDefaultId = 0x40000000;

    TLegacyRecordList() : TStreamableList<TLegacyActionRecord>(0) {}
    TLegacyRecordList(const TLegacyRecordList&) = default;
    TLegacyRecordList& operator=(const TLegacyRecordList& other) {
        Assign(other);
        return *this;
    }
    std::unique_ptr<TLegacyActionRecord> CreateItem() const override;

    // Appends a copy of the record (all five fields); the new record.
    TLegacyActionRecord& AddRecord(const TLegacyEventRecord& record);
    // Appends a record with those fields and the zero time; the new record.
    TLegacyActionRecord& AddRecord(uint32_t id, const GUID& guid, int32_t value, const char* notes);
    // Deletes the first record equal to record (TLegacyEventRecord::Equals); false when none is.
    bool RemoveRecord(const TLegacyEventRecord& record);
};

// Which record list of an event: the first holds the event's actions; the second was never used for
// anything the current forms keep.
enum class TLegacyRecordListKind { Actions, Second };

// One event of the map: EventId (tag 3), then two record lists.
class TLegacyEventActionEntry {
public:
    TLegacyEventActionEntry() = default;
    explicit TLegacyEventActionEntry(uint32_t eventId) : EventId(eventId) {}
    virtual ~TLegacyEventActionEntry() = default;

    // flags unused; true. Malformed input throws.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    // Copies the EventId and both lists.
    virtual void Assign(const TLegacyEventActionEntry& other) { *this = other; }

    TLegacyRecordList& List(TLegacyRecordListKind kind) {
        return kind == TLegacyRecordListKind::Actions ? Actions : Second;
    }
    const TLegacyRecordList& List(TLegacyRecordListKind kind) const {
        return kind == TLegacyRecordListKind::Actions ? Actions : Second;
    }

    uint32_t EventId = 0;
    TLegacyRecordList Actions;
    TLegacyRecordList Second;
};

// The events and their record lists. The by-event helpers work on the first entry with that EventId:
// setters and adders append an entry when none has it; getters and removers answer false (or null) then.
class TLegacyEventActionMap : public TStreamableList<TLegacyEventActionEntry> {
public:
    TLegacyEventActionMap() : TStreamableList<TLegacyEventActionEntry>(0) {}

    TLegacyEventActionEntry* FindEntry(uint32_t eventId);
    const TLegacyEventActionEntry* FindEntry(uint32_t eventId) const;

    // Copies of the event's records into out (replacing what out held); false, out unchanged, when the
    // event has no entry.
    bool GetRecords(uint32_t eventId, TLegacyRecordListKind kind, TLegacyRecordList& out) const;
    // The event's list itself; null when the event has no entry.
    TLegacyRecordList* GetRecordList(uint32_t eventId, TLegacyRecordListKind kind);
    // The event's list becomes copies of records.
    void SetRecords(uint32_t eventId, TLegacyRecordListKind kind, const TLegacyRecordList& records);
    // Appends a copy of the record to the event's list.
    void AddRecord(uint32_t eventId, TLegacyRecordListKind kind, const TLegacyEventRecord& record);
    // Deletes the first record of the event's list equal to record; false when the event has no entry or
    // the list no such record.
    bool RemoveRecord(uint32_t eventId, TLegacyRecordListKind kind, const TLegacyEventRecord& record);
    // Deletes the event's entry; false when it has none.
    bool RemoveEntry(uint32_t eventId);

private:
    TLegacyEventActionEntry& FindOrAppend(uint32_t eventId);
};
