// TSqlConfigDatabase: the provider over an SQL Server configuration database (catalog) on a server (empty
// name: the local one).
//
// One connection, lent to one unit of work at a time. A unit begins when a thread opens a store while no
// unit runs: the connection's transaction starts, and every store that thread opens (or EnumEntities it
// calls) until the unit ends joins it. The unit ends when the last of its stores is released: it commits
// when every store was released with ReleaseStoreOk, and rolls back otherwise (ReleaseStoreOk then answers
// 0). A thread that opens a store while another thread's unit runs waits for that unit to end, without a
// time limit. REQUIRES: a thread holding a store never waits for another thread that opens one.
//
// Caches: the store released last by a unit that committed is kept with its caches and handed out again
// when the next unit opens the same entity first, unless anything else (another provider, a clone,
// another process) has committed a change to the database meanwhile; opening another entity first
// destroys it. A store released after a failure is never kept.
//
// A connection that the server dropped is opened again at the next unit. When the connection cannot be
// opened at construction, Init answers 0. Stores and units may be opened and released from any thread;
// the unit follows the connection. REQUIRES: every store is released before the provider is destroyed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "persistence/store/config_database.h"

class TSqlConfigConnection;
class TSqlConfigStore;

class TSqlConfigDatabase : public TConfigDatabase {
public:
    TSqlConfigDatabase(const WCHAR* databaseName, const WCHAR* serverName);
    ~TSqlConfigDatabase() override;

    uint32_t Init() override;
    TConfigStore* OpenEntityStore(const TGuid& guid) override;
    // None: this provider has no global store.
    TConfigStore* OpenGlobalStore() override { return nullptr; }
    void ReleaseStoreFailed(TConfigStore* store) override;
    uint32_t ReleaseStoreOk(TConfigStore* store) override;
    // The GUIDs of the stored headers that parse as GUIDs (the null GUID left out); 1 when the query ran.
    uint32_t EnumEntities(TGuidList& guids) override;
    uint32_t IsSql() const override { return 1; }

    const TStringEx& GetDatabaseName() const { return databaseName; }
    const TStringEx& GetServerName() const { return serverName; }

private:
    // Takes the connection for a unit of the calling thread; false when the unit runs already on this
    // thread (it joins).
    bool TakeConnection(std::unique_lock<std::mutex>& lock);
    void GiveBackConnection();
    // Reconnects when the server dropped the connection, then begins the transaction.
    bool BeginUnit();
    void ReadChangeStamp();
    // The unit's store list without store; its other stores of the same entity forget their caches.
    bool Remove(TSqlConfigStore* store);
    // Ends the unit: commits when keep and nothing failed, else rolls back; true when committed.
    bool EndUnit(bool keep);

    TStringEx databaseName;
    TStringEx serverName;
    std::unique_ptr<TSqlConfigConnection> connection;
    bool opened = false;

    std::mutex mutex;
    std::condition_variable connectionFree;
    bool lent = false;
    std::thread::id holder;
    std::vector<TSqlConfigStore*> unitStores;
    bool unitFailed = false;
    bool unitStampKnown = false;
    int64_t unitStamp = 0;

    std::unique_ptr<TSqlConfigStore> lastStore;
    int64_t lastStamp = 0;
};
