/*
 * Tests TWinsock's reference count against the winsock layer, which counts WSAStartup and
 * WSACleanup calls and can fail the next one. Only the first Startup and the last Cleanup reach
 * that layer, failures still leave the count balanced, and each object or copy holds one
 * reference. MapError covers both listed and unlisted numbers, and concurrent threads leave the
 * count balanced.
 */
#include "core/winsock_startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/winsock/winsock.h"

namespace {

TEST(TWinsockTest, OnlyTheFirstStartupAndTheLastCleanupCallWinsock) {
    // The counters are read first because earlier tests in the process may have moved them, so
    // each check compares a difference.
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
    // A direct WSACleanup that reports SOCKET_ERROR shows that no start-up of the layer was left
    // open.
    EXPECT_EQ(SOCKET_ERROR, WSACleanup());  // the stand-in's own count is back to 0 too
}

TEST(TWinsockTest, FailuresAreReportedAndTheCountStillBalances) {
    winsock::FailNextStartup(WSASYSNOTREADY);
    EXPECT_FALSE(TWinsock::Startup());
    // The failed start-up left the count at 1, so this Startup takes a second reference and makes
    // no call.
    EXPECT_TRUE(TWinsock::Startup());  // the count is 1 after the failed start-up
    EXPECT_TRUE(TWinsock::Cleanup());
    // This is the last reference, so WSACleanup is called, and it fails because the start-up never
    // succeeded.
    EXPECT_FALSE(TWinsock::Cleanup());  // WSACleanup fails: Winsock never started

    ASSERT_TRUE(TWinsock::Startup());
    winsock::FailNextCleanup(WSANOTINITIALISED);
    EXPECT_FALSE(TWinsock::Cleanup());
    // The failed clean-up still dropped the reference; the stand-in still counts its start-up.
    EXPECT_TRUE(TWinsock::Cleanup());
    // The forced failure left one real start-up in the layer, so exactly one direct WSACleanup
    // succeeds.
    EXPECT_EQ(0, WSACleanup());
    EXPECT_EQ(SOCKET_ERROR, WSACleanup());
}

TEST(TWinsockTest, EachObjectHoldsOneReferenceForItsLifetime) {
    const unsigned startups = winsock::StartupCalls(), cleanups = winsock::CleanupCalls();
    {
        auto first = std::make_unique<TWinsock>();
        EXPECT_EQ(startups + 1, winsock::StartupCalls());
        // The version comes from the WSADATA filled by the first start-up.
        EXPECT_EQ(MAKEWORD(2, 2), TWinsock::GetVersion());
        // The copy constructor delegates to the default one, so the copy takes its own reference
        // and releasing first does not bring the count to zero.
        TWinsock copy(*first);
        first.reset();
        EXPECT_EQ(cleanups, winsock::CleanupCalls());  // the copy still holds one
    }
    EXPECT_EQ(startups + 1, winsock::StartupCalls());
    EXPECT_EQ(cleanups + 1, winsock::CleanupCalls());
}

TEST(TWinsockTest, MapErrorTurnsEveryNumberIntoATransportCode) {
    struct Case {
        INT error;
        TNetErrorCode code;
    };
    // Numbers with no row of their own, such as -1 and 10093, fall through the table to
    // NetFailure.
    const Case cases[] = {
        {0, NetSuccess},
        {995, NetAborted},
        {997, NetFailure},    // pending is not an outcome
        {10013, NetFailure},  // access denied has no code of its own
        {10039, NetFailure},
        {10056, NetFailure},
        {10060, NetTimedOut},
        {10048, NetAddressInUse},
        {10049, NetAddressNotAvailable},
        {10038, NetNotSocket},
        {10051, NetNetworkUnreachable},
        {10055, NetNoBuffers},
        {10053, NetConnectionAborted},
        {10054, NetConnectionReset},
        {10061, NetConnectionRefused},
        {1234, NetPortUnreachable},
        {-1, NetFailure},
        {10093, NetFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(c.code, TWinsock::MapError(c.error));
    }
    WSASetLastError(WSAECONNRESET);
    EXPECT_EQ(NetConnectionReset, TWinsock::GetLastError());
}

TEST(TWinsockTest, ThreadsBalanceTheCount) {
    unsigned startups = winsock::StartupCalls();
    // The outer reference keeps the count above zero, so the 800 inner pairs (4 threads × 200)
    // never start or stop Windows Sockets, and the start-up count rises by one only.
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
    // The outer Cleanup was the last one, so a further direct WSACleanup fails.
    EXPECT_EQ(SOCKET_ERROR, WSACleanup());
}

}  // namespace
