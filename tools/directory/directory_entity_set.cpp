/*
 * Keeps owned entity copies in a vector, with a GUID map pointing into it. Store, PutTogether and
 * Touch clone their input, restamp it through StampLater when the call stamps now, and then merge
 * it through MergeLocked. A merge counts as a change only when the stored entity's factory byte
 * image differs afterwards. Sinks are told after m_lock is released but while m_notifyLock is
 * still held, so they can read the set without deadlocking.
 */
#include "tools/directory/directory_entity_set.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/entity_factory.h"
#include "core/memory_stream.h"

namespace {

// An entity's fields and their timestamps, as bytes: two states with the same image hold the same.
std::vector<BYTE> Image(const TEntity& entity) {
    TMemoryStream bytes(256);
    TEntityFactory::WriteEntity(entity, bytes, 1);
    return std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// Whether every stamped group that both hold is newer in `copy` than in `stored`.
bool NewerInEveryGroup(const TEntity& copy, const TEntity& stored) {
    // If either clone fails, the answer is true, so StampLater stops waiting instead of sleeping
    // to its limit.
    std::unique_ptr<TEntity> self = TEntityFactory::CloneEntity(copy);
    std::unique_ptr<TEntity> newer = TEntityFactory::CloneEntity(copy);
    if (!self || !newer) return true;
    (void)newer->ClearFields(TFieldMask(true));  // always true
    (void)self->Reconcile(stored, *newer);       // newer receives the groups in which copy is newer
    // Left over are the groups both hold where copy is not newer; the entity type field carries no
    // stamp and is left out. Example: copy holds name and description, stored holds only name, and
    // Reconcile gave newer the name group; {name} minus {name} is empty, so the answer is true.
    TFieldMask notNewer(copy.GetFieldMask());
    notNewer &= stored.GetFieldMask();
    notNewer.Exclude(newer->GetFieldMask());
    TFieldMask unstamped(false);
    unstamped.SetField(TFieldMask::kEntityTypeField, true);
    notNewer.Exclude(unstamped);
    return notNewer.GetValue() == 0;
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
    // The entity is cloned before any lock is taken; a class the factory cannot build ends as
    // kNone, with nothing stored or notified.
    std::unique_ptr<TEntity> copy = TEntityFactory::CloneEntity(entity);
    if (!copy) return Change::kNone;
    std::lock_guard notifying(m_notifyLock);
    std::unique_ptr<TEntity> state;
    Change change = Change::kNone;
    {
        std::unique_lock lock(m_lock);
        if (stampNow) StampLater(lock, *copy, entity);
        change = MergeLocked(std::move(copy), stampNow, state);
    }
    // state is a clone made under m_lock, so sinks read this change's result without touching the
    // stored entity.
    if (change != Change::kNone) Notify(change, *state, origin);
    return change;
}

void TDirectoryEntitySet::StampLater(std::unique_lock<std::mutex>& lock, TEntity& copy,
                                     const TEntity& fields) {
    // Each pass copies the field values again, so the stamps follow the clock after the latest
    // sleep. The loop stops when nothing is stored, when every shared group is newer, or after
    // kMostStampWaitsMs sleeps of 1 ms. Example: stored stamp at ms 500 while the clock reads 500
    // means one sleep, then 501 is newer and it returns.
    for (int wait = 0;; ++wait) {
        (void)copy.CopyFrom(fields, true);  // always true
        const TEntity* stored = Find(copy.GetGuid());
        if (!stored || NewerInEveryGroup(copy, *stored) || wait == kMostStampWaitsMs) return;
        // The clock still reads the millisecond of the stored stamp. Readers may go on meanwhile; changes
        // wait for this one (m_notifyLock).
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
}

TDirectoryEntitySet::Change TDirectoryEntitySet::MergeLocked(std::unique_ptr<TEntity> copy, bool stampNow,
                                                             std::unique_ptr<TEntity>& state) {
    // The before and after images decide the result, so a push whose fields are all equal or older
    // reports kNone and notifies no one.
    if (TEntity* stored = Find(copy->GetGuid())) {
        const std::vector<BYTE> before = Image(*stored);
        if (stampNow) {
            // Taken whole: a stamp of the same millisecond as the stored one must not lose the edit.
            (void)stored->CopyFrom(*copy, false);  // always true
        } else {
            // reply is only the destination Reconcile requires; it is thrown away.
            std::unique_ptr<TEntity> reply = TEntityFactory::CloneEntity(*stored);
            (void)stored->Reconcile(*copy, *reply);  // the stored copy takes every newer field
        }
        state = TEntityFactory::CloneEntity(*stored);
        return Image(*stored) != before ? Change::kChanged : Change::kNone;
    }
    // state is cloned before the move. The map keeps a raw pointer that stays valid after moving
    // into m_entities, because the entity itself does not move; it lasts until Remove.
    state = TEntityFactory::CloneEntity(*copy);
    m_index[TGuid(copy->GetGuid())] = copy.get();
    m_entities.push_back(std::move(copy));
    return Change::kAdded;
}

// Unchanged entities are left out of the list. Sinks get one OnEntitiesChanged even for entities
// that were added. Example: three entities where one matches its stored state give 2.
size_t TDirectoryEntitySet::PutTogether(const TEntityList& entities, const void* origin) {
    std::lock_guard notifying(m_notifyLock);
    TEntityList states;
    {
        std::unique_lock lock(m_lock);
        for (const auto& entity : entities) {
            std::unique_ptr<TEntity> copy = TEntityFactory::CloneEntity(*entity);
            // An entity the factory cannot clone is skipped and not counted.
            if (!copy) continue;
            StampLater(lock, *copy, *entity);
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
        std::unique_lock lock(m_lock);
        TEntity* stored = Find(guid);
        if (!stored) return false;
        // Both clones hold the stored values, so only the stamps move forward. Touch notifies
        // kChanged without comparing images.
        const std::unique_ptr<TEntity> fields = TEntityFactory::CloneEntity(*stored);
        const std::unique_ptr<TEntity> stamped = TEntityFactory::CloneEntity(*stored);
        StampLater(lock, *stamped, *fields);
        stored = Find(guid);  // looked up again: the lock was let go meanwhile
        if (!stored) return false;
        (void)stored->CopyFrom(*stamped, false);  // always true
        state = TEntityFactory::CloneEntity(*stored);
    }
    Notify(Change::kChanged, *state, origin);
    return true;
}

bool TDirectoryEntitySet::Remove(const GUID& guid, const void* origin) {
    std::lock_guard notifying(m_notifyLock);
    {
        std::lock_guard lock(m_lock);
        // The search is linear because the owning vector entry must be erased. When nothing
        // matches, false returns and no sink is told.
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

// Each change becomes a one-entity list; kAdded goes to OnEntitiesAdded and every other value to
// OnEntitiesChanged. The callers hold m_notifyLock here.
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

// Taking m_notifyLock keeps the sink list from changing while a notification walks it. Every
// registration of the sink is removed.
void TDirectoryEntitySet::RemoveSink(TDirectoryChangeSink* sink) {
    std::lock_guard notifying(m_notifyLock);
    m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), sink), m_sinks.end());
}
