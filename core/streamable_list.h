// TStreamableList<Item>: an owned list of items in insertion order that streams as a count and the items,
// the base of the module's record lists. Also the counted-read helper that every list reader uses.
//
// Reading replaces the list. A count read from the stream is never trusted: items are read one by one
// and the read stops at the first item that fails, leaving the list empty (nothing half-read is kept);
// the failure is passed on to the caller. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/streamable.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"

// A list's element count: one element of tag 6.
inline void StreamCount(TTypedStream& stream, int32_t& count, bool bWrite) {
    TTypedValue element(count);
    if (bWrite)
        stream.WriteValue(element);
    else
        stream.ReadValue(element);
}

// Reads the count, then calls readOne() that many times (none for a count of 0 or less). readOne returns
// false to stop the read. True when every announced item was read. Exceptions pass through.
template <class ReadOne>
bool ReadCountedItems(TTypedStream& stream, ReadOne&& readOne) {
    int32_t count = 0;
    StreamCount(stream, count, false);
    for (int32_t i = 0; i < count; ++i)
        if (!readOne()) return false;
    return true;
}

template <class Item>
class TStreamableList : public TStreamable {
public:
    using Items = std::vector<std::unique_ptr<Item>>;

    explicit TStreamableList(uint32_t classId) : TStreamable(classId) {}
    // Copies of every item, in order.
    TStreamableList(const TStreamableList& other) : TStreamable(other) {
        for (const auto& item : other.items) items.push_back(std::make_unique<Item>(*item));
    }
    TStreamableList& operator=(const TStreamableList& other) { return Assign(other); }
    ~TStreamableList() override = default;

    // The count (tag 6) and each item's Stream with flags 0.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t) override {
        return StreamItems(stream, bWrite, 0);
    }

    // Unless other is this list: every item deleted, then a copy (CreateItem, then the item's assignment)
    // of each of other's items appended.
    virtual TStreamableList& Assign(const TStreamableList& other) {
        if (&other == this) return *this;
        Clear();
        for (const auto& item : other.items) {
            std::unique_ptr<Item> copy = CreateItem();
            *copy = *item;
            items.push_back(std::move(copy));
        }
        return *this;
    }
    // A new item with its defaults.
    virtual std::unique_ptr<Item> CreateItem() const { return std::make_unique<Item>(); }

    uint32_t GetCount() const { return static_cast<uint32_t>(items.size()); }
    Item& operator[](uint32_t i) { return *items[i]; }
    const Item& operator[](uint32_t i) const { return *items[i]; }
    const Items& GetItems() const { return items; }
    Item& Append(std::unique_ptr<Item> item) {
        items.push_back(std::move(item));
        return *items.back();
    }
    void Clear() { items.clear(); }

protected:
    // Writes the count and the items, or replaces the items by the ones read. A read that fails empties
    // the list and passes the failure on (false, or the stream's exception).
    bool StreamItems(TTypedStream& stream, bool bWrite, uint32_t itemFlags) {
        if (bWrite) {
            int32_t count = static_cast<int32_t>(items.size());
            StreamCount(stream, count, true);
            for (auto& item : items) item->Stream(stream, true, itemFlags);
            return true;
        }
        Clear();
        try {
            const bool complete = ReadCountedItems(stream, [&] {
                std::unique_ptr<Item> item = CreateItem();
                if (!item->Stream(stream, false, itemFlags)) return false;
                items.push_back(std::move(item));
                return true;
            });
            if (!complete) Clear();
            return complete;
        } catch (...) {
            Clear();
            throw;
        }
    }

    Items items;
};
