// The wait a slow reader is given: the idle bound past the tick by which what it took would be read at the
// pace credited, drained as time goes, capped; a reader at the promised pace is due again only well after
// its buffer would be empty.
#include "tools/directory/reader_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr DWORD kIdleMs = 15000;
constexpr uint64_t kCredit = TReaderPace::kCreditedBytesPerSecond;

TEST(ReaderPace, TheWaitGrowsWithWhatWasTakenAndDrainsAtThePaceCredited) {
    static_assert(2 * TReaderPace::kCreditedBytesPerSecond <= TReaderPace::kPromisedBytesPerSecond,
                  "a reader at the promised pace keeps a margin");
    struct Step {
        uint64_t acknowledged;
        ULONGLONG at;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        ULONGLONG since;
        ULONGLONG dueBy;
    };
    constexpr ULONGLONG kCapped = kIdleMs + TReaderPace::kMostBacklogWaitMs;
    const Case cases[] = {
        {"nothing seen: the idle bound from the sending", {}, 500, 500 + kIdleMs},
        {"a little taken", {{4096, 1000}}, 0, 1000 + 2000 + kIdleMs},
        {"the wait began before what was taken was read", {{4096, 1000}}, 2000, 1000 + 2000 + kIdleMs},
        {"the wait began once what was taken was read", {{4096, 1000}}, 9000, 9000 + kIdleMs},
        // 40 KiB at the start, then 4 KiB twenty seconds later: the 40 KiB would all be read by then.
        {"drained before more came", {{40960, 0}, {45056, 20000}}, 0, 20000 + 2000 + kIdleMs},
        // 400 KiB at once, then 4 KiB after 100 s: 200 KiB may still wait, 4 KiB more with it.
        {"a large buffer half read", {{409600, 0}, {413696, 100000}}, 0, 100000 + 102000 + kIdleMs},
        {"a count that stands still is no progress", {{8192, 1000}, {8192, 5000}}, 0, 1000 + 4000 + kIdleMs},
        {"a fast start is capped", {{1ull << 30, 2000}}, 0, 2000 + kCapped},
        {"a count beyond any use", {{~0ull, 2000}}, 0, 2000 + kCapped},
        {"the cap holds whenever the wait began", {{1ull << 30, 2000}}, 60000, 2000 + kCapped},
        {"a count that went back grew by nothing", {{8192, 0}, {4096, 1000}}, 0, 1000 + 3000 + kIdleMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TReaderPace pace(kIdleMs);
        for (const Step& step : c.steps) pace.Seen(step.acknowledged, step.at);
        EXPECT_EQ(c.dueBy, pace.DueBy(c.since));
    }
}

// A reader at half the promised pace behind a buffer that announces room only once it is empty: it takes a
// buffer's worth each time it has read it all, and is never due before it does.
TEST(ReaderPace, AReaderAtHalfThePromisedPaceIsNeverDueWhateverItsBuffer) {
    for (const uint64_t buffer : {uint64_t{96} << 10, uint64_t{512} << 10, uint64_t{1} << 20}) {
        SCOPED_TRACE(buffer);
        TReaderPace pace(kIdleMs);
        uint64_t acknowledged = 0;
        ULONGLONG now = 0;
        for (int refill = 0; refill < 5; ++refill) {
            acknowledged += buffer;
            pace.Seen(acknowledged, now);
            const ULONGLONG readIn = buffer * 1000 / kCredit;
            EXPECT_GE(pace.DueBy(now), now + readIn + kIdleMs);
            now += readIn;
        }
    }
}

}  // namespace
