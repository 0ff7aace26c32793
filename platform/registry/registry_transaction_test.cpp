/*
 * Tests the per-thread registry transactions on the hive folder held by the fixture: that their
 * changes stay hidden from other threads and processes until commit, that rollback restores a hive
 * exactly, and how nesting, failed calls, a transaction the database drops, key ids after a
 * rollback and what a connection carries between transactions behave. Each test starts from the
 * fixture's seed, Tx\Old with "keep"="old" and Tx with "a"="1", and TearDown clears any
 * transaction and injected write failure left behind. Hive contents are compared as text through
 * Dump, other processes are the probe started by StartProbe, and cost is measured as the
 * difference in registry::StatementsRun around the calls.
 */
#include "platform/registry/registry_transaction.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/hive.h"
#include "platform/registry/hive_db.h"
#include "platform/registry/hive_folder.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/registry/registry_test_support.h"
#include "platform/registry/thread_transaction.h"

namespace {

using registry_test::Finish;
using registry_test::ProbeRun;
using registry_test::ReadLine;
using registry_test::StartProbe;

using registry_test::SetText;

// Answers u"<no key>" when the key cannot be opened and u"<missing>" when the value cannot be
// read, so a test can tell the two cases apart in one string comparison.
std::u16string GetText(const char16_t* path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
    WCHAR text[128] = {};
    // One WCHAR less than the buffer is offered, so the zeroed last character always stays as a
    // terminator; a longer value makes the query fail and reads as u"<missing>".
    DWORD size = sizeof(text) - sizeof(WCHAR);
    LONG err = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return err == ERROR_SUCCESS ? std::u16string(text) : u"<missing>";
}

// Everything below a key, one line per key and value, to compare a hive before and after.
std::u16string Dump(HKEY parent, const std::u16string& path) {
    HKEY key = nullptr;
    // A key that cannot be opened dumps as the empty string, so a subtree that is gone compares
    // equal to one that never existed.
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"";
    // Each key gives its bracketed name, then its values, then its sub-keys recursively; nested
    // keys show only their own name, relative to the parent handle.
    std::u16string out = u"[" + path + u"]\n";
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256, type = 0;
        BYTE data[256];
        DWORD size = sizeof(data);
        // The loop ends at the first index that does not succeed, which is how the end of the
        // values is found.
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        // The data is shown as size / 2 UTF-16 units whatever its type, a REG_SZ's terminating
        // zero included; the comparisons only need equal contents to give equal text.
        out += std::u16string(name, chars) + u"=" +
               std::u16string(reinterpret_cast<const char16_t*>(data), size / 2);
        out += u"\n";
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Recurses with the open key as parent, so the path passed down is the bare sub-key name.
        out += Dump(key, std::u16string(name, chars));
    }
    RegCloseKey(key);
    return out;
}

// What another process reads: the text, or "<missing>".
std::string ReadInOtherProcess(const std::string& folder, const char* path, const char* name) {
    // The probe prints one line and exits: code 0 means the line is the text, code 2 is shown as
    // "<missing>", and any other code or a signal (negative from Finish) is shown in the answer,
    // so a broken probe never passes for a missing value.
    ProbeRun run = StartProbe(folder, {"get", path, name});
    std::string text = ReadLine(run.out);
    int code = Finish(run);
    return code == 0 ? text : code == 2 ? "<missing>" : "<probe failed " + std::to_string(code) + ">";
}

class RegistryTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT here stops the test before its body runs on an unseeded hive.
        ASSERT_EQ(ERROR_SUCCESS, SetText(u"Tx\\Old", u"keep", u"old"));
        ASSERT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"1"));
    }
    void TearDown() override {
        while (registry::InTransaction()) registry::RollbackTransaction();
        // Returns FailNthWrite to 0 so a count armed by a test that stopped early does not carry
        // into the next test.
        registry::FailNthWrite(0);
    }
    // Its Path is what the probes are started on, so the other processes open the same hives as
    // this one.
    registry::TemporaryHiveFolder folder_;
};

TEST_F(RegistryTransactionTest, RollbackLeavesTheHiveUnchanged) {
    std::u16string before = Dump(HKEY_LOCAL_MACHINE, u"Tx");
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    // The changes cover a changed value, a new value, a new key two levels deep, a deleted value
    // and a deleted key.
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"2"));
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"b", u"new"));
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx\\New\\Deep", u"c", u"new"));
    HKEY old = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Tx\\Old", 0, KEY_ALL_ACCESS, &old));
    // The value is deleted before its key, so the rollback has to undo both a value delete and a
    // key delete.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(old, u"keep"));
    RegCloseKey(old);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Tx\\Old"));
    // The thread sees its own changes.
    EXPECT_EQ(u"2", GetText(u"Tx", u"a"));
    // u"<no key>" rather than u"<missing>" shows the key itself is gone for this thread.
    EXPECT_EQ(u"<no key>", GetText(u"Tx\\Old", u"keep"));
    ASSERT_EQ(ERROR_SUCCESS, registry::RollbackTransaction());
    // The whole dump must match, so Tx\New\Deep and the new value "b" must be gone and Tx\Old with
    // its value back.
    EXPECT_EQ(before, Dump(HKEY_LOCAL_MACHINE, u"Tx"));
    EXPECT_FALSE(registry::InTransaction());
}

TEST_F(RegistryTransactionTest, ACommitIsSeenByAnotherThreadOnlyOnceCommitted) {
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    ASSERT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"2"));
    std::u16string seen;
    // join makes the other thread's read finish before the commit, outside any transaction of its
    // own.
    std::thread([&] { seen = GetText(u"Tx", u"a"); }).join();
    EXPECT_EQ(u"1", seen);
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    std::thread([&] { seen = GetText(u"Tx", u"a"); }).join();
    EXPECT_EQ(u"2", seen);
}

TEST_F(RegistryTransactionTest, ACommitIsSeenByAnotherProcessOnlyOnceCommitted) {
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    ASSERT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"b", u"fromparent"));
    // "b" did not exist before the transaction, so the other process must not see it at all.
    EXPECT_EQ("<missing>", ReadInOtherProcess(folder_.Path(), "Tx", "b"));
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    EXPECT_EQ("fromparent", ReadInOtherProcess(folder_.Path(), "Tx", "b"));
}

// ReadAhead reads a subtree of any depth in a few statements: the transaction's calls on it run none of
// their own and answer what the hive holds.
TEST_F(RegistryTransactionTest, AReadAheadSubtreeAnswersEveryCallWithoutAStatementOfItsOwn) {
    // Seven levels (more than the first query reads), a value and a side key with a value on each.
    std::u16string path = u"Tx\\Tree";
    // Level digits run u'0' to u'6': level 0 is Tx\Tree itself, and the key with six "Down" steps
    // holds v = "6", as read at the check below.
    for (char16_t level = u'0'; level < u'7'; ++level) {
        ASSERT_EQ(ERROR_SUCCESS, SetText(path.c_str(), u"v", std::u16string(1, level)));
        ASSERT_EQ(ERROR_SUCCESS, SetText((path + u"\\Side").c_str(), u"w", u"side"));
        path += u"\\Down";
    }
    const std::u16string whole = Dump(HKEY_LOCAL_MACHINE, u"Tx\\Tree");
    // A read transaction: the ReadAhead and every check below run inside it.
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
    ASSERT_EQ(ERROR_SUCCESS, registry::ReadAhead(HKEY_LOCAL_MACHINE, u"Tx\\Tree"));
    // Taken after ReadAhead, so only the calls that follow are counted.
    const uint64_t before = registry::StatementsRun();
    EXPECT_EQ(whole, Dump(HKEY_LOCAL_MACHINE, u"Tx\\Tree"));
    EXPECT_EQ(u"6", GetText(u"Tx\\Tree\\Down\\Down\\Down\\Down\\Down\\Down", u"v"));
    // Upper-case path and value name must find the same key and value as their mixed-case
    // spelling, still without a statement.
    EXPECT_EQ(u"side", GetText(u"TX\\TREE\\DOWN\\SIDE", u"W"));
    // A value the subtree does not have must also be answered from what was read ahead.
    EXPECT_EQ(u"<missing>", GetText(u"Tx\\Tree", u"w"));
    EXPECT_EQ(before, registry::StatementsRun());
    // A missing key answers ERROR_FILE_NOT_FOUND rather than success.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, registry::ReadAhead(HKEY_LOCAL_MACHINE, u"Tx\\Absent"));
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
}

// What a connection learned in one transaction serves its next one only while nobody else has committed
// since: a change that another connection or process commits in between is seen.
class RegistryRememberedTest : public RegistryTransactionTest {
protected:
    // The value "a" of Tx, the value "b" of Tx\Fresh and Tx's sub-keys, read in one read transaction:
    // "1|<no key>|Old".
    static std::u16string Read() {
        // EXPECT is used instead of ASSERT because gtest's ASSERT macros can only be used in
        // functions returning void.
        EXPECT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
        std::u16string seen = GetText(u"Tx", u"a") + u"|" + GetText(u"Tx\\Fresh", u"b") + u"|";
        HKEY tx = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Tx", 0, KEY_READ, &tx));
        for (DWORD i = 0;; ++i) {
            WCHAR name[64];
            DWORD chars = 64;
            if (RegEnumKeyExW(tx, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            // Names are joined by commas with none before the first, in the order the enumeration
            // gives them.
            seen += (i ? u"," : u"") + std::u16string(name, chars);
        }
        RegCloseKey(tx);
        EXPECT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
        return seen;
    }
};

TEST_F(RegistryRememberedTest, AnotherProcessCommittingInBetweenIsSeen) {
    // The second identical read lets the connection answer from what the first one learned; the
    // probe's commits must then still show.
    EXPECT_EQ(u"1|<no key>|Old", Read());
    EXPECT_EQ(u"1|<no key>|Old", Read());
    // Finish returning 0 is the probe's exit code after its write succeeded.
    ASSERT_EQ(0, Finish(StartProbe(folder_.Path(), {"set", "Tx", "a", "other"})));
    ASSERT_EQ(0, Finish(StartProbe(folder_.Path(), {"set", "Tx\\Fresh", "b", "x"})));
    // The new key Fresh is listed before Old in the expected enumeration.
    EXPECT_EQ(u"other|x|Fresh,Old", Read());
}

TEST_F(RegistryRememberedTest, AnotherConnectionCommittingInBetweenIsSeen) {
    // The reader holds its connection, so the writer's thread commits on another one of this process.
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
    EXPECT_EQ(u"1|<no key>|Old", Read());
    // Outside any transaction, this thread's writes commit at once.
    std::thread([] {
        EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"2"));
        EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx\\Fresh", u"b", u"x"));
    }).join();
    EXPECT_EQ(u"1|<no key>|Old", Read());  // its snapshot
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    // With the outer transaction ended, the next Read takes a fresh snapshot and sees both of the
    // other thread's changes.
    EXPECT_EQ(u"2|x|Fresh,Old", Read());
    // Its own changes keep what it learned current, the keys it found missing among them.
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"3"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Tx\\Fresh"));
    // The delete made earlier in the same transaction must already answer u"<no key>" here.
    EXPECT_EQ(u"<no key>", GetText(u"Tx\\Fresh", u"b"));
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    EXPECT_EQ(u"3|<no key>|Old", Read());
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    // The key is made again under an upper-case spelling; the expected enumeration afterwards
    // lists it as FRESH, the spelling used at creation.
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"TX\\FRESH", u"b", u"y"));
    EXPECT_EQ(u"y", GetText(u"Tx\\Fresh", u"b"));
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    EXPECT_EQ(u"3|y|FRESH,Old", Read());
}

// A rollback commits nothing, also when it undid keys it made (whose ids stay given): a read transaction
// open meanwhile may still write, and what the connections carry stays.
TEST_F(RegistryRememberedTest, ARollbackInAnotherThreadOrProcessIsNoCommit) {
    // A local copy, so the lambda below can capture it by reference for the loop's lifetime.
    const std::string folder = folder_.Path();
    struct Case {
        const char* name;
        std::function<void(const char16_t* undone)> rollBack;
    };
    const Case cases[] = {
        {"another thread",
         [](const char16_t* undone) {
             // Begins a write transaction, makes a new key and changes "a", then rolls back, so
             // nothing it did is committed.
             std::thread([undone] {
                 ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
                 EXPECT_EQ(ERROR_SUCCESS, SetText(undone, u"v", u"x"));
                 EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"undone"));
                 ASSERT_EQ(ERROR_SUCCESS, registry::RollbackTransaction());
             }).join();
         }},
        {"another process",
         [&folder](const char16_t* undone) {
             // Each UTF-16 unit is narrowed to one char, which keeps the ASCII paths used here
             // unchanged.
             const std::string narrow(undone, undone + std::char_traits<char16_t>::length(undone));
             EXPECT_EQ(0, Finish(StartProbe(folder, {"undo", narrow, "v", "x"})));
         }},
    };
    EXPECT_EQ(u"1|<no key>|Old", Read());
    const uint64_t before = registry::StatementsRun();
    EXPECT_EQ(u"1|<no key>|Old", Read());
    // quiet is the statement cost of a Read whose carried knowledge is current, the baseline the
    // checks below compare against.
    const uint64_t quiet = registry::StatementsRun() - before;
    char16_t round = u'0';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Round u'0' uses Tx\Undone0 and value b0, the next round Tx\Undone1 and b1, so the cases
        // do not see each other's keys.
        const std::u16string undone = u"Tx\\Undone" + std::u16string(1, round);
        const std::u16string written = u"b" + std::u16string(1, round++);
        // This read also rebuilds what the connection carries before each case.
        EXPECT_EQ(u"1|<no key>|Old", Read());  // a single call outside a transaction forgets what was carried
        ASSERT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
        // Fixes this read transaction's snapshot before the other side's rollback.
        EXPECT_EQ(u"1", GetText(u"Tx", u"a"));
        c.rollBack(undone.c_str());
        // A write in a read transaction fails with ERROR_BUSY when something was committed since
        // its snapshot, so success here shows the rollback counted as no commit.
        EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", written.c_str(), u"2"));
        EXPECT_EQ(ERROR_SUCCESS, registry::CommitTransaction());

        const uint64_t after = registry::StatementsRun();
        EXPECT_EQ(u"1|<no key>|Old", Read());
        // Costing the same as quiet shows the rollback did not make the connection throw away what
        // it carried.
        EXPECT_EQ(quiet, registry::StatementsRun() - after) << "the carried knowledge was thrown away";
        EXPECT_EQ(u"2", GetText(u"Tx", written.c_str()));
        // The key the other side made and rolled back must still be absent.
        EXPECT_EQ(u"<no key>", GetText(undone.c_str(), u"v"));
    }
}

// What a connection carries from one transaction to its next is bounded by bytes, for it and for the idle
// connections of the hive together, and a value larger than kMaxKeptValueBytes is never kept: its bytes are
// read from the file each time.
class RegistryCarriedTest : public RegistryTransactionTest {
protected:
    // Writes count values of size bytes each into the key at path.
    static void Fill(const std::u16string& path, int count, size_t size) {
        // Each value's bytes all equal its index truncated to a BYTE, and it is named v0, v1, and
        // so on.
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        for (int i = 0; i < count; ++i) {
            const std::vector<BYTE> data(size, static_cast<BYTE>(i));
            const std::u16string name = u"v" + Number(i);
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data.data(),
                                                    static_cast<DWORD>(data.size())));
        }
        RegCloseKey(key);
    }
    static std::u16string Number(int i) {
        const std::string text = std::to_string(i);
        return std::u16string(text.begin(), text.end());
    }
    // The bytes of a value, read in one call; empty when it cannot be read.
    static std::vector<BYTE> Read(const std::u16string& path, const char16_t* name) {
        // A null data pointer with a size pointer asks only for the size, which then sizes the
        // buffer for the second call.
        DWORD size = 0;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_ANY, nullptr, nullptr, &size) !=
            ERROR_SUCCESS)
            return {};
        std::vector<BYTE> data(size);
        if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_ANY, nullptr, data.data(), &size) !=
            ERROR_SUCCESS)
            return {};
        return data;
    }
    // The statements a read transaction of the value costs (its begin and end included).
    static uint64_t StatementsToRead(const std::u16string& path, const char16_t* name) {
        // Includes the begin and the commit, so it is only compared with costs measured the same
        // way.
        const uint64_t before = registry::StatementsRun();
        EXPECT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
        EXPECT_FALSE(Read(path, name).empty());
        EXPECT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
        return registry::StatementsRun() - before;
    }
};

TEST_F(RegistryCarriedTest, ALargeValueIsNeverKeptAndSmallOnesAreCarried) {
    // One byte over kMaxKeptValueBytes, the smallest value that must not be kept.
    Fill(u"Tx\\Large", 1, registry::kMaxKeptValueBytes + 1);
    Fill(u"Tx\\Small", 1, 8);
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
    EXPECT_EQ(registry::kMaxKeptValueBytes + 1, Read(u"Tx\\Large", u"v0").size());
    EXPECT_EQ(8u, Read(u"Tx\\Small", u"v0").size());
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    // The large value alone exceeds this bound, so a total below it shows it was not carried.
    EXPECT_LT(registry::CarriedBytes(), registry::kMaxKeptValueBytes);
    // A transaction begins, learns that nobody committed, and ends: the small value costs nothing more...
    const uint64_t bare = StatementsToRead(u"Tx\\Small", u"v0");
    EXPECT_EQ(bare, StatementsToRead(u"Tx\\Small", u"v0"));
    // ... the large one a query of its own for each call (Read makes two: the size, then the bytes).
    EXPECT_EQ(bare + 2, StatementsToRead(u"Tx\\Large", u"v0"));
    // All bytes are zero because Fill gave value 0 the byte value 0.
    EXPECT_EQ(std::vector<BYTE>(registry::kMaxKeptValueBytes + 1, 0), Read(u"Tx\\Large", u"v0"));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Tx\\Large", 0, KEY_READ, &key));
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
    // size offers exactly the value's length and chars fits the name "v0", so the enumeration can
    // return it whole.
    DWORD longest = 0, size = registry::kMaxKeptValueBytes + 1, chars = 8;
    WCHAR name[8];
    std::vector<BYTE> data(size);
    // longest is the longest value data in the key, which the check below expects to be the large
    // value's full size.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, &longest, nullptr, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, data.data(), &size));
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    RegCloseKey(key);
    EXPECT_EQ(registry::kMaxKeptValueBytes + 1, longest);
    EXPECT_EQ(registry::kMaxKeptValueBytes + 1, size);
    EXPECT_EQ(std::vector<BYTE>(registry::kMaxKeptValueBytes + 1, 0), data);
}

TEST_F(RegistryCarriedTest, AConnectionCarriesNoMoreThanItsBoundOfBytes) {
    // Within the entry bound, well past the byte bound.
    constexpr int kKeys = 40, kValues = 60;
    constexpr size_t kSize = 300;
    // 40 × 60 × 300 = 720000 bytes, checked at compile time to be more than twice
    // kMaxCarriedBytes.
    static_assert(kKeys * kValues * kSize > 2 * registry::kMaxCarriedBytes);
    for (int k = 0; k < kKeys; ++k) Fill(u"Tx\\Many\\K" + Number(k), kValues, kSize);
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
    // All 2400 values are read in one transaction, so the connection has far more to carry than
    // its bound allows.
    for (int k = 0; k < kKeys; ++k)
        for (int v = 0; v < kValues; ++v)
            ASSERT_EQ(kSize, Read(u"Tx\\Many\\K" + Number(k), (u"v" + Number(v)).c_str()).size());
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    EXPECT_LE(registry::CarriedBytes(), registry::kMaxCarriedBytes);
    // Forgotten: the next transaction reads the value again (the walk to it included).
    const uint64_t bare = [] {
        const uint64_t before = registry::StatementsRun();
        registry::BeginReadTransaction();
        registry::CommitTransaction();
        return registry::StatementsRun() - before;
    }();
    // K0\v0 was the first value read; more than one statement over bare shows it was read from the
    // file again.
    EXPECT_GT(StatementsToRead(u"Tx\\Many\\K0", u"v0"), bare + 1);
}

TEST_F(RegistryCarriedTest, TheIdleConnectionsOfAHiveCarryNoMoreThanThePoolsBound) {
    // Each connection within its own bound, together well past the pool's.
    constexpr int kThreads = 10, kValues = 40;
    constexpr size_t kSize = 4000;
    // 40 × 4000 = 160000 bytes per thread, kept under two thirds of a connection's bound so each
    // connection could carry its own.
    static_assert(kValues * kSize < registry::kMaxCarriedBytes * 2 / 3);
    // Ten threads give 1600000 bytes, more than one and a half times the pool's bound, so the pool
    // must drop some.
    static_assert(kThreads * kValues * kSize > registry::kMaxPoolCarriedBytes * 3 / 2);
    for (int t = 0; t < kThreads; ++t) Fill(u"Tx\\Pool\\T" + Number(t), kValues, kSize);
    registry::CheckpointAndCloseHives();
    // Every thread holds its connection until all have read, so that each reads on one of its own.
    std::mutex mutex;
    std::condition_variable changed;
    int read = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ASSERT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
            for (int v = 0; v < kValues; ++v)
                EXPECT_EQ(kSize, Read(u"Tx\\Pool\\T" + Number(t), (u"v" + Number(v)).c_str()).size());
            std::unique_lock<std::mutex> lock(mutex);
            // Each thread counts itself and wakes the waiters; the predicate keeps every thread
            // waiting until all ten have read.
            ++read;
            changed.notify_all();
            changed.wait(lock, [&] { return read == kThreads; });
            // The lock is released before the commit, so the commits do not run under the mutex.
            lock.unlock();
            EXPECT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Something must be carried, so the bound is met by dropping some, not by keeping nothing.
    EXPECT_GT(registry::CarriedBytes(), 0u) << "what fits is carried";
    EXPECT_LE(registry::CarriedBytes(), registry::kMaxPoolCarriedBytes);
}

TEST_F(RegistryTransactionTest, AProcessKilledInsideATransactionLeavesTheHiveAsBefore) {
    std::u16string before = Dump(HKEY_LOCAL_MACHINE, u"Tx");
    ProbeRun run = StartProbe(folder_.Path(), {"hold", "Tx\\Crash", "a", "half"});
    // Waiting for the probe's "held" line makes the kill land while the probe is inside its
    // transaction.
    ASSERT_EQ("held", ReadLine(run.out));
    kill(run.pid, SIGKILL);
    // Finish answers minus the signal, so -SIGKILL confirms the probe was killed and did not exit
    // on its own.
    EXPECT_EQ(-SIGKILL, Finish(run));
    EXPECT_EQ(before, Dump(HKEY_LOCAL_MACHINE, u"Tx"));
    // Its write lock died with it.
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"after"));
    EXPECT_EQ("after", ReadInOtherProcess(folder_.Path(), "Tx", "a"));
}

TEST_F(RegistryTransactionTest, AnInnerRollbackDoomsTheOuterCommit) {
    std::u16string before = Dump(HKEY_LOCAL_MACHINE, u"Tx");
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"outer"));
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"b", u"inner"));
    // The inner rollback answers success and the transaction stays open, as InTransaction
    // confirms.
    EXPECT_EQ(ERROR_SUCCESS, registry::RollbackTransaction());
    EXPECT_TRUE(registry::InTransaction());
    // The outermost commit rolls everything back, the outer write to "a" included.
    EXPECT_EQ(ERROR_TRANSACTION_ALREADY_ABORTED, registry::CommitTransaction());
    EXPECT_EQ(before, Dump(HKEY_LOCAL_MACHINE, u"Tx"));

    // Inner commits only count; the outer one keeps both.
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    // The second begin only raises the nesting count; the inner commit below keeps nothing by
    // itself.
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"b", u"inner"));
    EXPECT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"outer"));
    EXPECT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    EXPECT_EQ(u"outer", GetText(u"Tx", u"a"));
    EXPECT_EQ(u"inner", GetText(u"Tx", u"b"));

    // With every begin matched, both commit and rollback answer that no transaction is active.
    EXPECT_EQ(ERROR_TRANSACTION_NOT_ACTIVE, registry::CommitTransaction());
    EXPECT_EQ(ERROR_TRANSACTION_NOT_ACTIVE, registry::RollbackTransaction());
}

TEST_F(RegistryTransactionTest, AFailedCallInsideATransactionChangesNothingAndTheTransactionGoesOn) {
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"2"));
    registry::FailNthWrite(2);  // the create of the key passes, the value write fails
    // ERROR_CANTWRITE is the answer the armed write failure produces.
    EXPECT_EQ(ERROR_CANTWRITE, SetText(u"Tx", u"b", u"lost"));
    // Tx still has the sub-key Old, and the test expects deleting it to answer
    // ERROR_ACCESS_DENIED: a second failed call inside the same transaction.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Tx"));
    // A write after two failed calls still succeeds, showing the failures did not end the
    // transaction.
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"c", u"3"));
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    EXPECT_EQ(u"2", GetText(u"Tx", u"a"));
    EXPECT_EQ(u"<missing>", GetText(u"Tx", u"b"));
    EXPECT_EQ(u"3", GetText(u"Tx", u"c"));
    // The refused delete must have left Tx\Old and its value in place.
    EXPECT_EQ(u"old", GetText(u"Tx\\Old", u"keep"));
}

// SQLite may roll a transaction back on its own (a full disk, an I/O error). The calls after that must not
// be kept one by one outside it, and the commit must say that the work is lost.
TEST_F(RegistryTransactionTest, ATransactionLostUnderneathKeepsNothingMore) {
    std::u16string before = Dump(HKEY_LOCAL_MACHINE, u"Tx");
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    ASSERT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"2"));
    LONG err = ERROR_SUCCESS;
    // Reaches the connection this thread's transaction holds on the local hive and runs ROLLBACK
    // on it directly, as the database would on its own.
    std::shared_ptr<registry::Hive> hive = registry::Hive::Get(registry::LocalHivePath(), &err);
    ASSERT_NE(hive, nullptr);
    registry::HiveDb* joined = registry::TransactionConnection(*hive, &err);
    ASSERT_NE(joined, nullptr);
    ASSERT_EQ(ERROR_SUCCESS, joined->Exec("ROLLBACK"));

    // A write after the loss must fail, not be kept on its own outside the transaction.
    EXPECT_EQ(ERROR_TRANSACTION_ALREADY_ABORTED, SetText(u"Tx", u"b", u"after the loss"));
    // Only failure is required here, with no particular error code.
    EXPECT_NE(ERROR_SUCCESS, registry::CommitTransaction());
    // The failed commit still ends the transaction.
    EXPECT_FALSE(registry::InTransaction());
    EXPECT_EQ(before, Dump(HKEY_LOCAL_MACHINE, u"Tx"));
}

// A key id is never given twice: a handle on a key that a rollback undid must not land on a key made
// afterwards, by this thread, another thread or another process, also when the database dropped the
// transaction by itself.
TEST_F(RegistryTransactionTest, AHandleOnAKeyARollbackUndidAnswersKeyDeletedAfterAnotherKeyIsMade) {
    const std::string folder = folder_.Path();
    struct Case {
        const char* name;
        bool lostUnderneath;
        std::function<LONG(const char16_t* path)> makeKey;
    };
    const Case cases[] = {
        {"this thread", false, [](const char16_t* path) { return SetText(path, u"other", u"x"); }},
        {"another thread", false,
         [](const char16_t* path) {
             LONG err = ERROR_INVALID_FUNCTION;
             std::thread([&] { err = SetText(path, u"other", u"x"); }).join();
             return err;
         }},
        {"another process", false,
         [&folder](const char16_t* path) {
             const std::string narrow(path, path + std::char_traits<char16_t>::length(path));
             return Finish(StartProbe(folder, {"set", narrow, "other", "x"})) == 0
                        ? static_cast<LONG>(ERROR_SUCCESS)
                        : static_cast<LONG>(ERROR_INVALID_FUNCTION);
         }},
        {"lost underneath, this thread", true,
         [](const char16_t* path) { return SetText(path, u"other", u"x"); }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // round 0 uses Tx\Undone0 and Tx\Next0, round 1 Tx\Undone1 and Tx\Next1, so the cases use
        // distinct keys.
        const std::u16string undonePath = u"Tx\\Undone" + std::u16string(1, static_cast<char16_t>(u'0' + round));
        const std::u16string nextPath = u"Tx\\Next" + std::u16string(1, static_cast<char16_t>(u'0' + round));
        ++round;
        ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
        HKEY undone = nullptr;
        // The handle stays open across the rollback and is used after another key has been made.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, undonePath.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &undone, nullptr));
        if (c.lostUnderneath) {
            LONG err = ERROR_SUCCESS;
            std::shared_ptr<registry::Hive> hive = registry::Hive::Get(registry::LocalHivePath(), &err);
            ASSERT_NE(hive, nullptr);
            registry::HiveDb* joined = registry::TransactionConnection(*hive, &err);
            ASSERT_NE(joined, nullptr);
            ASSERT_EQ(ERROR_SUCCESS, joined->Exec("ROLLBACK"));
        }
        // The rollback must answer success even when the database had already dropped the
        // transaction.
        ASSERT_EQ(ERROR_SUCCESS, registry::RollbackTransaction());

        // Makes a new key after the rollback, which must not take the id the undone key had.
        ASSERT_EQ(ERROR_SUCCESS, c.makeKey(nextPath.c_str()));
        DWORD values = 0;
        // A query through the stale handle must report the key deleted rather than read the new
        // key.
        EXPECT_EQ(ERROR_KEY_DELETED, RegQueryInfoKeyW(undone, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, &values, nullptr, nullptr, nullptr, nullptr));
        const DWORD data = 7;
        // A write through the stale handle must fail the same way, and the check below shows it
        // landed nowhere.
        EXPECT_EQ(ERROR_KEY_DELETED,
                  RegSetValueExW(undone, u"stray", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4));
        RegCloseKey(undone);
        EXPECT_EQ(u"<missing>", GetText(nextPath.c_str(), u"stray"));
        EXPECT_EQ(u"<no key>", GetText(undonePath.c_str(), u"other"));
    }
}

TEST_F(RegistryTransactionTest, AThreadThatEndsInsideATransactionLosesIt) {
    std::thread([] {
        // The thread ends without commit or rollback, so its transaction is lost with it.
        registry::BeginTransaction();
        SetText(u"Tx", u"a", u"abandoned");
    }).join();
    EXPECT_EQ(u"1", GetText(u"Tx", u"a"));
    // The write succeeding shows the abandoned transaction left no write lock held.
    EXPECT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"a", u"next"));
}

TEST_F(RegistryTransactionTest, ConcurrentTransactionsLoseNoUpdate) {
    constexpr int kThreads = 4, kRounds = 15;
    ASSERT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"count", u"0"));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                // The first call of each write transaction takes the hive's write lock, so the
                // read-increment-write of one thread never interleaves with another's.
                ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
                std::u16string n = GetText(u"Tx", u"count");
                // The text is narrowed unit by unit into a decimal number for std::stoi.
                int v = std::stoi(std::string(n.begin(), n.end())) + 1;
                std::string s = std::to_string(v);
                ASSERT_EQ(ERROR_SUCCESS, SetText(u"Tx", u"count", std::u16string(s.begin(), s.end())));
                ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::string expected = std::to_string(kThreads * kRounds);
    // 4 threads × 15 rounds: the final count must be 60, one increment for each committed
    // transaction.
    EXPECT_EQ(std::u16string(expected.begin(), expected.end()), GetText(u"Tx", u"count"));
}

TEST_F(RegistryTransactionTest, CallsFromManyThreadsAllLand) {
    constexpr int kThreads = 4, kValues = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread writes its own key, Many\T0 to Many\T3, with no transaction.
            std::u16string path = u"Many\\T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
            for (int i = 0; i < kValues; ++i) {
                std::string name = std::to_string(i);
                ASSERT_EQ(ERROR_SUCCESS,
                          SetText(path.c_str(), std::u16string(name.begin(), name.end()).c_str(), u"x"));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    HKEY many = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Many", 0, KEY_READ, &many));
    DWORD keys = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(many, nullptr, nullptr, nullptr, &keys, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr));
    // Exactly four sub-keys must exist under Many, one for each thread.
    EXPECT_EQ(DWORD{kThreads}, keys);
    for (int t = 0; t < kThreads; ++t) {
        const std::u16string name{u'T', static_cast<char16_t>(u'0' + t)};
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(many, name.c_str(), 0, KEY_READ, &key));
        DWORD values = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  &values, nullptr, nullptr, nullptr, nullptr));
        // Each thread's key must hold all 40 values it wrote.
        EXPECT_EQ(DWORD{kValues}, values);
        RegCloseKey(key);
    }
    RegCloseKey(many);
}

}  // namespace
