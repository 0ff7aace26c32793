/*
 * Streams and edits the legacy lists. StreamLegacyAnsiText converts between wide text and a tag-9
 * ANSI element, and both TLegacyIdItem and TLegacyEventRecord use it for their text.
 * TLegacyRecordList holds TLegacyActionRecord objects and removes them by
 * TLegacyEventRecord::Equals. TLegacyEventActionMap finds entries by a linear scan for the first
 * matching EventId. Through FindOrAppend, it creates an entry only on the setting and adding
 * paths.
 */
#include "persistence/upgrade/legacy_lists.h"

#include <algorithm>
#include <string>

#include "core/stream_field.h"
#include "platform/base/code_page.h"

void StreamLegacyAnsiText(TTypedStream& stream, TStringEx& text, bool bWrite) {
    if (!bWrite) {
        TLegacyAnsiStringValue element;
        stream.ReadValue(element);
        text = element.GetData();  // null for a length of 0
        return;
    }
    const int length = static_cast<int>(text.GetLength());
    // Every character takes one byte in the ANSI code page; the terminator is the string's own.
    std::string ansi(static_cast<size_t>(length), '\0');
    if (length) {
        // The output buffer is exactly length bytes. A failed conversion returns 0, so the string
        // is emptied and the text goes out as length 0. For "abc", three bytes come back, and the
        // element carries length 4 with its terminator.
        const int written =
            WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), length, nullptr, nullptr);
        ansi.resize(static_cast<size_t>(written > 0 ? written : 0));
    }
    // An empty result goes out as the null text, so empty and null strings are written alike.
    TLegacyAnsiStringValue element(ansi.empty() ? nullptr : ansi.c_str());
    stream.WriteValue(element);
}

bool TLegacyIdItem::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Id, bWrite, 0);
    StreamField(stream, Flag, bWrite, 0);
    StreamLegacyAnsiText(stream, Description, bWrite);
    return true;
}

bool TLegacyIdItem::Equals(const TLegacyIdItem& other) const {
    return Id == other.Id && Description.Equals(other.Description);
}

bool TLegacyEventRecord::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Guid, bWrite, 0);
    StreamField(stream, Time, bWrite, 0);
    StreamField(stream, Id, bWrite, 0);
    StreamField(stream, Value, bWrite, 0);
    StreamLegacyAnsiText(stream, Notes, bWrite);
    return true;
}

bool TLegacyEventActionEntry::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, EventId, bWrite, 0);
    // Actions is streamed before Second and its result is held, so Second is still streamed when
    // Actions reports false, and the element order stays EventId, Actions, Second.
    const bool actions = Actions.Stream(stream, bWrite, 0);
    return Second.Stream(stream, bWrite, 0) && actions;
}

void TLegacyEventRecord::Reset() {
    Id = 0;
    Guid = TGuid();
    Value = 0;
    Notes = TStringEx();
}

bool TLegacyEventRecord::Equals(const TLegacyEventRecord& other) const {
    return Guid == other.Guid && Value == other.Value && Id == other.Id && Time == other.Time &&
           Notes.Equals(other.Notes);
}

std::unique_ptr<TLegacyActionRecord> TLegacyRecordList::CreateItem() const {
    auto record = std::make_unique<TLegacyActionRecord>();
    record->SetId(kDefaultId);
    return record;
}

TLegacyActionRecord& TLegacyRecordList::AddRecord(const TLegacyEventRecord& record) {
    return Append(std::make_unique<TLegacyActionRecord>(record));
}

TLegacyActionRecord& TLegacyRecordList::AddRecord(uint32_t id, const GUID& guid, int32_t value,
                                                  const char* notes) {
    return Append(std::make_unique<TLegacyActionRecord>(id, guid, value, notes));
}

bool TLegacyRecordList::RemoveRecord(const TLegacyEventRecord& record) {
    // The scan runs from the front with the full-field Equals, time included. Of two equal
    // records, only the first is erased, and a copy that differs only in its time is not matched.
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const auto& held) { return held->Equals(record); });
    if (found == items.end()) return false;
    items.erase(found);
    return true;
}

TLegacyEventActionEntry* TLegacyEventActionMap::FindEntry(uint32_t eventId) {
    for (auto& entry : items)
        if (entry->EventId == eventId) return entry.get();
    return nullptr;
}

const TLegacyEventActionEntry* TLegacyEventActionMap::FindEntry(uint32_t eventId) const {
    for (const auto& entry : items)
        if (entry->EventId == eventId) return entry.get();
    return nullptr;
}

TLegacyEventActionEntry& TLegacyEventActionMap::FindOrAppend(uint32_t eventId) {
    // The search comes first so that an existing entry is reused. Appending only on a miss keeps
    // each EventId these helpers touch to one entry.
    if (TLegacyEventActionEntry* entry = FindEntry(eventId)) return *entry;
    return Append(std::make_unique<TLegacyEventActionEntry>(eventId));
}

bool TLegacyEventActionMap::GetRecords(uint32_t eventId, TLegacyRecordListKind kind,
                                       TLegacyRecordList& out) const {
    const TLegacyEventActionEntry* entry = FindEntry(eventId);
    if (!entry) return false;
    // The assignment goes through TLegacyRecordList::operator=, which calls Assign. So out holds
    // copies, and later changes to out leave the entry's list alone.
    out = entry->List(kind);
    return true;
}

TLegacyRecordList* TLegacyEventActionMap::GetRecordList(uint32_t eventId, TLegacyRecordListKind kind) {
    TLegacyEventActionEntry* entry = FindEntry(eventId);
    return entry ? &entry->List(kind) : nullptr;
}

void TLegacyEventActionMap::SetRecords(uint32_t eventId, TLegacyRecordListKind kind,
                                       const TLegacyRecordList& records) {
    FindOrAppend(eventId).List(kind) = records;
}

void TLegacyEventActionMap::AddRecord(uint32_t eventId, TLegacyRecordListKind kind,
                                      const TLegacyEventRecord& record) {
    (void)FindOrAppend(eventId).List(kind).AddRecord(record);  // the caller has the record it gave
}

bool TLegacyEventActionMap::RemoveRecord(uint32_t eventId, TLegacyRecordListKind kind,
                                         const TLegacyEventRecord& record) {
    // A missing entry yields null and false without creating one, unlike the adders.
    TLegacyRecordList* list = GetRecordList(eventId, kind);
    return list && list->RemoveRecord(record);
}

bool TLegacyEventActionMap::RemoveEntry(uint32_t eventId) {
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const auto& entry) { return entry->EventId == eventId; });
    if (found == items.end()) return false;
    items.erase(found);
    return true;
}
