// The calling thread's priority through the pseudo handle: lowering always works and reads back; raising
// works or is refused with ERROR_ACCESS_DENIED, the thread keeping its priority; other handles and
// priorities are refused.
#include "platform/kernel/thread_priority.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/win_error.h"
#include "platform/kernel/last_error.h"

namespace {

// Each case runs on a thread of its own, so the test thread keeps its priority. The cases start from
// the normal priority; a test run under nice skips them.
template <class Body>
void OnOwnThread(Body body) {
    if (GetThreadPriority(GetCurrentThread()) != THREAD_PRIORITY_NORMAL)
        GTEST_SKIP() << "the test runs niced";
    std::thread(body).join();
}

TEST(ThreadPriority, LoweringTheCallingThreadReadsBack) {
    OnOwnThread([] {
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_IDLE);
    });
}

TEST(ThreadPriority, RaisingWorksOrIsRefusedWithoutChange) {
    OnOwnThread([] {
        if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL)) {
            EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
        }
    });
}

TEST(ThreadPriority, OtherHandlesAndPrioritiesAreRefused) {
    OnOwnThread([] {
        EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_BELOW_NORMAL));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
        for (int priority : {3, -3, 7, 16}) {
            EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), priority)) << priority;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    });
}

}  // namespace
