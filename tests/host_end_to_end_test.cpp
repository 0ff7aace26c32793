// The substitute host as a user runs it: help and wrong command lines, a bounded run against a fresh
// registry folder, a stop by SIGTERM, and unregistration.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appconn/records/appconn_classes.h"
#include "core/registry.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/applications/site_entity.h"
#include "entities/entity_classes.h"
#include "failover/config_mgr_settings.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/com/registry_string.h"
#include "platform/registry/hive.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/registry/registry_transaction.h"
#include "platform/winsock/winsock_test_support.h"
#include "tools/directory/directory_console.h"
#include "tools/directory/directory_seed.h"
#include "tools/directory/inet_directory_server.h"

namespace {

// Result of one host run: `status` is the exit code, or 128 plus the signal number when a signal
// ended the process; it stays -1 only if Finish never set it.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads until `read` returns 0 (the writer closed its end) or -1 (an error), so it blocks until
// the host has closed that pipe, normally by exiting.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// The module's threads trace their start and end on standard error; nothing else is expected there.
std::string WithoutThreadTraces(const std::string& text) {
    // Keeps each line, newline included, whose first 14 characters are not the thread-trace
    // prefix; a last line without a newline is judged the same way and kept up to the end of the
    // text.
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Past the newline, so the kept slice carries it; with no newline left the line runs to
        // the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        // `compare` clamps the 14 to what is left, so a line shorter than the prefix never matches
        // and is kept.
        if (text.compare(start, 14, "TThread_Main: ") != 0) kept.append(text, start, end - start);
        start = end;
    }
    return kept;
}

// Runs the host with the arguments; `whileRunning`, when given, gets the process id and the stdout pipe.
class HostProcess {
public:
    // The child points its standard output and error at the pipes and replaces itself with the
    // host, whose first argument is its own path.
    explicit HostProcess(const std::vector<std::string>& arguments) {
        int out[2];
        int err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            std::vector<char*> argv{const_cast<char*>(VEXA_HOST_PATH)};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VEXA_HOST_PATH, argv.data());
            // Reached only when `execv` failed; `_exit` leaves the forked copy of the test process
            // without running its exit handlers, and 127 shows up as the run's status.
            _exit(127);
        }
        // The parent must drop its copies of the write ends, or reading would never see end of
        // file after the host exits.
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    pid_t Pid() const { return m_pid; }
    // Reads standard output until `text` appears or the output ends; true when it appeared.
    bool WaitForOutput(const std::string& text) {
        // One byte at a time, so it stops right after the text without blocking on output the host
        // has not written yet. `m_seen` keeps everything read, so a later call also matches text
        // that arrived before it, and Finish puts it back in front of the rest.
        char c;
        while (m_seen.find(text) == std::string::npos) {
            // A return of 0 here means the host closed its output (it ended) before printing the
            // text.
            if (read(m_out, &c, 1) != 1) return false;
            m_seen += c;
        }
        return true;
    }
    // Drains standard output, then standard error, to their ends, then reaps the process; a host
    // still running keeps this waiting until it exits.
    Outcome Finish() {
        Outcome outcome;
        outcome.out = m_seen + ReadAll(m_out);
        outcome.err = WithoutThreadTraces(ReadAll(m_err));
        close(m_out);
        close(m_err);
        int status = 0;
        waitpid(m_pid, &status, 0);
        // For example, a host killed by SIGTERM (15) gives 143, whereas one that handles the
        // signal and exits by itself gives its own exit code.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return outcome;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_seen;
};

// For runs that need no interaction: starts the host and waits for it to end.
Outcome RunHost(const std::vector<std::string>& arguments) {
    return HostProcess(arguments).Finish();
}

class HostEndToEnd : public ::testing::Test {
protected:
    // The module's registration as this process reads it from the shared hives: the string value
    // with no name under the class id's InprocServer32 key, or none when the key is not there.
    std::optional<std::u16string> ServerPath() {
        return com::detail::ReadStringValue(
            HKEY_CLASSES_ROOT, u"CLSID\\{2091E9C6-FB00-48E1-9607-236E9F997370}\\InprocServer32", nullptr);
    }

    // Declared before `m_folder`, which is initialised from it; members initialise in declaration
    // order, so swapping them would read the path of an unbuilt folder.
    registry::TemporaryHiveFolder m_hives;  // this process reads the hives the host writes
    const std::string m_folder = m_hives.Path();
};

TEST_F(HostEndToEnd, HelpAndWrongCommandLines) {
    // Help goes to standard output with status 0, whereas usage errors below go to standard error
    // with status 2.
    const Outcome help = RunHost({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: vexa-host"), std::string::npos);
    EXPECT_NE(help.out.find("--run-seconds"), std::string::npos);

    // An unknown option, an option missing its value, a zero, a number with trailing letters, a
    // negative number, and two options that exclude each other.
    const std::vector<std::vector<std::string>> wrong = {{"--bogus"},
                                                         {"--run-seconds"},
                                                         {"--run-seconds", "0"},
                                                         {"--run-seconds", "3x"},
                                                         {"--application-period", "-5"},
                                                         {"--register", "--unregister"}};
    for (const auto& arguments : wrong) {
        const Outcome outcome = RunHost(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments[0];
        EXPECT_NE(outcome.err.find("vexa-host: "), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("--help"), std::string::npos);
    }
    // A module that cannot be loaded is a failure of the run, status 1, not a usage error.
    const Outcome missing = RunHost({"--module", "/no/such/module.so", "--registry-dir", m_folder});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot load the module /no/such/module.so"), std::string::npos);
}

TEST_F(HostEndToEnd, RegistersStartsLogsAndStopsAfterTheRunTime) {
    // With `--run-seconds 1` the host stops itself after a second, so `RunHost` returns without a
    // signal.
    const Outcome outcome = RunHost({"--registry-dir", m_folder, "--run-seconds", "1"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Standard error has already had the thread traces taken out, so any other output there fails
    // the test.
    EXPECT_EQ(outcome.err, "");
    for (const char* line :
         {"host: module registered: ", "host: configuration manager created",
          "host: configuration manager initialised: system ",
          "host: replicator started as primary, keeping in step with the directory at 127.0.0.1",
          "host: running for 1 s", "host: stopping: run time over", "host: replicator stopped",
          "host: stopped"})
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
    // The registration outlives the host: this process finds it in the hive files the host left.
    ASSERT_TRUE(ServerPath());
    EXPECT_NE(ServerPath()->find(u"libnorvvexadirectory.so"), std::u16string::npos);
}

TEST_F(HostEndToEnd, StopsCleanlyOnSigintAndSigterm) {
    // Each signal gets a new host on the same hive folder.
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
        HostProcess host({"--registry-dir", m_folder});
        // The kill waits for the running line, so the signal reaches a host that has finished
        // starting.
        ASSERT_TRUE(host.WaitForOutput("host: running; stop with Ctrl+C or SIGTERM")) << name;
        kill(host.Pid(), signal);
        const Outcome outcome = host.Finish();
        // Status 0 means the host exited by itself; a signal left to its default action would give
        // 128 plus its number.
        EXPECT_EQ(outcome.status, 0) << name << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << name;
        EXPECT_NE(outcome.out.find(std::string("host: stopping on ") + name), std::string::npos)
            << outcome.out;
        EXPECT_NE(outcome.out.find("host: stopped"), std::string::npos) << name;
    }
}

TEST_F(HostEndToEnd, RegisterAndUnregisterOnly) {
    Outcome outcome = RunHost({"--registry-dir", m_folder, "--register"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(ServerPath());
    // Registering alone never reaches the running phase.
    EXPECT_EQ(outcome.out.find("running"), std::string::npos);
    outcome = RunHost({"--registry-dir", m_folder, "--unregister"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("host: module unregistered: "), std::string::npos);
    EXPECT_FALSE(ServerPath());
}

// Writes the system's identity into the local machine hive that this process shares with the host
// through the hive folder.
void SetSystemId(const char16_t* systemId) {
    const TRegistry registry(TRegistry::kLocalMachine, TStringEx());
    EXPECT_TRUE(registry.SetString(u"Software\\Norvane\\VexarionORV", u"SystemID", systemId));
}

// Stores the configuration manager's priority list with these (name, priority) entries.
void StoreList(const std::vector<std::pair<const char16_t*, uint32_t>>& entries, double version) {
    TPriorityListEntity list(TConfigMgrSettings::kPriorityListGuid);
    for (const auto& [name, priority] : entries) list.AddEntry(name, u"127.0.0.1", 7999, 7999, priority);
    list.SetListVersion(version);
    TEntityConfigSerializer serializer;
    const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
    // Saved under the configuration manager's store key, where the host looks for its priority
    // list.
    serializer.SetDatabase(CreateConfigDatabase(&location));
    ASSERT_TRUE(serializer.SaveAllFields(list));
}

TEST_F(HostEndToEnd, SeedsADemoListOnlyWhenNoneIsStored) {
    SetSystemId(u"DEMO1");
    Outcome outcome = RunHost({"--registry-dir", m_folder, "--run-seconds", "1"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("host: no priority list was stored; stored a demo list: DEMO1 primary"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("host: configuration manager initialised: system \"DEMO1\", primary"),
              std::string::npos)
        << outcome.out;

    // The second run finds the seeded list stored and adds nothing.
    outcome = RunHost({"--registry-dir", m_folder, "--run-seconds", "1"});
    EXPECT_EQ(outcome.out.find("demo list"), std::string::npos) << outcome.out;
}

TEST_F(HostEndToEnd, ShowsTheRoleAndFollowsTheStoredList) {
    SetSystemId(u"DIR1");
    StoreList({{u"DIR0", 0}}, 1.0);
    // The 60 s bound only keeps a stuck host from running on; the SIGTERM below ends it early.
    HostProcess host({"--registry-dir", m_folder, "--run-seconds", "60"});
    ASSERT_TRUE(host.WaitForOutput(
        "configuration manager initialised: system \"DIR1\", not in the priority list yet"));

    // The manager re-reads the store every 3 s while the system is missing, and tells the host.
    StoreList({{u"DIR0", 0}, {u"DIR1", 2}}, 2.0);
    // False if the host ends, here after its 60 s, before announcing the change.
    EXPECT_TRUE(host.WaitForOutput("host: priority list changed: system \"DIR1\", priority 2"));
    kill(host.Pid(), SIGTERM);
    const Outcome outcome = host.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out.find("demo list"), std::string::npos) << outcome.out;
}

}  // namespace

namespace {

// A hive that cannot be used is reported with its file and cause, and the host exits 1 without storing a
// demo list over a list it could not read. A lock held by another process costs one busy time-out, not one
// per registry call.
TEST_F(HostEndToEnd, AHiveThatCannotBeUsedIsReportedAndNothingIsSeeded) {
    struct Case {
        const char* name;
        // Damages the hive file after a good first run; the lock case ignores the path and holds
        // the lock from this process instead.
        std::function<void(const std::string& hive)> spoil;
        const char* cause;
    };
    const Case cases[] = {
        {"garbage",
         [](const std::string& hive) {
             std::ofstream out(hive, std::ios::binary | std::ios::trunc);
             // Overwrites the whole file with bytes that form no database.
             for (int i = 0; i < 8192; ++i) out.put(static_cast<char>(i * 29));
         },
         "not a database"},
        {"a folder in its place",
         [](const std::string& hive) {
             std::filesystem::remove(hive);
             std::filesystem::create_directory(hive);
         },
         "a folder stands where the hive file should be"},
        {"another process holding the write lock",
         [](const std::string&) {
             // Begins a transaction in this process and writes, so the write lock is held while
             // the host runs; the transaction stays open until the cleanup at the end of the loop.
             ASSERT_EQ(registry::BeginTransaction(), ERROR_SUCCESS);
             const TRegistry registry(TRegistry::kLocalMachine, TStringEx());
             ASSERT_TRUE(registry.SetString(u"Software\\Holder", u"held", u"yes"));
         },
         "write lock"},
    };
    // Set before any fork, so every host started here inherits the 500 ms busy time-out.
    setenv("VEXA_REGISTRY_BUSY_TIMEOUT_MS", "500", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first run creates a valid hive file, so each case spoils a real one.
        const Outcome first = RunHost({"--registry-dir", m_folder, "--run-seconds", "1"});
        ASSERT_EQ(first.status, 0) << first.err;
        // This process closes its hives and forgets the folder before the file is changed under
        // it.
        registry::CheckpointAndCloseHives();
        registry::Hive::Forget(m_folder);
        const std::string hive = m_folder + "/local.db";
        c.spoil(hive);

        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = RunHost({"--registry-dir", m_folder, "--run-seconds", "1"});
        // The lock is waited for 500 ms; a host that waited without bound would never end. The margin is for
        // a loaded machine (sanitizer builds start the host slowly).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        // Status 1, as for a module that cannot load, and no demo list: the host must not store
        // over a list it could not read.
        EXPECT_EQ(outcome.status, 1) << outcome.out;
        EXPECT_NE(outcome.err.find("the registry hive " + hive + " cannot be used: "), std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find(c.cause), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out.find("demo list"), std::string::npos) << outcome.out;

        while (registry::InTransaction()) registry::RollbackTransaction();
        registry::Hive::Forget(m_folder);
        // `remove_all` because one case leaves a folder where the file was; the next case's first
        // run makes a new hive.
        std::filesystem::remove_all(hive);
    }
    // Later tests use the default busy time-out again.
    unsetenv("VEXA_REGISTRY_BUSY_TIMEOUT_MS");
}

// Every change of a run reaches the hive file itself: the log is gone when the host has stopped.
TEST_F(HostEndToEnd, ARunLeavesEverythingInTheHiveFile) {
    const Outcome outcome = RunHost({"--registry-dir", m_folder, "--run-seconds", "1"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The write-ahead log file is gone, so every change of the run was folded into the hive file
    // before the host stopped.
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/local.db-wal"));
    EXPECT_TRUE(std::filesystem::exists(m_folder + "/local.db"));
}

}  // namespace

namespace {

// As the demo runs it: the host as the backup of the directory stand-in logs its connection, each entity the
// sync brings and every later change made at the directory.
TEST_F(HostEndToEnd, AsTheDemosBackupLogsTheSyncAndEveryLaterChange) {
    RegisterApplicationConnectionClasses();
    winsock::testing::WinsockSession session;
    TDirectoryLog log;
    TDirectoryEntitySet entities;
    // Three seeded entities, which the host later logs as Sites 1 to 3 with the seeded class ids.
    SeedEntities(entities, 3);
    TINetDirectoryServer server(entities, log, TINetDirectoryOptions{0, 15000, 1});
    ASSERT_TRUE(server.Start());
    // The same port goes into the host's arguments and into the demo list line it is expected to
    // print.
    const std::string port = std::to_string(server.GetPort());
    (void)entities.Put(*MakePriorityList({{u"DIRECTORY", u"127.0.0.1", server.GetPort()},
                                          {u"DEMOBACKUP", u"DEMOBACKUP", server.GetPort()}}),
                       nullptr);
    // The directory's list gives DEMOBACKUP priority 1, so the host, naming itself so, takes the
    // backup role.
    SetSystemId(u"DEMOBACKUP");

    HostProcess host(
        {"--registry-dir", m_folder, "--demo-directory", port, "--log-store", "--run-seconds", "60"});
    // Each wait searches all output seen so far, so these lines are required to appear, not to
    // appear in this order.
    for (const std::string& line :
         {"host: no priority list was stored; stored a demo list: DIRECTORY (127.0.0.1:" + port +
              ") primary, DEMOBACKUP backup",
          std::string("host: local store: 1 entity"),
          std::string("host: configuration manager initialised: system \"DEMOBACKUP\", priority 1"),
          std::string("host: replicator started as backup, keeping in step with the directory at 127.0.0.1"),
          std::string("module: Connection established with directory"),
          std::string("host: local store: added {5EED0003-0000-0000-0000-000000000000} \"Site 3\"")})
        ASSERT_TRUE(host.WaitForOutput(line)) << line;

    // Console commands change the directory's set; the host must log each change it receives, one
    // by one.
    TDirectoryConsole console(entities, server, log);
    ASSERT_TRUE(console.Execute("touch {5EED0001-0000-0000-0000-000000000000}"));
    ASSERT_TRUE(
        host.WaitForOutput("host: local store: changed {5EED0001-0000-0000-0000-000000000000} \"Site 1\""));
    ASSERT_TRUE(console.Execute("remove {5EED0002-0000-0000-0000-000000000000}"));
    ASSERT_TRUE(
        host.WaitForOutput("host: local store: removed {5EED0002-0000-0000-0000-000000000000} \"Site 2\""));
    // Another process's saves into the same store are logged as well.
    RegisterEntityClasses();
    // A second writer, this test process, saving into the host's store key in the shared hive.
    TEntityConfigSerializer store;
    const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
    store.SetDatabase(CreateConfigDatabase(&location));
    // `SeedGuid(9)` gives the id that the expected lines spell as {5EED0009-...}.
    TSiteEntity beside(SeedGuid(9));
    beside.SetName(u"Beside");
    ASSERT_TRUE(store.SaveAllFields(beside));
    ASSERT_TRUE(
        host.WaitForOutput("host: local store: added {5EED0009-0000-0000-0000-000000000000} \"Beside\""));
    ASSERT_TRUE(store.DeleteEntity(SeedGuid(9)));
    ASSERT_TRUE(
        host.WaitForOutput("host: local store: removed {5EED0009-0000-0000-0000-000000000000} \"Beside\""));
    kill(host.Pid(), SIGTERM);
    const Outcome outcome = host.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Sites 1 and 2 were added during the first sync; they are checked in the whole output, since
    // only Site 3 was waited for.
    for (const char* line : {"host: local store: added {5EED0001-0000-0000-0000-000000000000} \"Site 1\"",
                             "host: local store: added {5EED0002-0000-0000-0000-000000000000} \"Site 2\""})
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;

    // The port must be a number from 1 to 65535: a missing value, zero, 65536 and letters are each
    // a usage error, status 2.
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"--demo-directory"},
                                               {"--demo-directory", "0"},
                                               {"--demo-directory", "65536"},
                                               {"--demo-directory", "x"}})
        EXPECT_EQ(RunHost(wrong).status, 2) << wrong.back();
}

}  // namespace
