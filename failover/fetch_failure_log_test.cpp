// What the replicator tells of fetches that fail: the first of a run at once with the entity, the cause and
// how many wait, then a line a minute at most, and the run's end once no fetch waits, however the last one
// ended; the next failure begins a run of its own.
#include "failover/fetch_failure_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "failover/connection_outage_log.h"
#include "platform/base/code_page.h"

namespace {

using Cause = TFetchFailureLog::Cause;

constexpr GUID kEntity = {0x5EED0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

std::string Text(const std::optional<TStringEx>& line) {
    return line ? text::Utf16ToUtf8(static_cast<const WCHAR*>(*line)) : "(none)";
}

TEST(FetchFailureLog, TellsARunOfFailuresOnceThenOnceAMinuteAndItsEnd) {
    TFetchFailureLog log;
    uint64_t now = 1000000;
    EXPECT_EQ(Text(log.Fetched(3, now)), "(none)") << "nothing failed";
    std::vector<std::string> lines;
    // 300 fetches answered badly, one every 200 ms, then one not answered.
    for (int i = 0; i < 300; ++i, now += 200)
        if (auto line = log.Failed(kEntity, Cause::kBadAnswer, 300, now)) lines.push_back(Text(line));
    if (auto line = log.Failed(kEntity, Cause::kNotAnswered, 300, now)) lines.push_back(Text(line));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Replicator: entity {5EED0001-0000-0000-0000-000000000000} could not be fetched "
                         "from the directory: the answer is no entity; fetches waiting: 300\r\n",
                         "Replicator: fetches from the directory still failing after 301 tries in 60 s: no "
                         "answer within 8 s (entity {5EED0001-0000-0000-0000-000000000000}); fetches "
                         "waiting: 300\r\n"}));
    EXPECT_EQ(Text(log.Fetched(299, now + 1000)), "(none)") << "fetches still wait";
    EXPECT_EQ(Text(log.Failed(kEntity, Cause::kBadAnswer, 299, now + 1500)), "(none)") << "the same run";
    EXPECT_EQ(Text(log.Fetched(0, now + 2000)),
              "Replicator: fetches from the directory succeed again after 302 failed tries in 62 s\r\n");
    EXPECT_EQ(Text(log.Fetched(0, now + 2500)), "(none)") << "told once";
    // A new run is told at once again.
    EXPECT_EQ(Text(log.Failed(kEntity, Cause::kNotStored, 0, now + 3000)),
              "Replicator: entity {5EED0001-0000-0000-0000-000000000000} could not be fetched from the "
              "directory: the directory does not hold it; it is no longer fetched; fetches waiting: 0\r\n");
}

// Failures, then the last remembered fetch answered "not stored": that end is told at once with the
// entity, and whatever fails next, a moment, a quiet minute or hours later, begins a run of its own.
TEST(FetchFailureLog, ARunEndedByNotStoredIsToldAndTheNextFailureBeginsItsOwn) {
    constexpr GUID kGone = {0x5EED0002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    const std::string first =
        "Replicator: entity {5EED0001-0000-0000-0000-000000000000} could not be fetched from the directory: "
        "no answer within 8 s; fetch waiting: 1\r\n";
    for (const uint64_t later : {uint64_t{1000}, uint64_t{75000}, uint64_t{6 * 3600 * 1000}}) {
        SCOPED_TRACE(later);
        TFetchFailureLog log;
        uint64_t now = 1000000;
        EXPECT_EQ(Text(log.Failed(kEntity, Cause::kNotAnswered, 2, now)),
                  "Replicator: entity {5EED0001-0000-0000-0000-000000000000} could not be fetched from the "
                  "directory: no answer within 8 s; fetches waiting: 2\r\n");
        EXPECT_EQ(Text(log.Fetched(1, now += 10000)), "(none)");
        EXPECT_EQ(
            Text(log.Failed(kGone, Cause::kNotStored, 0, now += 13000)),
            "Replicator: entity {5EED0002-0000-0000-0000-000000000000} could not be fetched from the "
            "directory: the directory does not hold it; it is no longer fetched; no fetch waits after 2 "
            "failed tries in 23 s\r\n")
            << "told within the run's minute";
        EXPECT_FALSE(log.Running());
        EXPECT_EQ(Text(log.Failed(kEntity, Cause::kNotAnswered, 1, now + later)), first);
        EXPECT_EQ(Text(log.Fetched(0, now + later + 10000)),
                  "Replicator: fetches from the directory succeed again after 1 failed try in 10 s\r\n");
    }
}

// However the last waiting fetch ended: a list or a removal that leaves none ends the run too, and a "not
// stored" answer outside a run is told at once and begins none.
TEST(FetchFailureLog, ARunEndsWhenNoFetchWaitsHoweverTheLastEnded) {
    TFetchFailureLog log;
    EXPECT_NE(Text(log.Failed(kEntity, Cause::kBadAnswer, 3, 0)), "(none)");
    EXPECT_EQ(Text(log.Settled(2, 5000)), "(none)") << "fetches still wait";
    EXPECT_EQ(Text(log.Settled(0, 9000)),
              "Replicator: no fetch from the directory waits any more after 1 failed try in 9 s\r\n");
    EXPECT_EQ(Text(log.Settled(0, 9500)), "(none)") << "told once";
    EXPECT_EQ(Text(log.Failed(kEntity, Cause::kNotStored, 4, 10000)),
              "Replicator: entity {5EED0001-0000-0000-0000-000000000000} could not be fetched from the "
              "directory: the directory does not hold it; it is no longer fetched; fetches waiting: 4\r\n");
    EXPECT_FALSE(log.Running());
    EXPECT_EQ(Text(log.Fetched(0, 11000)), "(none)") << "no run was open";
}

// Within a run, each "not stored" answer names its entity at once, as nothing else would: the fetch is
// never tried again. The run goes on: its count a minute after its first line, not after those, and its
// end counts every try.
TEST(FetchFailureLog, ANotStoredAnswerWhileOthersWaitNamesItsEntity) {
    constexpr GUID kGone = {0x5EED0002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    constexpr GUID kAlsoGone = {0x5EED0003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    TFetchFailureLog log;
    uint64_t now = 1000000;
    EXPECT_NE(Text(log.Failed(kEntity, Cause::kNotAnswered, 5, now)), "(none)");
    EXPECT_EQ(Text(log.Failed(kGone, Cause::kNotStored, 4, now += 10000)),
              "Replicator: entity {5EED0002-0000-0000-0000-000000000000} could not be fetched from the "
              "directory: the directory does not hold it; it is no longer fetched; fetches waiting: 4\r\n");
    EXPECT_EQ(Text(log.Failed(kEntity, Cause::kNotAnswered, 4, now += 10000)), "(none)")
        << "within the minute";
    EXPECT_EQ(Text(log.Failed(kAlsoGone, Cause::kNotStored, 3, now += 30000)),
              "Replicator: entity {5EED0003-0000-0000-0000-000000000000} could not be fetched from the "
              "directory: the directory does not hold it; it is no longer fetched; fetches waiting: 3\r\n");
    EXPECT_TRUE(log.Running());
    EXPECT_EQ(
        Text(log.Failed(kEntity, Cause::kNotAnswered, 3, now += 10000)),
        "Replicator: fetches from the directory still failing after 5 tries in 60 s: no answer within 8 "
        "s (entity {5EED0001-0000-0000-0000-000000000000}); fetches waiting: 3\r\n");
    EXPECT_EQ(Text(log.Fetched(0, now += 5000)),
              "Replicator: fetches from the directory succeed again after 5 failed tries in 65 s\r\n");
}

// Every line with a count and a noun reads in the singular for one.
TEST(FetchFailureLog, ACountOfOneReadsInTheSingular) {
    struct Case {
        const char* name;
        std::function<std::optional<TStringEx>(TFetchFailureLog&)> told;  // the last call's line
        const char* end;                                                  // how that line ends
    };
    const Case cases[] = {
        {"one waiting", [](TFetchFailureLog& log) { return log.Failed(kEntity, Cause::kNotAnswered, 1, 0); },
         "fetch waiting: 1\r\n"},
        {"two waiting", [](TFetchFailureLog& log) { return log.Failed(kEntity, Cause::kNotAnswered, 2, 0); },
         "fetches waiting: 2\r\n"},
        {"none waiting", [](TFetchFailureLog& log) { return log.Failed(kEntity, Cause::kNotStored, 0, 0); },
         "fetches waiting: 0\r\n"},
        {"the count with one waiting",
         [](TFetchFailureLog& log) {
             (void)log.Failed(kEntity, Cause::kBadAnswer, 1, 0);
             return log.Failed(kEntity, Cause::kBadAnswer, 1, 60000);
         },
         "Replicator: fetches from the directory still failing after 2 tries in 60 s: the answer is "
         "no entity (entity {5EED0001-0000-0000-0000-000000000000}); fetch waiting: 1\r\n"},
        {"fetched after one try",
         [](TFetchFailureLog& log) {
             (void)log.Failed(kEntity, Cause::kBadAnswer, 1, 0);
             return log.Fetched(0, 1000);
         },
         "Replicator: fetches from the directory succeed again after 1 failed try in 1 s\r\n"},
        {"settled after two tries",
         [](TFetchFailureLog& log) {
             (void)log.Failed(kEntity, Cause::kBadAnswer, 1, 0);
             (void)log.Failed(kEntity, Cause::kBadAnswer, 1, 1000);
             return log.Settled(0, 2000);
         },
         "Replicator: no fetch from the directory waits any more after 2 failed tries in 2 s\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFetchFailureLog log;
        const std::string line = Text(c.told(log));
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), std::strlen(c.end))), c.end);
    }
}

TEST(FetchFailureLog, TheMinuteIsTheConnectionLogsOne) {
    const failover_testing::ShortOutageMinute minute(1000);
    TFetchFailureLog log;
    EXPECT_NE(Text(log.Failed(kEntity, Cause::kBadAnswer, 1, 0)), "(none)");
    EXPECT_EQ(Text(log.Failed(kEntity, Cause::kBadAnswer, 1, 999)), "(none)");
    EXPECT_NE(Text(log.Failed(kEntity, Cause::kBadAnswer, 1, 1000)), "(none)");
}

}  // namespace
