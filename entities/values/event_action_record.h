// TEventActionRecord (class id 75): an event or action of the directory: its id, the entity concerned
// (the event's source or the action's handler), a UTC time, a value and a note. TEventDescriptor is the
// same record in the role of a supported event; TEventList and TSupportedActionList are what entities
// fill when asked which events and actions they support.
//
// Event ids are 0x40000000 plus the event's number; action ids are small numbers. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/class_ids.h"
#include "core/date_time.h"
#include "core/guid.h"
#include "core/streamable.h"
#include "core/string_ex.h"

class TEventActionRecord : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassEventActionRecord;

    // Id 0, null GUID, the zero time, value 0, no note.
    TEventActionRecord() : TStreamable(kClassId) {}
    // Those values and the zero time.
    TEventActionRecord(uint32_t id, const GUID& guid, int32_t value, const WCHAR* notes);
    TEventActionRecord(const TEventActionRecord& other) = default;
    TEventActionRecord& operator=(const TEventActionRecord& other) = default;
    ~TEventActionRecord() override = default;

    // Guid (tag 8), Time (tag 7), Id (tag 3), Value (tag 6), Notes (tag 15); flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    virtual uint32_t GetId() const { return Id; }
    virtual TGuid GetGuid() const { return Guid; }
    virtual TDateTime GetTime() const { return Time; }
    virtual TDateTime GetLocalTime() const { return Time.UtcToLocal(); }
    virtual int32_t GetValue() const { return Value; }
    virtual const TStringEx& GetNotes() const { return Notes; }
    virtual void SetId(uint32_t id) { Id = id; }
    virtual void SetGuid(const GUID& guid) { Guid = guid; }
    virtual void SetTime(const TDateTime& utc) { Time = utc; }
    virtual void SetLocalTime(const TDateTime& local) { SetTime(local.LocalToUtc()); }
    virtual void SetValue(int32_t value) { Value = value; }
    virtual void SetNotes(const WCHAR* notes) { Notes = notes; }
    // Every field back to its default.
    virtual void Reset();
    // Copies the five fields.
    virtual void Assign(const TEventActionRecord& other) { *this = other; }

    // All five fields equal (the time by status and ticks); a null and an empty note are equal.
    bool Equals(const TEventActionRecord& other) const;

    static bool IsIdInSetA(uint32_t id);
    static bool IsIdInSetB(uint32_t id);
    static bool IsIdInSetC(uint32_t id);

private:
    uint32_t Id = 0;
    TGuid Guid;
    TDateTime Time;
    int32_t Value = 0;
    TStringEx Notes;
};

// A supported event; it streams as a plain class-75 record.
class TEventDescriptor : public TEventActionRecord {
public:
    using TEventActionRecord::TEventActionRecord;

    virtual const TStringEx& GetEventNotes() const { return GetNotes(); }
    virtual void SetEventNotes(const WCHAR* notes) { SetNotes(notes); }
    virtual uint32_t GetEventId() const { return GetId(); }
    virtual void SetEventId(uint32_t id) { SetId(id); }
};

// Records held by value, in the order added.
template <class Record>
class TRecordSequence {
public:
    uint32_t GetCount() const { return static_cast<uint32_t>(records.size()); }
    const Record& operator[](uint32_t i) const { return records[i]; }
    typename std::vector<Record>::const_iterator begin() const { return records.begin(); }
    typename std::vector<Record>::const_iterator end() const { return records.end(); }

protected:
    std::vector<Record> records;
};

// The events an entity supports.
class TEventList : public TRecordSequence<TEventDescriptor> {
public:
    // Appends a descriptor with that id, value and note, the null GUID and the zero time.
    void Add(uint32_t eventId, int32_t value, const WCHAR* notes);
};

// The actions an entity supports.
class TSupportedActionList : public TRecordSequence<TEventActionRecord> {
public:
    void Add(const TEventActionRecord& action) { records.push_back(action); }
};

// Appends a record with that action id, value and note, the null GUID and the zero time.
void AddSupportedAction(TSupportedActionList& actions, uint32_t actionId, int32_t value, const WCHAR* notes);
