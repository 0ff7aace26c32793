// The replicator's entity synchronisation: what its thread does with each directory event, the priority
// list the configuration manager hands on, and the start-up purge. A backup (in_bPrimary 0) applies the
// directory's changes to the local store and sends back what is newer locally; with any other value the
// local store is left alone and only the fail-over configuration is acted on.
#include <optional>
#include <set>

#include "Os/debug.h"
#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/entity_map.h"
#include "core/guid_list.h"
#include "entities/applications/priority_list_entity.h"
#include "failover/config_mgr_settings.h"
#include "failover/priority_list_bytes.h"
#include "failover/replicator.h"

namespace {

constexpr uint32_t kPriorityListType = TPriorityListEntity::kEntityType;
constexpr const GUID& kPriorityListGuid = TConfigMgrSettings::kPriorityListGuid;

}  // namespace

void CNORVVexaReplicator::OnEntityConfigChanged(TGuid guid, std::shared_ptr<TEntity> entity) {
    ASSERT(OnOwnThread());
    // After the shut-down there is no client: the copy only goes.
    if (!m_client || !entity || !entity->IsReplicated()) return;
    if (IsBackup()) {
        std::unique_ptr<TEntity> local = m_serializer.CreateEntityByGuid(*guid.GetGuid());
        if (!local) {
            // Not stored here: the directory's own copy is stored, and the manager is not asked, even for
            // the priority list.
            FetchAndSave(*entity);
            return;
        }
        ReconcileStored(std::move(local), *entity);
    }
    if (entity->GetEntityType() == kPriorityListType) AskManagerToResync();
}

void CNORVVexaReplicator::FetchAndSave(const TEntity& entity) {
    std::unique_ptr<TEntity> fetched =
        TEntityFactory::CreateEntityByType(entity.GetEntityType(), entity.GetGuid());
    if (!fetched) return;
    // A failed fetch leaves an empty entity that a fail-over could serve: nothing is saved, and the next
    // event or bulk list fetches it again.
    if (!m_client->FetchEntity(fetched.get())) {
        Debug_Print(
            u"CNORVVexaReplicator: an entity could not be fetched from the directory; nothing saved\n");
        return;
    }
    (void)SaveLocally(*fetched, u"the fetched entity");  // a failure is told there
}

void CNORVVexaReplicator::ReconcileStored(std::unique_ptr<TEntity> local, const TEntity& entity) {
    std::unique_ptr<TEntity> reply =
        TEntityFactory::CreateEntityByType(local->GetEntityType(), local->GetGuid());
    if (!reply) return;
    // A local copy that cannot be read whole would save defaults over stored values and push them.
    if (!m_serializer.Load(*local)) {
        Debug_Print(u"CNORVVexaReplicator: a stored entity could not be loaded; the change is not applied\n");
        return;
    }
    const uint32_t outcome = local->Reconcile(entity, *reply);
    if (outcome == kReconcileNothing || outcome == kReconcileReply)
        (void)SaveLocally(*local, u"the reconciled entity");  // a failure is told there
    // The directory gets the groups in which the local copy is newer.
    if (outcome == kReconcileReply)
        (void)m_client->PushEntity(reply.get());  // a failed push changes nothing here
}

void CNORVVexaReplicator::OnEntitiesAdded(std::shared_ptr<TEntityList> entities) {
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
    const bool firstBulk = m_firstBulkPending == 1;
    m_storeReport.BulkListBegins();
    TEntityMap localOnly;
    // A store that cannot be listed leaves nothing to push.
    if (firstBulk) (void)m_serializer.LoadAllEntities(localOnly);
    // The first list is the whole directory: the GUIDs stored before it (and those it adds) spare a
    // look-up in the store for each entity that is not stored. Only this thread writes the store, except
    // the manager, which writes the priority list: that one is always looked up.
    std::set<TGuid> stored;
    TGuidList listed;
    const bool storeListed = firstBulk && m_serializer.EnumEntities(listed);
    if (storeListed) stored.insert(listed.begin(), listed.end());
    for (const auto& entity : *entities) {
        if (!entity->IsReplicated()) continue;
        const bool lookUp = !storeListed || entity->GetEntityType() == kPriorityListType ||
                            stored.count(TGuid(entity->GetGuid())) != 0;
        if (!lookUp || !m_serializer.CreateEntityByGuid(entity->GetGuid())) {
            if (SaveLocally(*entity, u"the listed entity") && storeListed)
                stored.insert(TGuid(entity->GetGuid()));
            continue;
        }
        std::shared_ptr<TEntity> copy(TEntityFactory::CloneEntity(*entity));
        if (copy) OnEntityConfigChanged(entity->GetGuid(), std::move(copy));
        if (firstBulk) localOnly.Remove(entity->GetGuid());
    }
    if (firstBulk) {
        // A list whose pushes the loss of the connection cut off is not done: the next connection's list
        // (the directory's whole set again) leaves out what did reach the directory, and the rest goes then.
        if (PushLocalOnly(localOnly)) {
            m_firstBulkPending = 0;
        } else {
            TStringEx line;
            TStringEx::Format(line,
                              u"Replicator: the connection was lost while sending the %u entities only this "
                              u"system holds; what did not reach the directory goes after the next connect\r\n",
                              static_cast<DWORD>(localOnly.GetCount()));
            LogToHost(line);
        }
    }
    if (std::optional<TStringEx> line = m_storeReport.BulkListDone()) LogToHost(*line);
}

bool CNORVVexaReplicator::PushLocalOnly(const TEntityMap& localOnly) {
    for (const auto& [guid, entity] : localOnly) {
        if (m_client->PushNewEntity(entity.get())) continue;
        // The directory may refuse one entity over a connection that holds: the others still go.
        if (!m_client->TestConnection()) return false;
    }
    return true;
}

void CNORVVexaReplicator::OnEntitiesRemoved(TGuidList guids) {
    ASSERT(OnOwnThread());
    if (!m_client || !IsBackup()) return;
    for (const GUID& guid : guids) {
        m_storeReport.BeforeWrite();
        if (!m_serializer.DeleteEntity(guid)) {
            if (std::optional<TStringEx> line = m_storeReport.WriteFailed(guid, u"the removed entity"))
                LogToHost(*line);
        }
        if (guid == kPriorityListGuid) AskManagerToResync();
    }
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
        (void)SaveLocally(*list, u"the priority list");  // a failure is told there
    } else {
        (void)m_client->PushEntity(list.get());  // a failed push changes nothing here
    }
}

void CNORVVexaReplicator::PurgeUnreplicated() {
    TEntityMap stored;
    if (!m_serializer.LoadAllEntities(stored)) return;
    TGuidList unreplicated;
    for (const auto& [guid, entity] : stored)
        if (!entity->IsReplicated()) unreplicated.Append(*guid.GetGuid());
    // Handled as a removal event, before any event of the directory.
    if (unreplicated.GetCount() > 0) EntitiesRemoved(unreplicated);
}

bool CNORVVexaReplicator::SaveLocally(const TEntity& entity, const WCHAR* what) {
    m_storeReport.BeforeWrite();
    if (m_serializer.Save(entity)) return true;
    if (std::optional<TStringEx> line = m_storeReport.WriteFailed(entity.GetGuid(), what)) LogToHost(*line);
    return false;
}

void CNORVVexaReplicator::AskManagerToResync() {
    if (m_configMgr) (void)m_configMgr->ResyncConfigurationList();
}
