// The directory's entities in memory and the notifications of their changes: what every server of the
// directory stand-in serves (the network protocol server here; a DCOM directory object can serve the same
// set), so that a change made through one reaches the applications of all.
//
// TDirectoryEntitySet:
// - Entities are kept by GUID in the order they came; everything handed in or out is a copy.
// - Get(guid): a copy, or null. Snapshot(replicatedOnly): copies of all (or of those the replicator takes).
// - Push(entity, origin): the entity as an application pushed it, with its field timestamps: a new one is
//   added; a stored one takes each field whose timestamp is newer (equal or older fields stay). Added or
//   changed: the sinks hear of it. PushNew is Push for an application's entity the directory may not have.
// - Put(entity, origin): a new version stamped now (every field it holds takes the current time), added or
//   copied over the stored one's fields (whatever their stamps); the sinks hear of it. Each change of a
//   stored entity (Put, PutTogether, Touch) is stamped later than the fields it changes: within the
//   millisecond of their stamp it waits for the clock's next one (10 ms at most: a stamp further ahead,
//   pushed from a clock that runs ahead, stays ahead), so that whoever keeps the newer stamp keeps the
//   later change.
// - PutTogether(entities, origin): each as Put does it, then the sinks hear of all that changed at once, as
//   one change of stored entities (those it added too); how many changed.
// - Touch(guid, origin): the stored entity's fields stamped now, values unchanged; false when not stored.
// - Remove(guid, origin): false when not stored.
// - origin names who made the change (a connection, or null for the directory itself), so a server can
//   spare the application that made it the echo of its own change.
// - Sinks (not owned) are told after the change, one change at a time in the order they were made, and
//   outside the set's lock (a sink may read the set; it must not change it). Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/entity.h"
#include "core/entity_list.h"
#include "core/guid.h"
#include "core/guid_list.h"

class TDirectoryChangeSink {
public:
    // Stored entities whose fields changed (the new state of each).
    virtual void OnEntitiesChanged(const TEntityList& entities, const void* origin) = 0;
    virtual void OnEntitiesAdded(const TEntityList& entities, const void* origin) = 0;
    virtual void OnEntitiesRemoved(const TGuidList& guids, const void* origin) = 0;

protected:
    ~TDirectoryChangeSink() = default;
};

class TDirectoryEntitySet {
public:
    enum class Change { kNone, kAdded, kChanged };

    TDirectoryEntitySet() = default;
    TDirectoryEntitySet(const TDirectoryEntitySet&) = delete;
    TDirectoryEntitySet& operator=(const TDirectoryEntitySet&) = delete;

    std::unique_ptr<TEntity> Get(const GUID& guid) const;
    TEntityList Snapshot(bool replicatedOnly) const;
    size_t Count() const;

    Change Push(const TEntity& entity, const void* origin);
    Change PushNew(const TEntity& entity, const void* origin) { return Push(entity, origin); }
    Change Put(const TEntity& entity, const void* origin);
    size_t PutTogether(const TEntityList& entities, const void* origin);
    bool Touch(const GUID& guid, const void* origin);
    bool Remove(const GUID& guid, const void* origin);

    void AddSink(TDirectoryChangeSink* sink);
    void RemoveSink(TDirectoryChangeSink* sink);

private:
    // Under m_lock: the stored entity of that GUID, or null.
    TEntity* Find(const GUID& guid) const;
    // Merges (or adds) and notifies; stampNow marks every field of the copy with the current time first.
    Change Store(const TEntity& entity, bool stampNow, const void* origin);
    // Under m_lock (held by `lock`): copy takes fields' values stamped now, later than the stored entity's
    // stamps of the same fields (see Put).
    void StampLater(std::unique_lock<std::mutex>& lock, TEntity& copy, const TEntity& fields);
    // Under m_lock: merges (or adds) the copy; state is the stored entity afterwards.
    Change MergeLocked(std::unique_ptr<TEntity> copy, bool stampNow, std::unique_ptr<TEntity>& state);
    void Notify(Change change, const TEntity& entity, const void* origin);

    static constexpr int kMostStampWaitsMs = 10;

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TEntity>> m_entities;
    std::map<TGuid, TEntity*> m_index;  // the entities by GUID, for sets of many thousands
    // Held while sinks are told, so changes reach them in order; taken before m_lock, never inside it.
    std::mutex m_notifyLock;
    std::vector<TDirectoryChangeSink*> m_sinks;
};
