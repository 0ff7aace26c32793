// What the replicator tells of fetches that fail: the first of a run at once with the entity, the cause and
// how many wait, then a line a minute at most, and the return once one succeeds.
#include "failover/fetch_failure_log.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(Text(log.Fetched(299, now + 1000)),
              "Replicator: fetches from the directory succeed again after 301 failed tries in 61 s; fetches "
              "waiting: 299\r\n");
    EXPECT_EQ(Text(log.Fetched(298, now + 2000)), "(none)") << "told once";
    // A new run is told at once again.
    EXPECT_EQ(Text(log.Failed(kEntity, Cause::kNotStored, 0, now + 3000)),
              "Replicator: entity {5EED0001-0000-0000-0000-000000000000} could not be fetched from the "
              "directory: the directory does not hold it; it is no longer fetched; fetches waiting: 0\r\n");
}

TEST(FetchFailureLog, TheMinuteIsTheConnectionLogsOne) {
    const failover_testing::ShortOutageMinute minute(1000);
    TFetchFailureLog log;
    EXPECT_NE(Text(log.Failed(kEntity, Cause::kBadAnswer, 1, 0)), "(none)");
    EXPECT_EQ(Text(log.Failed(kEntity, Cause::kBadAnswer, 1, 999)), "(none)");
    EXPECT_NE(Text(log.Failed(kEntity, Cause::kBadAnswer, 1, 1000)), "(none)");
}

}  // namespace
