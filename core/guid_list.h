// TGuidList (class id 65): a streamable, ordered list of GUIDs; a field of many entities.
//
// Add keeps the list free of duplicates; lists read from a stream or appended whole keep what they are
// given, duplicates included. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/class_ids.h"
#include "core/streamable.h"
#include "platform/base/types.h"

class TEntityList;

class TGuidList : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassGuidList;

    TGuidList() : TStreamable(kClassId) {}
    TGuidList(const TGuidList& other) : TStreamable(other), guids(other.guids) {}
    ~TGuidList() override = default;

    // The count (tag 6), then each GUID (tag 8). Reading replaces the list; a read that fails leaves it
    // empty and throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    virtual void Clear() { guids.clear(); }
    // Appends guid unless the list holds it already; the stored entry either way (valid until the list
    // next changes).
    virtual const GUID& Add(const GUID& guid);
    // Removes every equal entry; true when one was removed.
    virtual bool Remove(const GUID& guid);
    virtual bool Contains(const GUID& guid) const;
    // Unless other is this list: Clear, then Append.
    virtual TGuidList& operator=(const TGuidList& other);
    // Clear, then AppendEntityGuids.
    virtual TGuidList& AssignEntityGuids(const TEntityList& entities);
    // The GUID of every entity of the list, duplicates included.
    virtual TGuidList& AppendEntityGuids(const TEntityList& entities);
    // Every GUID of other, duplicates included.
    virtual TGuidList& Append(const TGuidList& other);
    // Appends guid, a duplicate included: for callers whose GUIDs are distinct already, without Add's
    // search through the list.
    void Append(const GUID& guid) { guids.push_back(guid); }
    // The same GUIDs in the same order.
    bool operator==(const TGuidList& other) const { return guids == other.guids; }

    uint32_t GetCount() const { return static_cast<uint32_t>(guids.size()); }
    const GUID& operator[](uint32_t i) const { return guids[i]; }
    std::vector<GUID>::const_iterator begin() const { return guids.begin(); }
    std::vector<GUID>::const_iterator end() const { return guids.end(); }

private:
    std::vector<GUID> guids;
};
