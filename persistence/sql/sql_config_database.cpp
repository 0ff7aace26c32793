#include "persistence/sql/sql_config_database.h"

#include <algorithm>
#include <cassert>

#include "persistence/ado/ado_recordset.h"
#include "persistence/sql/sql_config_connection.h"
#include "persistence/sql/sql_config_store.h"

TSqlConfigDatabase::TSqlConfigDatabase(const WCHAR* databaseName, const WCHAR* serverName)
    : databaseName(databaseName),
      serverName(serverName),
      connection(std::make_unique<TSqlConfigConnection>(databaseName, serverName)) {
    opened = connection->Open();
}

TSqlConfigDatabase::~TSqlConfigDatabase() {
    std::lock_guard<std::mutex> lock(mutex);
    assert(!lent && "a provider outlives the stores it lent");
    lastStore.reset();
}

uint32_t TSqlConfigDatabase::Init() {
    return opened ? 1 : 0;
}

bool TSqlConfigDatabase::TakeConnection(std::unique_lock<std::mutex>& lock) {
    if (lent && holder == std::this_thread::get_id()) return false;
    connectionFree.wait(lock, [this] { return !lent; });
    lent = true;
    holder = std::this_thread::get_id();
    unitStores.clear();
    unitFailed = false;
    unitStampKnown = false;
    return true;
}

void TSqlConfigDatabase::GiveBackConnection() {
    lent = false;
    holder = std::thread::id();
    unitStores.clear();
    connectionFree.notify_one();
}

bool TSqlConfigDatabase::BeginUnit() {
    TAdoConnection& ado = connection->Ado();
    // A store kept from before a reconnection could not tell what changed meanwhile.
    if (!ado.IsUsable()) {
        lastStore.reset();
        if (!connection->Reopen()) return false;
    }
    if (ado.BeginTrans()) return true;
    if (ado.IsUsable()) return false;
    // Dropped before any call could tell: one more try on a new connection.
    lastStore.reset();
    return connection->Reopen() && ado.BeginTrans();
}

void TSqlConfigDatabase::ReadChangeStamp() {
    TAdoRecordset row;
    TAdoField field;
    uint32_t stamp = 0;
    unitStampKnown = row.Open(u"spGetChangeStamp", connection->Ado(), ado::adOpenStatic,
                              ado::adLockOptimistic, ado::adCmdStoredProc) &&
                     !row.IsEOF() && row.GetField(u"ChangeStamp", field) && field.GetInt(&stamp);
    unitStamp = stamp;
}

TConfigStore* TSqlConfigDatabase::OpenEntityStore(const TGuid& guid) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!opened) return nullptr;
    if (!TakeConnection(lock)) {
        // The thread's unit runs already: the store joins it.
        auto* joined = new TSqlConfigStore(guid);
        joined->Lend(connection.get());
        unitStores.push_back(joined);
        return joined;
    }
    if (!BeginUnit()) {
        GiveBackConnection();
        return nullptr;
    }
    ReadChangeStamp();
    std::unique_ptr<TSqlConfigStore> store;
    if (lastStore && lastStore->GetEntityGuid() == guid && unitStampKnown && lastStamp == unitStamp)
        store = std::move(lastStore);
    lastStore.reset();
    if (!store) store = std::make_unique<TSqlConfigStore>(guid);
    store->Lend(connection.get());
    unitStores.push_back(store.get());
    return store.release();
}

bool TSqlConfigDatabase::Remove(TSqlConfigStore* store) {
    const auto it = std::find(unitStores.begin(), unitStores.end(), store);
    if (!lent || it == unitStores.end()) return false;
    unitStores.erase(it);
    store->Lend(nullptr);
    // What this store wrote is not in the caches of the unit's other stores of the same entity.
    for (TSqlConfigStore* other : unitStores)
        if (other->GetEntityGuid() == store->GetEntityGuid()) other->DropCaches();
    return true;
}

bool TSqlConfigDatabase::EndUnit(bool keep) {
    TAdoConnection& ado = connection->Ado();
    if (keep && !unitFailed && ado.CommitTrans()) return true;
    // A commit that failed may leave its transaction open on some servers: nothing of the unit may stay.
    (void)ado.RollbackTrans();
    return false;
}

uint32_t TSqlConfigDatabase::ReleaseStoreOk(TConfigStore* store) {
    auto* own = store && store->IsSql() ? dynamic_cast<TSqlConfigStore*>(store) : nullptr;
    if (!own) return 0;
    std::lock_guard<std::mutex> lock(mutex);
    // A store that is not out in the running unit is not this provider's to take.
    if (!Remove(own)) return 0;
    std::unique_ptr<TSqlConfigStore> released(own);
    if (!unitStores.empty()) return unitFailed ? 0 : 1;
    const bool kept = EndUnit(true);
    // Only committed caches survive, and only with the stamp that later tells whether they are current.
    if (kept && unitStampKnown) {
        lastStore = std::move(released);
        lastStamp = unitStamp;
    }
    released.reset();
    GiveBackConnection();
    return kept ? 1 : 0;
}

void TSqlConfigDatabase::ReleaseStoreFailed(TConfigStore* store) {
    auto* own = store && store->IsSql() ? dynamic_cast<TSqlConfigStore*>(store) : nullptr;
    if (!own) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (!Remove(own)) return;
    unitFailed = true;
    // Gone before the connection is given back, so no cache of the failed work can be reused.
    delete own;
    if (!unitStores.empty()) return;
    (void)EndUnit(false);
    GiveBackConnection();
}

uint32_t TSqlConfigDatabase::EnumEntities(TGuidList& guids) {
    guids.Clear();
    std::unique_lock<std::mutex> lock(mutex);
    if (!opened) return 0;
    const bool ownUnit = TakeConnection(lock);
    if (ownUnit && !BeginUnit()) {
        GiveBackConnection();
        return 0;
    }
    bool listed = false;
    {
        TAdoRecordset rows;
        listed = rows.Open(u"SELECT Guid FROM EntityConfig", connection->Ado(), ado::adOpenStatic,
                           ado::adLockOptimistic, ado::adCmdText);
        TAdoField field;
        if (listed && rows.MoveFirst() && rows.GetField(u"Guid", field)) {
            for (; !rows.IsEOF(); rows.MoveNext()) {
                WCHAR text[64];
                TGuid guid;
                if (field.GetText(text, 64) && guid.FromString(text) && !guid.IsNull())
                    guids.Add(*guid.GetGuid());
            }
        }
        // Closed before the connection goes back.
        rows.Close();
    }
    if (ownUnit) {
        if (listed)
            (void)connection->Ado().CommitTrans();  // only read: the list stands whatever the commit answers
        else
            (void)connection->Ado().RollbackTrans();
        GiveBackConnection();
    }
    return listed ? 1 : 0;
}
