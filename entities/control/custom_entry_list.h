// TCustomEventList and TCustomActionList: the owned, ordered lists of custom events and actions of the
// custom event/action entity. They stream as the count (tag 6) and each entry; reading replaces the list,
// and a read that fails part-way leaves it empty (core/streamable_list.h). The entity's own lists carry
// class id 0, as do the ones the configuration serializer builds while loading.
#pragma once

#include <cstdint>
#include <memory>

#include "core/streamable_list.h"
#include "entities/control/custom_entry.h"

template <class Entry>
class TCustomEntryList : public TStreamableList<Entry> {
public:
    explicit TCustomEntryList(uint32_t classId) : TStreamableList<Entry>(classId) {}

    // Appends the entry, which the list now owns; true. A null entry is not added.
    bool Add(std::unique_ptr<Entry> entry) {
        if (!entry) return false;
        this->Append(std::move(entry));
        return true;
    }
    // Deletes every entry; the count is 0 afterwards.
    void RemoveAll() { this->Clear(); }
    // Deletes the entry at index i; false, nothing changed, when there is none.
    bool RemoveAt(uint32_t i) {
        if (i >= this->items.size()) return false;
        this->items.erase(this->items.begin() + i);
        return true;
    }
};

class TCustomEventList : public TCustomEntryList<TCustomEvent> {
public:
    using TCustomEntryList<TCustomEvent>::TCustomEntryList;
};

class TCustomActionList : public TCustomEntryList<TCustomAction> {
public:
    using TCustomEntryList<TCustomAction>::TCustomEntryList;
};
