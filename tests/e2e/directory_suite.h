// The end-to-end suite of the fail-over module against a directory (directory_fixture.h): the module's
// replicator and tester in this process, with the real directory connection client, a recording host and
// configuration manager (or the real manager) on the test's thread, the local store in a temporary hive,
// and the real clock. Each implementation of the directory instantiates the suite:
//
//   INSTANTIATE_TEST_SUITE_P(Name, DirectoryEndToEnd, ::testing::Values(e2e::TDirectoryKind{"Name", Make}),
//                            e2e::KindName);
//
// Waits are bounded (kWait) and serve the module's calls into the test's apartment meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/entity.h"
#include "failover/replicator_interfaces.h"
#include "failover/replicator_test_support.h"
#include "persistence/entity_config_serializer.h"
#include "platform/registry/registry_test_seams.h"
#include "tests/e2e/directory_fixture.h"

namespace e2e {

inline std::string KindName(const ::testing::TestParamInfo<TDirectoryKind>& info) {
    return info.param.name;
}
inline void PrintTo(const TDirectoryKind& kind, std::ostream* out) {
    *out << kind.name;
}

class DirectoryEndToEnd : public ::testing::TestWithParam<TDirectoryKind> {
protected:
    static constexpr std::chrono::seconds kWait{40};
    // The local system's name (SystemID) and, as the tester looks systems up by address, its address text.
    static constexpr const char16_t* kBackupSystem = u"BACKUP1";
    static constexpr const char16_t* kConnected = u"log: Connection established with directory\r\n";
    // A lost connection's line begins so; its cause follows.
    static constexpr const char16_t* kLost = u"log: Connection lost with directory: ";

    void SetUp() override;
    void TearDown() override;

    // Starts the directory; the recording manager then gives its address the directory's connection type.
    void StartDirectory(const TDirectorySeed& seed);
    // The seed's usual priority list: the directory primary, the local system backup.
    std::vector<TGroupMember> Group() const { return {{u"DIR0", u""}, {kBackupSystem, kBackupSystem}}; }
    // For a table's next case: the replicators shut down, the logs of the case before shown when it failed, a
    // new directory (not started), the host's journal and the manager's records empty.
    void NextCase();
    // Shuts every replicator down (Shutdown serves their last calls into this apartment while it waits).
    void StopReplicators();
    // A replicator initialised as the host does it, with the directory's address as the primary's IP.
    IReplicator* StartReplicator(LONG primary);
    // For the substitute host run as a process: the local system stored as the group's backup, the group's
    // list naming the directory primary; the host's arguments.
    std::vector<std::string> HostAsBackup();

    // Serves the module's calls into this apartment until the condition holds (kWait at most).
    static bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within = kWait);
    static void PumpFor(std::chrono::milliseconds time);
    static void Pump();

    // The stored entity of that GUID, loaded whole; null when not stored or not loadable.
    std::unique_ptr<TEntity> Stored(const GUID& guid);
    void Store(const TEntity& entity);
    size_t StoredCount();
    // The local copy and the directory's hold the same fields with the same timestamps.
    ::testing::AssertionResult InStep(const GUID& guid);
    // A backup has handled everything the directory sent before: a change put at the directory after it
    // has reached the local store (callbacks of one connection arrive in order).
    bool CaughtUp();

    // The host's journal: the index of the first entry that is `entry`, at `from` or later (the journal's
    // size when none); Logged waits for one.
    size_t Find(const std::u16string& entry, size_t from = 0);
    bool Logged(const std::u16string& entry, size_t from = 0);
    // The same for the first entry that begins with `start`; CountStarting counts them all.
    size_t FindStarting(const std::u16string& start, size_t from = 0);
    bool LoggedStarting(const std::u16string& start, size_t from = 0);
    size_t CountStarting(const std::u16string& start);
    // Every seeded site and the group's list are stored and in step with the directory.
    void ExpectSynced(uint32_t sites);

    failover_test::TRecordingHost& Host() { return *m_host; }
    failover_test::TRecordingConfigMgr& Manager() { return *m_manager; }
    TDirectoryFixture& Directory() { return *m_directory; }

    registry::TemporaryHiveFolder m_hives;
    TEntityConfigSerializer m_store;
    com::Ref<failover_test::TRecordingHost> m_host;
    com::Ref<failover_test::TRecordingConfigMgr> m_manager;
    std::unique_ptr<TDirectoryFixture> m_directory;
    std::vector<com::Ref<IReplicator>> m_replicators;
    int m_marks = 0;

private:
    // Shows the host's journal and the directory's log when a check failed since they were last shown (a
    // table's case or the whole test).
    void ShowLogsOfAFailure();

    int m_failuresShown = 0;
};

}  // namespace e2e
