#include "core/winsock_startup.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/winsock/winsock.h"

namespace {

TEST(TWinsockTest, OnlyTheFirstStartupAndTheLastCleanupCallWinsock) {
    unsigned startups = winsock::StartupCalls(), cleanups = winsock::CleanupCalls();
    EXPECT_TRUE(TWinsock::Startup());
    EXPECT_TRUE(TWinsock::Startup());
    EXPECT_EQ(startups + 1, winsock::StartupCalls());
    EXPECT_TRUE(TWinsock::Cleanup());
    EXPECT_EQ(cleanups, winsock::CleanupCalls());
    EXPECT_TRUE(TWinsock::Cleanup());
    EXPECT_EQ(cleanups + 1, winsock::CleanupCalls());

    // No reference left: nothing to give back, and Winsock is not called.
    EXPECT_TRUE(TWinsock::Cleanup());
    EXPECT_EQ(cleanups + 1, winsock::CleanupCalls());
    EXPECT_EQ(SOCKET_ERROR, WSACleanup());  // the stand-in's own count is back to 0 too
}

TEST(TWinsockTest, FailuresAreReportedAndTheCountStillBalances) {
    winsock::FailNextStartup(WSASYSNOTREADY);
    EXPECT_FALSE(TWinsock::Startup());
    EXPECT_TRUE(TWinsock::Startup());  // the count is 1 after the failed start-up
    EXPECT_TRUE(TWinsock::Cleanup());
    EXPECT_FALSE(TWinsock::Cleanup());  // WSACleanup fails: Winsock never started

    ASSERT_TRUE(TWinsock::Startup());
    winsock::FailNextCleanup(WSANOTINITIALISED);
    EXPECT_FALSE(TWinsock::Cleanup());
    // The failed clean-up still dropped the reference; the stand-in still counts its start-up.
    EXPECT_TRUE(TWinsock::Cleanup());
    EXPECT_EQ(0, WSACleanup());
    EXPECT_EQ(SOCKET_ERROR, WSACleanup());
}

TEST(TWinsockTest, ThreadsBalanceTheCount) {
    unsigned startups = winsock::StartupCalls();
    ASSERT_TRUE(TWinsock::Startup());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                TWinsock::Startup();
                TWinsock::Cleanup();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(startups + 1, winsock::StartupCalls());
    EXPECT_TRUE(TWinsock::Cleanup());
    EXPECT_EQ(SOCKET_ERROR, WSACleanup());
}

}  // namespace
