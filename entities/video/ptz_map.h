// TPtzMap: a PTZ motor's table of names by index (presets, patterns, auxiliaries): a fixed number of
// slots, each empty or holding a name. TPtzPresetMap, TPtzPatternMap and TPtzAuxMap fix the capacity at
// 100, 5 and 10. Indexes are bytes: an index argument counts by its low byte. Value members without
// class id. One thread at a time.
//
// Stream form: the number of names (tag 6), then for each named slot in ascending order its index (tag 1)
// and its name (tag 15). Reading replaces the whole table; pairs whose index lies past the capacity are
// read and dropped. A read that fails leaves the table as it was and passes the failure on.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string_ex.h"
#include "platform/base/types.h"

class TTypedStream;

class TPtzMap {
public:
    explicit TPtzMap(uint32_t capacity) : names(capacity) {}
    TPtzMap(const TPtzMap& other) = default;
    // The other's capacity and names.
    TPtzMap& operator=(const TPtzMap& other) = default;
    virtual ~TPtzMap() = default;

    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    // The name in the slot of the index's low byte; null for an empty slot or one past the capacity.
    const WCHAR* GetName(uint32_t index) const;
    // Stores name (null or empty empties the slot); false, nothing changed, past the capacity.
    bool SetName(uint32_t index, const WCHAR* name);
    // Empties the slot; false past the capacity.
    bool RemoveName(uint32_t index);
    // Every slot empty.
    void Clear();

    uint32_t GetCapacity() const { return static_cast<uint32_t>(names.size()); }
    // The number of named slots.
    uint32_t GetCount() const { return count; }

private:
    std::vector<TStringEx> names;
    uint32_t count = 0;
};

class TPtzPresetMap : public TPtzMap {
public:
    static constexpr uint32_t kCapacity = 100;
    TPtzPresetMap() : TPtzMap(kCapacity) {}
};

class TPtzPatternMap : public TPtzMap {
public:
    static constexpr uint32_t kCapacity = 5;
    TPtzPatternMap() : TPtzMap(kCapacity) {}
};

class TPtzAuxMap : public TPtzMap {
public:
    static constexpr uint32_t kCapacity = 10;
    TPtzAuxMap() : TPtzMap(kCapacity) {}
};
