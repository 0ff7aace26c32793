/*
 * Holds the suite's fixture. SetUp registers the classes, makes a recording host and manager wired
 * to each other, binds the local store to its database and makes the directory from the test's
 * parameter; TearDown takes these down in reverse, replicators first. Every wait pumps this
 * thread's messages while polling a condition, so the module's calls into the apartment are
 * served. The journal searches, Stored, InStep and CaughtUp read the host's journal, the local
 * store and the directory's copy; NextCase lets one test run a table of cases on a fresh directory
 * with the same host and manager.
 */
#include "tests/e2e/directory_suite.h"

#include <iostream>
#include <thread>

#include "appconn/records/appconn_classes.h"
#include "core/entity_factory.h"
#include "core/entity_map.h"
#include "core/memory_stream.h"
#include "core/registry.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/entity_classes.h"
#include "failover/config_mgr_settings.h"
#include "failover/module_proxies.h"
#include "failover/replicator.h"
#include "platform/base/code_page.h"
#include "platform/com/apartment.h"
#include "tools/directory/directory_seed.h"

namespace e2e {
namespace {

// The entity in factory form with its present groups and their timestamps.
std::vector<uint8_t> Image(const TEntity& entity) {
    TMemoryStream image(512);
    TEntityFactory::WriteEntity(entity, image, 1);
    return std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetSize());
}

// Two lowercase hex digits per byte, so {0x0a, 0xff} gives "0aff"; digits holds the two digits and
// the terminator.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

}  // namespace

void DirectoryEndToEnd::SetUp() {
    // Apartment-threaded, so the module's calls into this thread arrive as messages that Pump
    // dispatches; CoUninitialize in TearDown balances it.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    RegisterApplicationConnectionClasses();
    RegisterEntityClasses();
    RegisterModuleProxies();
    m_host = com::Ref<failover_test::TRecordingHost>(new failover_test::TRecordingHost);
    m_manager = com::Ref<failover_test::TRecordingConfigMgr>(new failover_test::TRecordingConfigMgr);
    // The host hands the recording manager to the module, which is how the replicator reaches it.
    m_host->manager = com::Ref<IUnknown>(m_manager.get());
    const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
    m_store.SetDatabase(CreateConfigDatabase(&location));
    // The directory comes from the instance's factory; it is made here but not started until
    // StartDirectory.
    m_directory = GetParam().make();
    ASSERT_TRUE(m_directory);
}

void DirectoryEndToEnd::ShowLogsOfAFailure() {
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures = 0;
    for (int i = 0; i < result.total_part_count(); ++i)
        failures += result.GetTestPartResult(i).failed() ? 1 : 0;
    // Only failures added since logs were last shown print them, so a failing table case is shown
    // once, not again at TearDown.
    if (failures == m_failuresShown || !m_directory) return;
    m_failuresShown = failures;
    std::string journal;
    for (const std::u16string& entry : m_host->journal) journal += text::Utf16ToUtf8(entry.c_str()) + "\n";
    std::cout << "The host's journal:\n" << journal << "The directory's log:\n" << m_directory->Journal();
}

void DirectoryEndToEnd::TearDown() {
    ShowLogsOfAFailure();
    // Replicators are shut down while host, manager and directory still live, since Shutdown
    // serves their last calls; the host and manager references to each other are dropped before
    // the final Pump and CoUninitialize.
    StopReplicators();
    m_directory.reset();
    if (m_manager) m_manager->held.Reset();
    if (m_host) m_host->manager.Reset();
    m_host.Reset();
    m_manager.Reset();
    Pump();
    CoUninitialize();
}

void DirectoryEndToEnd::StartDirectory(const TDirectorySeed& seed) {
    ASSERT_TRUE(m_directory->Start(seed));
    // The manager answers the replicator's lookup of this address with the directory's connection
    // type, the port for the program.
    m_manager->connectionTypes[m_directory->Address()] = m_directory->ConnectionType();
}

void DirectoryEndToEnd::StopReplicators() {
    for (auto& replicator : m_replicators) replicator->Shutdown();
    m_replicators.clear();
}

void DirectoryEndToEnd::NextCase() {
    StopReplicators();
    ShowLogsOfAFailure();
    m_directory = GetParam().make();
    ASSERT_TRUE(m_directory);
    m_host->journal.clear();
    m_host->journalAt.clear();
    m_manager->softBroken.clear();
    m_manager->softBrokenAt.clear();
    m_manager->resyncs = 0;
}

IReplicator* DirectoryEndToEnd::StartReplicator(LONG primary) {
    com::Ref<IReplicator> replicator;
    // EXPECT rather than ASSERT since the method returns a value; a failed creation yields null.
    EXPECT_EQ(com::CreatePlainInstance<CNORVVexaReplicator>(nullptr, IID_IReplicator, replicator.PutVoid()),
              S_OK);
    if (!replicator) return nullptr;
    EXPECT_EQ(replicator->Initialize(static_cast<IHostServices*>(m_host.get()), primary,
                                     com::Bstr(m_directory->Address().c_str()).get(), nullptr),
              S_OK);
    // Kept so StopReplicators shuts it down before the directory goes.
    m_replicators.push_back(std::move(replicator));
    return m_replicators.back().get();
}

// The condition is checked after each pump and before the deadline test, so it is tried at least
// once even with a zero wait.
bool DirectoryEndToEnd::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
        Pump();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A condition that never holds makes this a pump for the whole time.
void DirectoryEndToEnd::PumpFor(std::chrono::milliseconds time) {
    (void)WaitUntil([] { return false; }, time);
}

void DirectoryEndToEnd::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

std::unique_ptr<TEntity> DirectoryEndToEnd::Stored(const GUID& guid) {
    std::unique_ptr<TEntity> entity = m_store.CreateEntityByGuid(guid);
    // Null both when no entity of that GUID is stored and when its load fails.
    if (entity && !m_store.Load(*entity)) return nullptr;
    return entity;
}

void DirectoryEndToEnd::Store(const TEntity& entity) {
    ASSERT_TRUE(m_store.Save(entity));
}

size_t DirectoryEndToEnd::StoredCount() {
    TEntityMap stored;
    return m_store.LoadAllEntities(stored) ? stored.GetCount() : 0;
}

// Writes SystemID and a list at version 1.0 with DIR0 at the directory's address first and the
// local system second, both with the directory's connection type.
std::vector<std::string> DirectoryEndToEnd::HostAsBackup() {
    const TRegistry registry(TRegistry::kLocalMachine, TStringEx());
    EXPECT_TRUE(registry.SetString(TConfigMgrSettings::FailoverKey(), u"SystemID", kBackupSystem));
    TPriorityListEntity list(TConfigMgrSettings::kPriorityListGuid);
    const DWORD type = m_directory->ConnectionType();
    EXPECT_TRUE(list.AddEntry(u"DIR0", m_directory->Address().c_str(), type, type, 0));
    EXPECT_TRUE(list.AddEntry(kBackupSystem, kBackupSystem, type, type, 1));
    EXPECT_TRUE(list.SetListVersion(1.0));
    EXPECT_TRUE(m_store.SaveAllFields(list));
    return {"--registry-dir", m_hives.Path()};
}

::testing::AssertionResult DirectoryEndToEnd::InStep(const GUID& guid) {
    const std::unique_ptr<TEntity> local = Stored(guid);
    const std::unique_ptr<TEntity> remote = m_directory->Get(guid);
    if (!local || !remote)
        return ::testing::AssertionFailure()
               << (local ? "" : "not stored here ") << (remote ? "" : "not at the directory");
    // The store gives every group of the class, those never set with their defaults: the groups the
    // directory does not hold are left out of the comparison.
    std::unique_ptr<TEntity> compared = TEntityFactory::CloneEntity(*local);
    // E.g. local holds groups A, B, C and remote A, B: C is cleared from the clone so the images
    // compare only A and B.
    TFieldMask onlyHere(local->GetFieldMask());
    onlyHere.Exclude(remote->GetFieldMask());
    (void)compared->ClearFields(onlyHere);  // always true
    if (Image(*compared) == Image(*remote)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "here " << Hex(Image(*compared)) << "\nthere " << Hex(Image(*remote));
}

bool DirectoryEndToEnd::CaughtUp() {
    // A GUID of its own per mark, far from the seeded ones.
    GUID mark = SeedGuid(0xF000 + ++m_marks);
    // Only the last digit goes into the name (mark 12 is "mark 2"); the GUID keeps marks apart.
    const std::u16string name = u"mark " + std::u16string(1, char16_t(u'0' + m_marks % 10));
    if (!m_directory->Put(mark, name)) return false;
    return WaitUntil([&] {
        const std::unique_ptr<TEntity> stored = Stored(mark);
        return stored && std::u16string(stored->GetName()) == name;
    });
}

size_t DirectoryEndToEnd::Find(const std::u16string& entry, size_t from) {
    const std::vector<std::u16string>& journal = m_host->journal;
    for (size_t i = from; i < journal.size(); ++i)
        if (journal[i] == entry) return i;
    // The journal's size means not found, which Logged tests with less-than.
    return journal.size();
}

bool DirectoryEndToEnd::Logged(const std::u16string& entry, size_t from) {
    return WaitUntil([&] { return Find(entry, from) < m_host->journal.size(); });
}

size_t DirectoryEndToEnd::FindStarting(const std::u16string& start, size_t from) {
    const std::vector<std::u16string>& journal = m_host->journal;
    for (size_t i = from; i < journal.size(); ++i)
        if (journal[i].rfind(start, 0) == 0) return i;
    return journal.size();
}

bool DirectoryEndToEnd::LoggedStarting(const std::u16string& start, size_t from) {
    return WaitUntil([&] { return FindStarting(start, from) < m_host->journal.size(); });
}

size_t DirectoryEndToEnd::CountStarting(const std::u16string& start) {
    return m_host->CountStarting(start);
}

void DirectoryEndToEnd::ExpectSynced(uint32_t sites) {
    ASSERT_TRUE(
        WaitUntil([&] { return Stored(SeedGuid(sites)) && Stored(TConfigMgrSettings::kPriorityListGuid); }));
    for (uint32_t i = 1; i <= sites; ++i) EXPECT_TRUE(InStep(SeedGuid(i))) << i;
    EXPECT_TRUE(InStep(TConfigMgrSettings::kPriorityListGuid));
}

}  // namespace e2e
