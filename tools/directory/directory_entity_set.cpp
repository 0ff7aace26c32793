#include "tools/directory/directory_entity_set.h"

#include <algorithm>

#include "core/entity_factory.h"
#include "core/memory_stream.h"

namespace {

// An entity's fields and their timestamps, as bytes: two states with the same image hold the same.
std::vector<BYTE> Image(const TEntity& entity) {
    TMemoryStream bytes(256);
    TEntityFactory::WriteEntity(entity, bytes, 1);
    return std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

}  // namespace

TEntity* TDirectoryEntitySet::Find(const GUID& guid) const {
    const auto found = m_index.find(TGuid(guid));
    return found == m_index.end() ? nullptr : found->second;
}

std::unique_ptr<TEntity> TDirectoryEntitySet::Get(const GUID& guid) const {
    std::lock_guard lock(m_lock);
    const TEntity* stored = Find(guid);
    return stored ? TEntityFactory::CloneEntity(*stored) : nullptr;
}

TEntityList TDirectoryEntitySet::Snapshot(bool replicatedOnly) const {
    std::lock_guard lock(m_lock);
    TEntityList list;
    for (const auto& entity : m_entities) {
        if (!replicatedOnly || entity->IsReplicated())
            (void)list.Add(*entity);  // stored classes can be built
    }
    return list;
}

size_t TDirectoryEntitySet::Count() const {
    std::lock_guard lock(m_lock);
    return m_entities.size();
}

TDirectoryEntitySet::Change TDirectoryEntitySet::Push(const TEntity& entity, const void* origin) {
    return Store(entity, false, origin);
}

TDirectoryEntitySet::Change TDirectoryEntitySet::Put(const TEntity& entity, const void* origin) {
    return Store(entity, true, origin);
}

TDirectoryEntitySet::Change TDirectoryEntitySet::Store(const TEntity& entity, bool stampNow,
                                                       const void* origin) {
    std::unique_ptr<TEntity> copy = TEntityFactory::CloneEntity(entity);
    if (!copy) return Change::kNone;
    if (stampNow) (void)copy->CopyFrom(entity, true);  // always true
    std::lock_guard notifying(m_notifyLock);
    std::unique_ptr<TEntity> state;
    Change change = Change::kNone;
    {
        std::lock_guard lock(m_lock);
        change = MergeLocked(std::move(copy), stampNow, state);
    }
    if (change != Change::kNone) Notify(change, *state, origin);
    return change;
}

TDirectoryEntitySet::Change TDirectoryEntitySet::MergeLocked(std::unique_ptr<TEntity> copy, bool stampNow,
                                                             std::unique_ptr<TEntity>& state) {
    if (TEntity* stored = Find(copy->GetGuid())) {
        const std::vector<BYTE> before = Image(*stored);
        if (stampNow) {
            // Taken whole: a stamp of the same millisecond as the stored one must not lose the edit.
            (void)stored->CopyFrom(*copy, false);  // always true
        } else {
            std::unique_ptr<TEntity> reply = TEntityFactory::CloneEntity(*stored);
            (void)stored->Reconcile(*copy, *reply);  // the stored copy takes every newer field
        }
        state = TEntityFactory::CloneEntity(*stored);
        return Image(*stored) != before ? Change::kChanged : Change::kNone;
    }
    state = TEntityFactory::CloneEntity(*copy);
    m_index[TGuid(copy->GetGuid())] = copy.get();
    m_entities.push_back(std::move(copy));
    return Change::kAdded;
}

size_t TDirectoryEntitySet::PutTogether(const TEntityList& entities, const void* origin) {
    std::lock_guard notifying(m_notifyLock);
    TEntityList states;
    {
        std::lock_guard lock(m_lock);
        for (const auto& entity : entities) {
            std::unique_ptr<TEntity> copy = TEntityFactory::CloneEntity(*entity);
            if (!copy) continue;
            (void)copy->CopyFrom(*entity, true);  // always true
            std::unique_ptr<TEntity> state;
            if (MergeLocked(std::move(copy), true, state) != Change::kNone) (void)states.Add(*state);
        }
    }
    if (states.GetCount() > 0) {
        for (TDirectoryChangeSink* sink : m_sinks) sink->OnEntitiesChanged(states, origin);
    }
    return states.GetCount();
}

bool TDirectoryEntitySet::Touch(const GUID& guid, const void* origin) {
    std::lock_guard notifying(m_notifyLock);
    std::unique_ptr<TEntity> state;
    {
        std::lock_guard lock(m_lock);
        TEntity* stored = Find(guid);
        if (!stored) return false;
        const std::unique_ptr<TEntity> fields = TEntityFactory::CloneEntity(*stored);
        (void)stored->CopyFrom(*fields, true);  // always true
        state = TEntityFactory::CloneEntity(*stored);
    }
    Notify(Change::kChanged, *state, origin);
    return true;
}

bool TDirectoryEntitySet::Remove(const GUID& guid, const void* origin) {
    std::lock_guard notifying(m_notifyLock);
    {
        std::lock_guard lock(m_lock);
        const auto found = std::find_if(m_entities.begin(), m_entities.end(),
                                        [&](const auto& entity) { return entity->GetGuid() == guid; });
        if (found == m_entities.end()) return false;
        m_index.erase(TGuid(guid));
        m_entities.erase(found);
    }
    TGuidList removed;
    removed.Append(guid);
    for (TDirectoryChangeSink* sink : m_sinks) sink->OnEntitiesRemoved(removed, origin);
    return true;
}

void TDirectoryEntitySet::Notify(Change change, const TEntity& entity, const void* origin) {
    TEntityList list;
    (void)list.Add(entity);
    for (TDirectoryChangeSink* sink : m_sinks) {
        if (change == Change::kAdded)
            sink->OnEntitiesAdded(list, origin);
        else
            sink->OnEntitiesChanged(list, origin);
    }
}

void TDirectoryEntitySet::AddSink(TDirectoryChangeSink* sink) {
    std::lock_guard notifying(m_notifyLock);
    m_sinks.push_back(sink);
}

void TDirectoryEntitySet::RemoveSink(TDirectoryChangeSink* sink) {
    std::lock_guard notifying(m_notifyLock);
    m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), sink), m_sinks.end());
}
