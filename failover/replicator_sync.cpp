// The replicator's entity synchronisation: what its thread does with each directory event, the priority
// list the configuration manager hands on, and the start-up purge. A backup (in_bPrimary 0) applies the
// directory's changes to the local store and sends back what is newer locally; with any other value the
// local store is left alone and only the fail-over configuration is acted on. What a backup could not apply
// (a failed fetch, a save or a removal the store refused) is remembered (m_pending) and tried again.
#include <algorithm>
#include <optional>
#include <set>

#include "Os/debug.h"
#include "Os/member_fn_message.h"
#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/entity_map.h"
#include "core/guid_list.h"
#include "entities/applications/priority_list_entity.h"
#include "failover/config_mgr_settings.h"
#include "failover/priority_list_bytes.h"
#include "failover/replicator.h"
#include "failover/work_slice.h"
#include "platform/kernel/clock.h"

namespace {

constexpr uint32_t kPriorityListType = TPriorityListEntity::kEntityType;
constexpr const GUID& kPriorityListGuid = TConfigMgrSettings::kPriorityListGuid;

// The stamped groups present in `other` in which `entity` is newer.
TFieldMask NewerGroups(const TEntity& entity, const TEntity& other) {
    std::unique_ptr<TEntity> self = TEntityFactory::CloneEntity(entity);
    std::unique_ptr<TEntity> newer = TEntityFactory::CloneEntity(entity);
    if (!self || !newer) return TFieldMask(false);
    (void)newer->ClearFields(TFieldMask(true));  // always true
    (void)self->Reconcile(other, *newer);        // newer receives the groups in which self is newer
    return newer->GetFieldMask();
}

// The directory's change cut down to the groups stamped as the local copy's are (null when it cannot be
// copied). Changes of one entity arrive in the order the directory made them, so such a group is the
// directory's later state.
std::unique_ptr<TEntity> EqualStamped(const TEntity& local, const TEntity& change) {
    TFieldMask differing = NewerGroups(local, change);
    differing |= NewerGroups(change, local);
    differing.SetField(TFieldMask::kEntityTypeField, true);  // never stamped
    std::unique_ptr<TEntity> equal = TEntityFactory::CloneEntity(change);
    if (equal) (void)equal->ClearFields(differing);  // always true
    return equal;
}

}  // namespace

void CNORVVexaReplicator::OnEntityConfigChanged(TGuid guid, std::shared_ptr<TEntity> entity) {
    ASSERT(OnOwnThread());
    (void)guid;  // the entity's own
    // After the shut-down there is no client: the copy only goes.
    if (!m_client || !entity || !entity->IsReplicated()) return;
    TakeDirectoryCopy(*entity, false);
    ReportWhenNothingLeft();
}

void CNORVVexaReplicator::TakeDirectoryCopy(const TEntity& entity, bool listed) {
    if (IsBackup()) {
        std::unique_ptr<TEntity> local;
        switch (LocalCopy(entity.GetGuid(), local)) {
            case TLocalCopy::kNone:
                // Not stored here: the directory's own copy is stored, and the manager is not asked, even for
                // the priority list.
                (void)FetchAndSave(entity.GetEntityType(), entity.GetGuid());
                return;
            case TLocalCopy::kUnreadable:
                // A local copy that cannot be read whole would save defaults over stored values and push
                // them.
                Debug_Print(
                    u"CNORVVexaReplicator: a stored entity could not be loaded; the change is not applied\n");
                break;
            case TLocalCopy::kHeld:
                ReconcileStored(*local, entity, listed);
                break;
        }
    }
    if (entity.GetEntityType() == kPriorityListType) AskManagerToResync();
}

CNORVVexaReplicator::TLocalCopy CNORVVexaReplicator::LocalCopy(const GUID& guid,
                                                               std::unique_ptr<TEntity>& local) {
    if (const TPendingWork::TItem* item = m_pending.Find(guid)) {
        if (item->kind != TPendingWork::Kind::kSave) return TLocalCopy::kNone;
        local = TEntityFactory::CloneEntity(*item->state);
        return local ? TLocalCopy::kHeld : TLocalCopy::kNone;
    }
    local = m_serializer.CreateEntityByGuid(guid);
    if (!local) return TLocalCopy::kNone;
    return m_serializer.Load(*local) ? TLocalCopy::kHeld : TLocalCopy::kUnreadable;
}

bool CNORVVexaReplicator::FetchAndSave(uint32_t entityType, const GUID& guid) {
    using TFetch = TDirectoryConnectionClient::TFetch;
    std::unique_ptr<TEntity> fetched = TEntityFactory::CreateEntityByType(entityType, guid);
    if (!fetched) return true;  // a class this module cannot build: nothing to try again
    // While fetches fail, the others wait for a later check rather than hold the thread up one by one.
    if (m_stopping || GetTickCount64() < m_fetchesWaitUntilMs) {
        m_pending.RememberFetch(guid, entityType);
        return false;
    }
    // A failed fetch leaves an empty entity that a fail-over could serve: nothing is saved.
    const TFetch outcome = m_client->FetchEntity(fetched.get());
    switch (outcome) {
        case TFetch::kFetched:
            (void)SaveLocally(*fetched, u"the fetched entity");  // a failure is told and remembered there
            if (auto line = m_fetchLog.Fetched(m_pending.Count(TPendingWork::Kind::kFetch), GetTickCount64()))
                LogToHost(*line);
            return true;
        case TFetch::kNotStored:
            // Removed at the directory: no removal will come.
            m_pending.EndFetch(guid);
            TellFetchFailed(guid, TFetchFailureLog::Cause::kNotStored);
            return true;
        case TFetch::kNotConnected:
            // The loss is the connection log's to tell; the fetch goes after the next connect.
            m_pending.RememberFetch(guid, entityType);
            return false;
        case TFetch::kNotAnswered:
        case TFetch::kBadAnswer:
            break;
    }
    m_pending.RememberFetch(guid, entityType);
    if (m_stopping) return false;  // given up by the shut-down, not failed
    m_fetchesWaitUntilMs = GetTickCount64() + kCheckPeriodMs;
    TellFetchFailed(guid, outcome == TFetch::kBadAnswer ? TFetchFailureLog::Cause::kBadAnswer
                                                        : TFetchFailureLog::Cause::kNotAnswered);
    return false;
}

void CNORVVexaReplicator::TellFetchFailed(const GUID& guid, TFetchFailureLog::Cause cause) {
    const size_t waiting = m_pending.Count(TPendingWork::Kind::kFetch);
    if (auto line = m_fetchLog.Failed(guid, cause, waiting, GetTickCount64())) LogToHost(*line);
}

void CNORVVexaReplicator::ForgetFetchesNotListed(const TEntityList& entities) {
    if (m_pending.Count(TPendingWork::Kind::kFetch) == 0) return;
    std::set<TGuid> listed;
    for (const auto& entity : entities) listed.insert(TGuid(entity->GetGuid()));
    m_pending.EndFetchesNotIn(listed);
}

void CNORVVexaReplicator::ReconcileStored(TEntity& local, const TEntity& entity, bool listed) {
    std::unique_ptr<TEntity> reply =
        TEntityFactory::CreateEntityByType(local.GetEntityType(), local.GetGuid());
    if (!reply) return;
    // A bulk list is no change: where its stamps equal the local ones, the local copy stays.
    const std::unique_ptr<TEntity> equal = listed ? nullptr : EqualStamped(local, entity);
    const uint32_t outcome = local.Reconcile(entity, *reply);
    if (equal) (void)local.CopyFrom(*equal, false);  // always true
    if (outcome == kReconcileNothing || outcome == kReconcileReply)
        (void)SaveLocally(local, u"the reconciled entity");  // a failure is told and remembered there
    // The directory gets the groups in which the local copy is newer.
    if (outcome == kReconcileReply)
        (void)m_client->PushEntity(reply.get());  // a failed push changes nothing here
}

// A list of the directory's in progress: its entities in order, then, for the first list, the entities
// only the local store holds, pushed to the directory.
struct CNORVVexaReplicator::TListPass {
    std::shared_ptr<TEntityList> entities;
    uint32_t connection = 0;  // the connect that delivered it
    uint32_t next = 0;        // the list's next entity
    bool firstBulk = false;
    // The first list is the whole directory: the GUIDs stored before it (and those it adds) spare a
    // look-up in the store for each entity that is not stored. Only this thread writes the store, except
    // the manager, which writes the priority list: that one is always looked up.
    bool storeListed = false;
    std::set<TGuid> stored;
    std::set<TGuid> localOnly;  // stored, and not named by the list so far
    std::vector<TGuid> toPush;  // the local-only entities, once the list is applied
    size_t pushed = 0;          // of toPush
    bool pushing = false;
};

void CNORVVexaReplicator::OnEntitiesAdded(std::shared_ptr<TEntityList> entities, uint32_t connection) {
    ASSERT(OnOwnThread());
    if (!m_client || !entities) return;
    if (!IsBackup()) {
        // However many priority lists the bulk list holds, the manager reloads once.
        for (const auto& entity : *entities) {
            if (entity->GetEntityType() != kPriorityListType) continue;
            AskManagerToResync();
            break;
        }
        return;
    }
    auto pass = std::make_shared<TListPass>();
    pass->entities = std::move(entities);
    pass->connection = connection;
    pass->firstBulk = m_firstBulkPending == 1;
    if (pass->firstBulk) {
        ForgetFetchesNotListed(*pass->entities);
        // A store that cannot be listed leaves nothing to push.
        TGuidList listed;
        pass->storeListed = m_serializer.EnumEntities(listed);
        if (pass->storeListed) pass->stored.insert(listed.begin(), listed.end());
        pass->localOnly = pass->stored;
    }
    m_listing = true;
    OnListSlice(std::move(pass));
}

void CNORVVexaReplicator::OnListSlice(std::shared_ptr<TListPass> pass) {
    ASSERT(OnOwnThread());
    if (!m_client) return;  // shut down meanwhile: the rest goes with the list
    TWorkSlice slice(kSliceMs, kSliceItems);
    const auto goOn = [&] {
        m_thread.HandToSelfFirst(MakeMemberFnMessage(this, &CNORVVexaReplicator::OnListSlice, pass));
    };
    const TEntityList& entities = *pass->entities;
    while (pass->next < entities.GetCount()) {
        ApplyListed(*pass, entities[pass->next++]);
        if (slice.Spent()) return goOn();
    }
    if (!pass->firstBulk) return EndList(*pass, true);
    if (!pass->pushing) {
        pass->pushing = true;
        // A removal the store has not taken yet leaves nothing that only this system holds.
        for (const TGuid& guid : pass->localOnly) {
            const TPendingWork::TItem* item = m_pending.Find(*guid.GetGuid());
            if (!item || item->kind != TPendingWork::Kind::kRemove) pass->toPush.push_back(guid);
        }
        pass->localOnly.clear();
    }
    while (pass->pushed < pass->toPush.size()) {
        // A list whose pushes the loss of the connection cut off is not done: the next connection's list
        // (the directory's whole set again) leaves out what did reach the directory, and the rest goes then.
        // The connection the list came on may have been lost, and another made, while the list was applied:
        // what the list left out is then measured against that connection's list, not pushed over it.
        if (m_connects.load() != pass->connection || !PushLocalOnly(pass->toPush[pass->pushed++]))
            return EndList(*pass, false);
        if (slice.Spent()) return goOn();
    }
    EndList(*pass, true);
}

void CNORVVexaReplicator::ApplyListed(TListPass& pass, const TEntity& entity) {
    if (!entity.IsReplicated()) return;
    const GUID& guid = entity.GetGuid();
    if (pass.firstBulk) pass.localOnly.erase(TGuid(guid));
    bool held = false;
    if (const TPendingWork::TItem* item = m_pending.Find(guid)) {
        // A remembered state is the local copy; after a remembered removal or fetch there is none.
        held = item->kind == TPendingWork::Kind::kSave;
    } else {
        const bool lookUp = !pass.storeListed || entity.GetEntityType() == kPriorityListType ||
                            pass.stored.count(TGuid(guid)) != 0;
        held = lookUp && m_serializer.CreateEntityByGuid(guid);
    }
    if (held)
        TakeDirectoryCopy(entity, true);
    else
        (void)SaveLocally(entity, u"the listed entity");  // a failure is told and remembered there
    // Held now, or remembered: an entity listed twice is reconciled the second time.
    if (pass.storeListed) pass.stored.insert(TGuid(guid));
}

void CNORVVexaReplicator::EndList(const TListPass& pass, bool pushedAll) {
    m_listing = false;
    if (pass.firstBulk && pushedAll) {
        m_firstBulkPending = 0;
    } else if (pass.firstBulk && !m_stopping) {  // a check given up by the shut-down found no loss
        TStringEx line;
        TStringEx::Format(line,
                          u"Replicator: the connection was lost while sending the %u entities only this "
                          u"system holds; what did not reach the directory goes after the next connect\r\n",
                          static_cast<DWORD>(pass.toPush.size()));
        LogToHost(line);
    }
    ReportWhenNothingLeft();
    // The list goes with the last slice's message: the memory is given back once it has (a bulk list of
    // thousands is several copies of every entity, freed in as many threads' arenas).
    if (pass.entities->GetCount() >= kLargeListEntities)
        m_thread.HandToSelf(MakeMemberFnMessage(this, &CNORVVexaReplicator::OnLargeListApplied));
}

bool CNORVVexaReplicator::PushLocalOnly(const TGuid& guid) {
    TEntityMap taken;
    m_serializer.LoadEntitySet({&guid, 1}, taken);
    TEntity* entity = taken.Find(*guid.GetGuid());
    if (!entity || m_client->PushNewEntity(entity)) return true;
    // The directory may refuse one entity over a connection that holds: the others still go.
    return m_client->TestConnection();
}

void CNORVVexaReplicator::OnEntitiesRemoved(TGuidList guids) {
    ASSERT(OnOwnThread());
    if (!m_client || !IsBackup()) return;
    OnRemovalSlice(std::make_shared<const TGuidList>(std::move(guids)), 0);
}

void CNORVVexaReplicator::OnRemovalSlice(std::shared_ptr<const TGuidList> guids, uint32_t next) {
    ASSERT(OnOwnThread());
    if (!m_client) return;
    TWorkSlice slice(kSliceMs, kSliceItems);
    while (next < guids->GetCount()) {
        const GUID& guid = (*guids)[next++];
        (void)RemoveLocally(guid);
        if (guid == kPriorityListGuid) AskManagerToResync();
        if (next < guids->GetCount() && slice.Spent()) {
            m_thread.HandToSelfFirst(
                MakeMemberFnMessage(this, &CNORVVexaReplicator::OnRemovalSlice, guids, next));
            return;
        }
    }
    ReportWhenNothingLeft();
}

bool CNORVVexaReplicator::RemoveLocally(const GUID& guid) {
    m_storeReport.BeforeWrite();
    if (m_serializer.DeleteEntity(guid)) {
        m_pending.Forget(guid);
        return true;
    }
    TStoreWriteReport::TFailure failure = m_storeReport.WriteFailed(guid, u"the removed entity");
    if (failure.line) LogToHost(*failure.line);
    // Refused for the entity itself (it is not stored): nothing is left to remove, nor to fetch or save.
    if (failure.ofStore)
        m_pending.RememberRemoval(guid);
    else
        m_pending.Forget(guid);
    return false;
}

void CNORVVexaReplicator::OnResyncConfigurationList(std::vector<BYTE> bytes) {
    ASSERT(OnOwnThread());
    if (!m_client) return;
    std::unique_ptr<TPriorityListEntity> list =
        ReadPriorityListBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
    if (!list) {
        Debug_Print(u"CNORVVexaReplicator: %u bytes handed on as a priority list are none; dropped\n",
                    static_cast<DWORD>(bytes.size()));
        return;
    }
    if (IsBackup()) {
        (void)SaveLocally(*list, u"the priority list");  // a failure is told and remembered there
        ReportWhenNothingLeft();
    } else {
        (void)m_client->PushEntity(list.get());  // a failed push changes nothing here
    }
}

void CNORVVexaReplicator::RetryPending() {
    ASSERT(OnOwnThread());
    // A list being applied (a check or a connect runs between its slices) knows the store from one listing
    // taken at its start, and takes up what is remembered of the entities it names: the rest waits for the
    // check after it.
    if (!m_client || !IsBackup() || m_pending.Empty() || m_listing) return;
    // A store that still fails fails every write that follows: the rest waits for the next try.
    bool writing = true;
    for (const TGuid& guid : m_pending.Guids()) {
        if (m_stopping) return;
        if (!writing) break;
        const GUID& entity = *guid.GetGuid();
        const TPendingWork::TItem* item = m_pending.Find(entity);
        if (!item || item->kind == TPendingWork::Kind::kFetch) continue;
        // Copied: trying it changes the work.
        const TPendingWork::TItem work = *item;
        const bool applied =
            work.kind == TPendingWork::Kind::kRemove ? RemoveLocally(entity) : SaveRemembered(work);
        if (!applied && m_pending.Find(entity)) writing = false;  // remembered again: the store failed
        // The manager reads the list from the store: it hears of it once the store has it.
        if (applied && entity == kPriorityListGuid) AskManagerToResync();
    }
    QueueFetchTurn(GetTickCount64() + kFetchTurnMs);
    ReportWhenNothingLeft();
}

void CNORVVexaReplicator::QueueFetchTurn(uint64_t turnEndMs) {
    if (m_fetchQueued || m_stopping || GetTickCount64() < m_fetchesWaitUntilMs ||
        m_pending.Count(TPendingWork::Kind::kFetch) == 0)
        return;
    // Each fetch is an event of its own, behind the directory's changes that came meanwhile: a fetch the
    // directory leaves unanswered holds up one bounded call, never a check or a change. A full queue
    // leaves the fetches to the next check.
    m_fetchQueued = m_thread.Post(MakeMemberFnMessage(this, &CNORVVexaReplicator::OnFetchTurn, turnEndMs), 0);
}

void CNORVVexaReplicator::OnFetchTurn(uint64_t turnEndMs) {
    ASSERT(OnOwnThread());
    m_fetchQueued = false;
    if (!m_client || !IsBackup() || m_stopping) return;
    const std::optional<TGuid> next = m_pending.NextFetch(m_lastFetched);
    if (!next) return;
    m_lastFetched = *next;
    const GUID& entity = *next->GetGuid();
    // The fetches go on in turn while they succeed, for a turn at most.
    if (FetchAndSave(m_pending.Find(entity)->entityType, entity) && GetTickCount64() < turnEndMs)
        QueueFetchTurn(turnEndMs);
    ReportWhenNothingLeft();
}

bool CNORVVexaReplicator::SaveRemembered(const TPendingWork::TItem& work) {
    const TEntity& state = *work.state;
    // The copy of a removed entity is not merged into: it goes whole.
    if (work.replaces) return SaveLocally(state, u"the entity kept for the store");
    // The manager may have written the store meanwhile (the priority list): its newer stamps stay.
    std::unique_ptr<TEntity> stored = m_serializer.CreateEntityByGuid(state.GetGuid());
    if (!stored || !m_serializer.Load(*stored)) return SaveLocally(state, u"the entity kept for the store");
    std::unique_ptr<TEntity> reply =
        TEntityFactory::CreateEntityByType(stored->GetEntityType(), stored->GetGuid());
    if (!reply) return SaveLocally(state, u"the entity kept for the store");
    const std::unique_ptr<TEntity> equal = EqualStamped(*stored, state);
    (void)stored->Reconcile(state, *reply);
    if (equal) (void)stored->CopyFrom(*equal, false);  // always true
    return SaveLocally(*stored, u"the entity kept for the store");
}

void CNORVVexaReplicator::ReportWhenNothingLeft() {
    // A run of failed fetches ends with its last fetch, also when a list or a removal ended it.
    if (auto line = m_fetchLog.Settled(m_pending.Count(TPendingWork::Kind::kFetch), GetTickCount64()))
        LogToHost(*line);
    if (!m_pending.Empty()) return;
    if (std::optional<TStringEx> line = m_storeReport.NothingLeft()) LogToHost(*line);
}

void CNORVVexaReplicator::PurgeUnreplicated() {
    // A primary's removals change nothing: it has nothing to purge.
    TGuidList stored;
    if (!IsBackup() || !m_serializer.EnumEntities(stored) || stored.GetCount() == 0) {
        OnTimer(kConnectTimer);
        return;
    }
    OnPurgeSlice(std::make_shared<const std::vector<TGuid>>(stored.begin(), stored.end()), 0,
                 std::make_shared<TGuidList>());
}

void CNORVVexaReplicator::OnPurgeSlice(std::shared_ptr<const std::vector<TGuid>> stored, size_t next,
                                       std::shared_ptr<TGuidList> unreplicated) {
    ASSERT(OnOwnThread());
    if (!m_client) return;  // shut down meanwhile
    TWorkSlice slice(kSliceMs, kSliceItems);
    while (next < stored->size()) {
        TEntityMap taken;
        m_serializer.LoadEntitySet({&(*stored)[next++], 1}, taken);
        for (const auto& [guid, entity] : taken)
            if (!entity->IsReplicated()) unreplicated->Append(*guid.GetGuid());
        if (next < stored->size() && slice.Spent()) {
            m_thread.HandToSelfFirst(
                MakeMemberFnMessage(this, &CNORVVexaReplicator::OnPurgeSlice, stored, next, unreplicated));
            return;
        }
    }
    // Handled as a removal event, before any event of the directory: the directory's come after a connect.
    if (unreplicated->GetCount() > 0) EntitiesRemoved(*unreplicated);
    OnTimer(kConnectTimer);
}

bool CNORVVexaReplicator::DropReplacedCopy(const TEntity& entity, const WCHAR* what) {
    const GUID& guid = entity.GetGuid();
    if (!m_serializer.CreateEntityByGuid(guid)) return true;  // nothing stored to drop
    m_storeReport.BeforeWrite();
    if (m_serializer.DeleteEntity(guid)) return true;
    TStoreWriteReport::TFailure failure = m_storeReport.WriteFailed(guid, what);
    if (failure.line) LogToHost(*failure.line);
    if (!failure.ofStore) return true;     // refused for the entity itself: the save goes over it
    (void)m_pending.RememberSave(entity);  // still replacing
    return false;
}

bool CNORVVexaReplicator::SaveLocally(const TEntity& entity, const WCHAR* what) {
    // After a removal at the directory the stored copy is the removed entity's: none of it stays.
    if (m_pending.Replaces(entity.GetGuid()) && !DropReplacedCopy(entity, what)) return false;
    m_storeReport.BeforeWrite();
    if (m_serializer.Save(entity)) {
        m_pending.Forget(entity.GetGuid());
        return true;
    }
    TStoreWriteReport::TFailure failure = m_storeReport.WriteFailed(entity.GetGuid(), what);
    if (failure.line) LogToHost(*failure.line);
    // A store that failed may take the entity later; one that refused the entity itself would refuse it
    // again.
    if (failure.ofStore)
        (void)m_pending.RememberSave(entity);
    else
        m_pending.Forget(entity.GetGuid());
    return false;
}

void CNORVVexaReplicator::AskManagerToResync() {
    if (m_configMgr) (void)m_configMgr->ResyncConfigurationList();
}
