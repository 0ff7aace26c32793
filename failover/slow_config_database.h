// TSlowConfigDatabase: a configuration database that is another one made slower, for tests that need a
// store too slow to follow: each unit of work that may write (OpenEntityStore: a save, a removal, an
// upgrade) first waits the given time; reads and everything else go to the other database unchanged. For
// tests only: built into the library failover_testing, which the module never links.
#pragma once

#include <memory>

#include "persistence/store/config_database.h"

class TSlowConfigDatabase final : public TConfigDatabase {
public:
    TSlowConfigDatabase(std::unique_ptr<TConfigDatabase> database, DWORD writeDelayMs)
        : m_database(std::move(database)), m_writeDelayMs(writeDelayMs) {}

    [[nodiscard]] uint32_t Init() override { return m_database->Init(); }
    [[nodiscard]] TConfigStore* OpenEntityStore(const TGuid& guid) override;
    [[nodiscard]] TConfigStore* OpenEntityStoreForReading(const TGuid& guid) override {
        return m_database->OpenEntityStoreForReading(guid);
    }
    [[nodiscard]] TEntityPresence FindEntity(const TGuid& guid) override {
        return m_database->FindEntity(guid);
    }
    [[nodiscard]] TConfigStore* OpenGlobalStore() override { return m_database->OpenGlobalStore(); }
    void ReleaseStoreFailed(TConfigStore* store) override { m_database->ReleaseStoreFailed(store); }
    [[nodiscard]] uint32_t ReleaseStoreOk(TConfigStore* store) override {
        return m_database->ReleaseStoreOk(store);
    }
    [[nodiscard]] uint32_t EnumEntities(TGuidList& guids) override { return m_database->EnumEntities(guids); }
    uint32_t IsRegistry() const override { return m_database->IsRegistry(); }
    uint32_t IsSql() const override { return m_database->IsSql(); }
    uint32_t IsXml() const override { return m_database->IsXml(); }

private:
    const std::unique_ptr<TConfigDatabase> m_database;
    const DWORD m_writeDelayMs;
};

namespace replicator_testing {

// Every replicator made while it lives writes its local store `ms` more slowly per write (each save or
// removal), as a store too slow to follow would, for the replicator's whole life (through the replicator's
// store wrapper, which it holds). REQUIRES: one at a time, made and ended while no replicator is being made.
class SlowStore {
public:
    explicit SlowStore(DWORD ms);
    ~SlowStore();
    SlowStore(const SlowStore&) = delete;
    SlowStore& operator=(const SlowStore&) = delete;
};

}  // namespace replicator_testing
