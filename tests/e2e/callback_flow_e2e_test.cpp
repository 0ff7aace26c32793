// The backup's own calls to the directory (the GetEntity of a new site, the liveness check) are answered
// whatever the directory's callbacks wait for, what waits between the socket and the store is bounded as a
// whole, and a shut-down is not held back by a burst: an update of new sites followed at once by a burst
// and removals, a run of changes the store is too slow to follow, and a Shutdown in the middle of a burst.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "appconn/flow/callback_budget.h"
#include "failover/replicator.h"
#include "failover/slow_config_database.h"
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tests/e2e/program_memory.h"
#include "tools/directory/directory_seed.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = size_t{1} << 20;

// The backup's store, made slow for the replicator's life.
using SlowStore = replicator_testing::SlowStore;

class CallbackFlow : public DirectoryProgramEndToEnd {
protected:
    bool StoredAs(uint32_t site, const std::string& name) {
        const std::unique_ptr<TEntity> entity = Stored(SeedGuid(site));
        return entity && std::u16string(entity->GetName()) == SiteName(name, site);
    }
    // The host's journal lines that begin with `start`.
    size_t Count(const std::u16string& start) {
        size_t count = 0;
        for (const std::u16string& entry : Host().journal) count += entry.rfind(start, 0) == 0 ? 1 : 0;
        return count;
    }
};

constexpr const char16_t* kOverflowed =
    u"log: Replicator: the directory's changes waiting for the local store";

// Sites the seed holds; the update names new ones.
constexpr uint32_t kSites = 2000;
constexpr uint32_t kNewSites = 600;
constexpr uint32_t kFirstNew = 40001;

TEST_P(CallbackFlow, NewSitesOfAnUpdateAreFetchedWhileABurstAndRemovalsFollowAndAllArriveWithoutAReconnect) {
    StartDirectory({kSites, Group()});
    StartReplicator(0);
    ASSERT_TRUE(WaitUntil([&] { return StoredAs(kSites, "Site"); }, 180s));

    // Each new site is fetched with a GetEntity whose answer comes on the socket behind the burst's
    // callbacks; five of the new sites and five of the burst's are removed at once after it.
    const auto start = Clock::now();
    ASSERT_TRUE(Standin().Sites("update", kFirstNew, kNewSites, "New"));
    ASSERT_TRUE(Standin().Sites("burst", 1, kSites, "B"));
    std::vector<uint32_t> removed;
    for (uint32_t i = 0; i < 5; ++i) removed.insert(removed.end(), {kFirstNew + i, kSites - i});
    for (const uint32_t site : removed) ASSERT_TRUE(Directory().Remove(SeedGuid(site))) << site;
    const auto removedToo = [&](uint32_t site) {
        return std::find(removed.begin(), removed.end(), site) != removed.end();
    };

    // Looked at from the last change sent; the rest once that holds. (A few seconds here; fetches held behind
    // the burst would each wait out their 3 s, far longer than the bound.)
    const bool arrived = WaitUntil(
        [&] {
            for (const uint32_t site : removed)
                if (Stored(SeedGuid(site))) return false;
            return StoredAs(kSites - 5, "B") && StoredAs(kFirstNew + kNewSites - 1, "New");
        },
        120s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << "update, burst and removals applied in " << seconds << " s\n";
    ASSERT_TRUE(arrived) << "not all within 120 s";
    uint32_t wrong = 0;
    for (uint32_t site = 1; site <= kSites; ++site)
        if (!removedToo(site) && !StoredAs(site, "B")) ++wrong;
    for (uint32_t site = kFirstNew; site < kFirstNew + kNewSites; ++site)
        if (!removedToo(site) && !StoredAs(site, "New")) ++wrong;
    EXPECT_EQ(wrong, 0u) << "sites not stored as the directory holds them";
    for (const uint32_t site : removed) EXPECT_FALSE(Stored(SeedGuid(site))) << site;
    EXPECT_EQ(Find(kLost), Host().journal.size()) << "the connection was never lost";
    EXPECT_EQ(Count(kOverflowed), 0u);
}

// Sites changed over and over, with names long enough that a run of them fills the budget.
constexpr uint32_t kRunSites = 1000;
constexpr uint32_t kRounds = 100;  // 100,000 changes
// Each change about 2 KB on the wire.
const std::string kPadding(1000, 'x');
// How long the store takes for each write (on top of its own time).
constexpr DWORD kStoreDelayMs = 2;

std::string RoundName(uint32_t round) {
    return "R" + std::to_string(round) + "-" + kPadding;
}

TEST_P(CallbackFlow, ARunTheStoreIsTooSlowToFollowStaysWithinTheBoundAndEndsInStep) {
    StartDirectory({kRunSites, Group()});
    std::optional<SlowStore> slow(std::in_place, kStoreDelayMs);
    StartReplicator(0);
    slow.reset();  // the replicator's store stays slow
    ASSERT_TRUE(WaitUntil([&] { return StoredAs(kRunSites, "Site"); }, 120s));
    ASSERT_TRUE(CaughtUp());
    const size_t heapBefore = OwnHeapBytes();
    // None under a sanitizer, whose resident set is not the program's own.
    const std::optional<size_t> residentBefore = OwnResidentKib();
    size_t heapMost = heapBefore;
    size_t residentMost = residentBefore.value_or(0);
    const auto sample = [&] {
        heapMost = std::max(heapMost, OwnHeapBytes());
        residentMost = std::max(residentMost, OwnResidentKib().value_or(0));
    };

    const auto start = Clock::now();
    for (uint32_t round = 1; round <= kRounds; ++round) {
        ASSERT_TRUE(Standin().Sites("burst", 1, kRunSites, RoundName(round))) << round;
        sample();
    }
    const std::string last = RoundName(kRounds);
    auto lookedAt = Clock::now();
    const bool inStep = WaitUntil(
        [&] {
            sample();
            // The store is looked at twice a second: each look reads it.
            if (Clock::now() - lookedAt < 500ms) return false;
            lookedAt = Clock::now();
            for (uint32_t site = kRunSites; site >= 1; --site)
                if (!StoredAs(site, last)) return false;
            return true;
        },
        240s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << kRounds * kRunSites << " changes in " << seconds << " s; heap "
              << (heapMost - heapBefore) / kMiB << " MiB more at most, resident "
              << (residentBefore
                      ? std::to_string((residentMost - *residentBefore) >> 10) + " MiB more at most"
                      : std::string("not measured"))
              << "; bound reached " << Count(kOverflowed) << " times, connection lost " << Count(kLost)
              << " times\n";
    ASSERT_TRUE(inStep) << "the store never came in step";
    for (uint32_t site = 1; site <= kRunSites; ++site) EXPECT_TRUE(InStep(SeedGuid(site))) << site;
    // What waited stayed within the budget (the README's figure), with room for what the case itself keeps
    // (the directory's log lines, one per change).
    const size_t bound = TCallbackBudget::kDefaultLimitBytes + 64 * kMiB;
    EXPECT_LT(heapMost - heapBefore, bound);
    if (residentBefore) {
        EXPECT_LT((residentMost - *residentBefore) << 10, bound);
    }
    // The bound was reached, and each time it closed the connection the host got one line.
    EXPECT_GE(Count(kOverflowed), 1u);
    EXPECT_EQ(Count(kOverflowed), Count(kLost));
}

TEST_P(CallbackFlow, ShutdownInTheMiddleOfABurstReturnsWithinFiveSeconds) {
    StartDirectory({1, Group()});
    // Slow enough that the burst alone would take half a minute.
    std::optional<SlowStore> slow(std::in_place, 5);
    IReplicator* replicator = StartReplicator(0);
    slow.reset();  // the replicator's store stays slow
    ASSERT_TRUE(replicator);
    ExpectSynced(1);
    ASSERT_TRUE(Standin().Sites("burst", 1, 5000, "S"));
    ASSERT_TRUE(WaitUntil([&] { return StoredAs(100, "S"); }, 60s));
    const auto start = Clock::now();
    EXPECT_EQ(replicator->Shutdown(), S_OK);
    const auto took = Clock::now() - start;
    std::cout << "Shutdown took " << std::chrono::duration<double>(took).count() << " s\n";
    EXPECT_LT(took, 5s);
    EXPECT_FALSE(StoredAs(5000, "S")) << "the burst was still going on";
    m_replicators.clear();
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Process, CallbackFlow,
                         ::testing::Values(TDirectoryKind{"INetStandin", MakeDirectoryProcess}), KindName);

}  // namespace e2e
