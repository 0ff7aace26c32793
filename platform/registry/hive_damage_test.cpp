// Damaged hive files and a hive locked by another process: what the calls answer, what they say about the
// file, and how long they take. The busy time-out is cut to kBusyMs for these tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <utility>
#include <string>
#include <thread>

#include "platform/registry/hive.h"
#include "platform/registry/hive_problem.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/registry/registry_test_support.h"
#include "platform/registry/registry_transaction.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBusyMs = 300;
constexpr int kKeys = 300;

using registry_test::SetText;

// The text, or the error of the first call that failed.
std::u16string GetText(const char16_t* path, const char16_t* name, LONG* error = nullptr) {
    HKEY key = nullptr;
    LONG err = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
    WCHAR text[128] = {};
    if (err == ERROR_SUCCESS) {
        DWORD size = sizeof(text) - sizeof(WCHAR);
        err = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(key);
    }
    if (error) *error = err;
    return err == ERROR_SUCCESS ? std::u16string(text) : u"<error>";
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The rows of vals that the database file alone holds (no log beside it): what survives the loss of the log.
int64_t RowsInFileAlone(const fs::path& hive) {
    const fs::path copy = hive.parent_path() / "copy" / "alone.db";
    fs::create_directories(copy.parent_path());
    fs::copy_file(hive, copy, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    int64_t rows = -1;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM vals", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            rows = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    fs::remove_all(copy.parent_path());
    return rows;
}

// The hive's key id counter and its highest key id, read from the file (-1 where it cannot be read).
std::pair<int64_t, int64_t> KeyIds(const fs::path& hive) {
    sqlite3* db = nullptr;
    std::pair<int64_t, int64_t> ids{-1, -1};
    if (sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT (SELECT seq FROM sqlite_sequence WHERE name = 'keys'), "
                               "(SELECT max(id) FROM keys)",
                               -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            ids = {sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)};
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return ids;
}

int64_t ReadWord(const fs::path& file) {
    int64_t word = -1;
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(&word), sizeof word);
    return in ? word : -1;
}

void WriteWord(const fs::path& file, int64_t word) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&word), sizeof word);
}

// A key made inside a transaction that is then rolled back, and a handle on it kept; null when a step
// failed. between: what happens before the rollback.
HKEY UndoneKey(const std::u16string& path, const std::function<void()>& between = [] {}) {
    if (registry::BeginTransaction() != ERROR_SUCCESS) return nullptr;
    HKEY key = nullptr;
    const LONG made = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &key, nullptr);
    between();
    if (registry::RollbackTransaction() == ERROR_SUCCESS && made == ERROR_SUCCESS) return key;
    if (key) RegCloseKey(key);
    return nullptr;
}

LONG QueryKey(HKEY key) {
    DWORD values = 0;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                            nullptr, nullptr, nullptr);
}

class HiveDamageTest : public ::testing::Test {
protected:
    HiveDamageTest() { setenv("VEXA_REGISTRY_BUSY_TIMEOUT_MS", std::to_string(kBusyMs).c_str(), 1); }
    ~HiveDamageTest() override {
        while (registry::InTransaction()) registry::RollbackTransaction();
        unsetenv("VEXA_REGISTRY_BUSY_TIMEOUT_MS");
    }

    // A hive of many pages, written and then let go by this process as a normal exit would.
    void WriteManyKeysAndLetGo() {
        ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
        for (int i = 0; i < kKeys; ++i) {
            const std::u16string path = u"Damage\\K" + Wide(std::to_string(i));
            ASSERT_EQ(ERROR_SUCCESS, SetText(path.c_str(), u"v", u"stored value of some length"));
        }
        ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
        LetGo();
    }
    // Closes this process's connections and forgets the hive, so the next call opens the file anew.
    void LetGo() {
        registry::CheckpointAndCloseHives();
        registry::Hive::Forget(folder_.Path());
    }

    registry::TemporaryHiveFolder folder_;
    const fs::path hive_ = fs::path(folder_.Path()) / "local.db";
    const fs::path log_ = fs::path(folder_.Path()) / "local.db-wal";
    const fs::path ids_ = fs::path(folder_.Path()) / "local.db-ids";
};

TEST_F(HiveDamageTest, ADamagedFileFailsEveryCallAtOnceAndIsNamedWithItsCause) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        LONG error;
        const char* cause;  // a part of the cause recorded for the file
    };
    const Case cases[] = {
        {"garbage",
         [](const fs::path& hive) {
             std::ofstream out(hive, std::ios::binary | std::ios::trunc);
             for (int i = 0; i < 8192; ++i) out.put(static_cast<char>((i * 7919) & 0xFF));
         },
         ERROR_BADDB, "not a database"},
        {"database cut", [](const fs::path& hive) { fs::resize_file(hive, fs::file_size(hive) / 2); },
         ERROR_BADDB, ""},
        {"a folder in its place",
         [](const fs::path& hive) {
             fs::remove(hive);
             fs::create_directory(hive);
         },
         ERROR_CANTWRITE, "a folder stands where the hive file should be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(hive_);
        WriteManyKeysAndLetGo();
        ASSERT_FALSE(fs::exists(log_)) << "a hive let go has no log";
        c.damage(hive_);

        registry::ClearHiveProblem();
        const Clock::time_point start = Clock::now();
        LONG error = ERROR_SUCCESS;
        EXPECT_EQ(u"<error>", GetText(u"Damage\\K1", u"v", &error));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.error, SetText(u"Damage\\New", u"v", u"x")) << "nothing is written over a damaged file";
        EXPECT_LT(MillisecondsSince(start), kBusyMs) << "a damaged file is no lock to wait for";

        const registry::HiveProblem problem = registry::LastHiveProblem();
        EXPECT_EQ(hive_.string(), problem.path);
        EXPECT_EQ(c.error, problem.error);
        EXPECT_FALSE(problem.cause.empty());
        EXPECT_NE(std::string::npos, problem.cause.find(c.cause)) << problem.cause;
        LetGo();
    }
}

// The log beside the file cannot always be told damaged: SQLite drops the frames from the first bad one on.
// So what is committed is checkpointed into the file when a process lets the hive go, and what a damaged
// log can cost is only what was committed after the last checkpoint, by a process that never let go.
TEST_F(HiveDamageTest, ADamagedLogCostsAtMostWhatCameAfterTheLastCheckpoint) {
    for (const char* damage : {"log flipped", "log cut"}) {
        SCOPED_TRACE(damage);
        fs::remove_all(hive_);
        ASSERT_EQ(ERROR_SUCCESS, SetText(u"Log", u"before", u"checkpointed"));
        LetGo();
        EXPECT_FALSE(fs::exists(log_)) << "a process that lets go removes the log";

        registry_test::ProbeRun run =
            registry_test::StartProbe(folder_.Path(), {"keep", "Log", "after", "logged"});
        ASSERT_EQ("kept", registry_test::ReadLine(run.out));
        kill(run.pid, SIGKILL);
        registry_test::Finish(run);
        ASSERT_TRUE(fs::exists(log_));
        const uintmax_t size = fs::file_size(log_);
        ASSERT_GT(size, 32u);
        if (std::string(damage) == "log flipped") {
            std::fstream log(log_, std::ios::binary | std::ios::in | std::ios::out);
            for (uintmax_t at = 40; at < size; at += 97) {
                log.seekp(static_cast<std::streamoff>(at));
                log.put('\x5A');
            }
        } else {
            fs::resize_file(log_, size / 2);
        }

        LONG error = ERROR_SUCCESS;
        EXPECT_EQ(u"checkpointed", GetText(u"Log", u"before", &error));
        EXPECT_EQ(ERROR_SUCCESS, error);
        EXPECT_EQ(ERROR_SUCCESS, SetText(u"Log", u"later", u"written")) << "the hive is usable";
        LetGo();
    }
}

TEST_F(HiveDamageTest, AnotherProcessHoldingTheWriteLock) {
    ASSERT_EQ(ERROR_SUCCESS, SetText(u"Locked", u"a", u"committed"));
    registry_test::ProbeRun run = registry_test::StartProbe(folder_.Path(), {"hold", "Locked", "a", "held"});
    ASSERT_EQ("held", registry_test::ReadLine(run.out));

    // Reads never wait for a writer, alone or in a transaction that reads.
    Clock::time_point start = Clock::now();
    EXPECT_EQ(u"committed", GetText(u"Locked", u"a"));
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
    EXPECT_EQ(u"committed", GetText(u"Locked", u"a"));
    EXPECT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    EXPECT_LT(MillisecondsSince(start), kBusyMs);

    // A write waits one busy time-out, then fails and says why.
    registry::ClearHiveProblem();
    start = Clock::now();
    EXPECT_EQ(ERROR_BUSY, SetText(u"Locked", u"b", u"x"));
    EXPECT_GE(MillisecondsSince(start), kBusyMs - 50);
    const registry::HiveProblem problem = registry::LastHiveProblem();
    EXPECT_EQ(hive_.string(), problem.path);
    EXPECT_EQ(ERROR_BUSY, problem.error);
    EXPECT_NE(std::string::npos, problem.cause.find("write lock")) << problem.cause;

    // A transaction that cannot begin on the hive waits once, not once per call, and its commit fails.
    start = Clock::now();
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ERROR_BUSY, SetText(u"Locked", u"c", u"x"));
    EXPECT_EQ(ERROR_BUSY, registry::CommitTransaction());
    EXPECT_LT(MillisecondsSince(start), 3 * kBusyMs);

    kill(run.pid, SIGKILL);
    registry_test::Finish(run);
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Locked", u"b", u"after"));
    EXPECT_EQ(u"committed", GetText(u"Locked", u"a")) << "the held transaction died with its process";
}

// A file system that is full or read-only fails the writes, and the hive's problem names the file with the
// system's own cause (not the error of whichever file beside the hive SQLite tried last).
TEST_F(HiveDamageTest, AFullOrReadOnlyFileSystemIsNamedAsTheCause) {
    registry::SmallFileSystem disk(folder_.Path(), 1 << 20);
    if (!disk.Mounted()) GTEST_SKIP() << "no small file system can be mounted here: " << disk.Problem();
    ASSERT_EQ(ERROR_SUCCESS, SetText(u"Disk", u"a", u"before"));

    ASSERT_TRUE(disk.Fill());
    registry::ClearHiveProblem();
    LONG error = ERROR_SUCCESS;
    for (int i = 0; i < 1000 && error == ERROR_SUCCESS; ++i)
        error = SetText((u"Disk\\K" + Wide(std::to_string(i))).c_str(), u"v", std::u16string(2000, u'x'));
    EXPECT_EQ(ERROR_CANTWRITE, error);
    registry::HiveProblem problem = registry::LastHiveProblem();
    EXPECT_EQ(hive_.string(), problem.path);
    EXPECT_NE(std::string::npos, problem.cause.find("No space left on device")) << problem.cause;
    disk.Free();
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Disk", u"a", u"after")) << "writable again once there is room";

    // Let go, so the file system may turn read-only; the next process to open the hive finds it so.
    LetGo();
    ASSERT_TRUE(disk.SetReadOnly(true));
    registry::ClearHiveProblem();
    EXPECT_EQ(ERROR_CANTWRITE, SetText(u"Disk", u"a", u"read-only"));
    problem = registry::LastHiveProblem();
    EXPECT_EQ(hive_.string(), problem.path);
    EXPECT_NE(std::string::npos, problem.cause.find(std::strerror(EROFS))) << problem.cause;
    EXPECT_EQ(std::string::npos, problem.cause.find(std::strerror(ENOENT))) << problem.cause;
    LetGo();
    ASSERT_TRUE(disk.SetReadOnly(false));
}

// The id floor beside the hive is damaged when it stands further above the hive's id counter than
// rollbacks could have taken it: taken as it stood, it would use up the ids and every key made from then on
// would fail as if the disk were full. A credible floor is kept: no id at or below it is given again.
TEST_F(HiveDamageTest, AnIdFloorNoRollbackCouldHaveLeftIsMendedAndKeysAreMadeAgain) {
    constexpr int64_t kTop = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        std::function<int64_t(int64_t counter)> floor;
        bool damaged;
    };
    const Case cases[] = {
        {"one below the top", [](int64_t) { return kTop - 1; }, true},
        {"the top", [](int64_t) { return kTop; }, true},
        {"just past what rollbacks can leave",
         [](int64_t c) { return c + registry::kMaxFloorAboveCounter + 1; }, true},
        {"ids undone by rollbacks", [](int64_t c) { return c + 1000; }, false},
        {"ids undone after a mend", [](int64_t c) { return c + registry::kMaxIdsUndone + 1000; }, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string base = u"Ids\\R" + Wide(std::to_string(round++));
        ASSERT_EQ(ERROR_SUCCESS, SetText(base.c_str(), u"v", u"before"));
        LetGo();
        const int64_t counter = KeyIds(hive_).first;
        ASSERT_GT(counter, 0);
        const int64_t floor = c.floor(counter);
        WriteWord(ids_, floor);

        // Several keys in one unit, as a registration makes them, then one in another process.
        ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
        for (int i = 0; i < 3; ++i) {
            const std::u16string path = base + u"\\K" + Wide(std::to_string(i));
            EXPECT_EQ(ERROR_SUCCESS, SetText(path.c_str(), u"v", u"after")) << i;
        }
        EXPECT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
        const std::string other = std::string(base.begin(), base.end()) + "\\Other";
        EXPECT_EQ(0, registry_test::Finish(registry_test::StartProbe(folder_.Path(), {"set", other, "v", "x"})));
        EXPECT_EQ(u"after", GetText((base + u"\\K2").c_str(), u"v"));
        EXPECT_EQ(u"x", GetText(std::u16string(other.begin(), other.end()).c_str(), u"v"));
        LetGo();

        const auto [seq, highest] = KeyIds(hive_);
        if (c.damaged) {
            EXPECT_LE(highest, counter + registry::kMaxIdsUndone + 8) << "taken down to the highest credible floor";
        } else {
            EXPECT_GT(highest, floor) << "the ids the floor keeps are not given again";
            EXPECT_LE(highest, floor + 8);
        }
        EXPECT_GE(seq, highest);
        EXPECT_EQ(0, ReadWord(ids_)) << "the counter passed the floor, which is dropped";
    }
}

// The id floor cut short while two processes have the hive open: each goes on at its next key, commit and
// rollback, and no id that a rollback undid is given again, since a handle on it is still open. What the
// cut lost is not known, so ids go on above every floor that rollbacks could have left.
TEST_F(HiveDamageTest, AnIdFloorCutUnderALiveHiveIsMendedAtItsNextUseAndNoIdIsGivenTwice) {
    ASSERT_EQ(ERROR_SUCCESS, SetText(u"Cut", u"v", u"open"));
    registry_test::ProbeRun other = registry_test::StartProbe(folder_.Path(), {"serve"});
    int round = 0;
    for (const uintmax_t cut : {uintmax_t{0}, uintmax_t{4}}) {
        SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
        const std::string base = "Cut\\R" + std::to_string(round++);
        auto path = [&base](const char* name) { return Wide(base + "\\" + name); };

        // Both processes undo a key and keep a handle on it: the floor stands above both ids.
        ASSERT_EQ("ok", registry_test::Ask(other, "undo " + base + "\\OtherUndone"));
        HKEY undone = UndoneKey(path("Undone"));
        ASSERT_NE(nullptr, undone);
        fs::resize_file(ids_, cut);

        // The next key by the other process, then a transaction here that the floor is cut under again.
        EXPECT_EQ("ok", registry_test::Ask(other, "set " + base + "\\ByOther v x"));
        ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
        EXPECT_EQ(ERROR_SUCCESS, SetText(path("K0").c_str(), u"v", u"x"));
        fs::resize_file(ids_, cut);
        EXPECT_EQ(ERROR_SUCCESS, SetText(path("K1").c_str(), u"v", u"x"));
        EXPECT_EQ(ERROR_SUCCESS, registry::CommitTransaction());

        // Rollbacks of a transaction that found the floor cut, and of one that found it cut and had it cut
        // under it again; each followed by a key of the other process.
        fs::resize_file(ids_, cut);
        HKEY undoneAfterCut = UndoneKey(path("UndoneAfterCut"));
        ASSERT_NE(nullptr, undoneAfterCut);
        EXPECT_EQ("ok", registry_test::Ask(other, "set " + base + "\\AfterUndo v x"));
        fs::resize_file(ids_, cut);
        HKEY undoneOnCut = UndoneKey(path("UndoneOnCut"), [&] { fs::resize_file(ids_, cut); });
        ASSERT_NE(nullptr, undoneOnCut);
        EXPECT_EQ("ok", registry_test::Ask(other, "set " + base + "\\AfterUndoOnCut v x"));
        EXPECT_EQ(ERROR_SUCCESS, SetText(path("Here").c_str(), u"v", u"x"));

        EXPECT_EQ(std::to_string(ERROR_KEY_DELETED), registry_test::Ask(other, "undone"));
        for (HKEY key : {undone, undoneAfterCut, undoneOnCut}) {
            EXPECT_EQ(ERROR_KEY_DELETED, QueryKey(key));
            RegCloseKey(key);
        }
        for (const char* name : {"ByOther", "K1", "AfterUndo", "AfterUndoOnCut", "Here"})
            EXPECT_EQ(u"x", GetText(path(name).c_str(), u"v")) << name;
        EXPECT_EQ(sizeof(int64_t), fs::file_size(ids_)) << "mended";
    }
    EXPECT_EQ(0, registry_test::Finish(other)) << "the other process went on to its end";

    // Cut again and opened anew: keys are made, above every id given before.
    LetGo();
    const int64_t highest = KeyIds(hive_).second;
    fs::resize_file(ids_, 0);
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Cut\\Reopened", u"v", u"x"));
    LetGo();
    const auto [seq, highestNow] = KeyIds(hive_);
    EXPECT_GT(highestNow, highest);
    EXPECT_GE(seq, highestNow);
}

TEST_F(HiveDamageTest, ChangesReachTheFileWhileTheProcessRuns) {
    registry::SetCheckpointPeriod(20);
    ASSERT_EQ(ERROR_SUCCESS, SetText(u"Periodic", u"a", u"checkpointed while running"));
    const Clock::time_point start = Clock::now();
    while (RowsInFileAlone(hive_) < 1 && MillisecondsSince(start) < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1, RowsInFileAlone(hive_)) << "the checkpoint thread copied the commit into the file";
    EXPECT_TRUE(fs::exists(log_)) << "the connection is still open";
    registry::SetCheckpointPeriod(registry::kCheckpointPeriodMs);
}

}  // namespace
