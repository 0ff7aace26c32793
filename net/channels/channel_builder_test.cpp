/*
 * Exercises TChannelBuilder against fakes. A fake OS version picks the socket class, and a fake
 * host table with SetHostForTesting supplies the name look-ups and the local host. Real sockets
 * test the bind probes. Tests check the kind and variant mapping, the socket choice by platform,
 * the upward port search, the UDP port probe, dotted versus looked-up addresses, and host names
 * cut to capacity.
 */
#include "net/channels/channel_builder.h"

#include <gtest/gtest.h>

#include "net/channels/blocking_socket.h"
#include "net/channels/overlapped_socket.h"
#include "net/channels/stream_channel_connect.h"
#include "net/channels/stream_channel_connect_on_use.h"
#include "net/channels/stream_channel_listen.h"
#include "platform/base/code_page.h"
#include "platform/kernel/os_version.h"
#include "platform/winsock/host_lookup.h"
#include "platform/winsock/winsock_test_support.h"

namespace {

TEST(ChannelBuilderTest, KindOneMakesTheFourStreamVariantsAndNothingElseIsAChannelHere) {
    // Kinds 2 and 7 have no row, and variant 4 is past the four stream variants.
    EXPECT_EQ(nullptr, TChannelBuilder::CreateChannel(0, 2, nullptr, 1));
    EXPECT_EQ(nullptr, TChannelBuilder::CreateChannel(0, 7, nullptr, 1));
    EXPECT_EQ(nullptr, TChannelBuilder::CreateChannel(4, 1, nullptr, 1));

    auto v0 = TChannelBuilder::CreateChannel(0, 1, nullptr, 1);
    auto v1 = TChannelBuilder::CreateChannel(1, 1, nullptr, 1);
    auto v2 = TChannelBuilder::CreateChannel(2, 1, nullptr, 1);
    auto v3 = TChannelBuilder::CreateChannel(3, 1, nullptr, 1);
    EXPECT_NE(nullptr, dynamic_cast<TStreamChannelConnectOnUse*>(v0.get()));
    EXPECT_NE(nullptr, dynamic_cast<TStreamChannelListen*>(v1.get()));
    EXPECT_NE(nullptr, dynamic_cast<TStreamChannelConnect*>(v2.get()));
    ASSERT_NE(nullptr, v3);
    // typeid is compared exactly, because the derived stream classes would also pass a
    // dynamic_cast to TStreamChannel.
    EXPECT_EQ(typeid(TStreamChannel), typeid(*v3));
    EXPECT_FALSE(v3->IsOpen());
    // A fresh channel is closed, and Open with all-zero arguments is expected to fail for this
    // variant.
    EXPECT_FALSE(v3->Open(0, 0, 0, 0, 0));

    EXPECT_FALSE(TChannelBuilder::DestroyChannel(nullptr));
    // release() hands the pointer over, so only DestroyChannel deletes it and the unique_ptr does
    // not delete it a second time.
    EXPECT_TRUE(TChannelBuilder::DestroyChannel(v3.release()));
}

TEST(ChannelBuilderTest, TheSocketIsOverlappedOnTheNtFamilyOnly) {
    struct Case {
        DWORD platform;
        DWORD major;
        bool overlapped;
    };
    const Case cases[] = {{VER_PLATFORM_WIN32_NT, 5, true},
                          {VER_PLATFORM_WIN32_NT, 6, true},
                          {VER_PLATFORM_WIN32_WINDOWS, 4, false}};
    for (const Case& c : cases) {
        // Folds platform and major version into one number, to tell the cases apart in failure
        // output.
        SCOPED_TRACE(c.platform * 10 + c.major);
        // Scoped to one case, so each CreateChannel sees its own platform.
        test_os::FakeOsVersion version(c.platform, c.major, 0);
        auto channel = TChannelBuilder::CreateChannel(2, 1, nullptr, 1);
        TSocket& socket = static_cast<TStreamChannel&>(*channel).GetSocketObject();
        EXPECT_EQ(c.overlapped, dynamic_cast<TOverlappedSocket*>(&socket) != nullptr);
        // With async 1, receive-async follows the overlapped socket.
        EXPECT_EQ(c.overlapped, channel->IsReceiveAsync() != FALSE);
    }
    // Runs after the fakes are gone. Async 0 must give no receive-async on whatever platform runs
    // the test.
    auto unasync = TChannelBuilder::CreateChannel(2, 1, nullptr, 0);
    EXPECT_FALSE(unasync->IsReceiveAsync());
}

TEST(ChannelBuilderTest, FindFreePortSearchesUpwardsFrom1024ForTheSocketType) {
    // 77 is a marker, so the next check shows the unknown kind 5 overwriting it with 0.
    DWORD port = 77;
    EXPECT_FALSE(TChannelBuilder::FindFreePort(5, &port));
    EXPECT_EQ(0u, port);

    winsock::testing::WinsockSession session;
    // Hold 1024 (unless somebody else does already): the search must go past it.
    SOCKET holder = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(1024);
    // The bind result is ignored. If something else already holds 1024, the search must still go
    // past it.
    winsock::bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof(any));
    ASSERT_TRUE(TChannelBuilder::FindFreePort(1, &port));
    EXPECT_GT(port, 1024u);
    EXPECT_LE(port, 65000u);
    winsock::closesocket(holder);

    // The UDP search is not blocked by a TCP holder and may answer 1024 itself.
    ASSERT_TRUE(TChannelBuilder::FindFreePort(0, &port));
    EXPECT_GE(port, 1024u);
}

TEST(ChannelBuilderTest, IsUdpPortFreeTellsWhetherTheBindWouldSucceed) {
    winsock::testing::WinsockSession session;
    SOCKET taken = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the system pick a port, which getsockname then reads back.
    sockaddr_in a = winsock::testing::LoopbackAddress(0);
    ASSERT_EQ(0, winsock::bind(taken, winsock::testing::AsSockaddr(a), sizeof(a)));
    int length = sizeof(a);
    winsock::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length);
    const WORD port = ntohs(a.sin_port);
    EXPECT_FALSE(TChannelBuilder::IsUdpPortFree(port));
    winsock::closesocket(taken);
    EXPECT_TRUE(TChannelBuilder::IsUdpPortFree(port));
}

TEST(ChannelBuilderTest, ResolveAddressTakesDottedTextsAndLooksUpTheRest) {
    // "Directory" resolving to the "directory" row means the fake look-up is expected to ignore
    // case.
    winsock::testing::FakeHostTable table{{
        {"directory", {{127, 0, 0, 2}}},
        // Dotted texts that inet_addr cannot tell from a failure go to the look-up.
        {"0.0.0.0", {{127, 0, 0, 6}}},
        {"255.255.255.255", {{127, 0, 0, 5}}},
    }};
    winsock::SetHostForTesting("station", {{10, 0, 0, 7}});
    struct Case {
        const WCHAR* text;
        BOOL ok;
        DWORD address;
    };
    const Case cases[] = {
        {u"127.0.0.1", TRUE, 0x7F000001}, {u"Directory", TRUE, 0x7F000002},
        {u"0.0.0.0", TRUE, 0x7F000006},   {u"255.255.255.255", TRUE, 0x7F000005},
        {u"nowhere", FALSE, 0},           {nullptr, TRUE, 0x0A000007},  // the local host
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? text::Utf16ToUtf8(c.text) : "null");
        // Reset each case, so the FALSE case shows that nothing was written.
        DWORD address = 0;
        EXPECT_EQ(c.ok, TChannelBuilder::ResolveAddress(c.text, &address));
        EXPECT_EQ(c.address, address);
    }
    winsock::ResetHostForTesting();
}

TEST(ChannelBuilderTest, HostNamesAreAlwaysTerminatedInsideTheBuffer) {
    winsock::testing::FakeHostTable table{{{"directory", {{127, 0, 0, 2}}}}};
    winsock::SetHostForTesting("station", {});
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Capacity 4 gives "sta" with the terminator at index 3, and index 4 keeps its '#'.
    EXPECT_TRUE(TChannelBuilder::GetLocalHostName(buffer, 4));
    EXPECT_EQ(std::u16string(u"sta"), std::u16string(buffer));
    EXPECT_EQ(u'#', buffer[4]);
    EXPECT_TRUE(TChannelBuilder::GetLocalHostName(buffer, 8));
    EXPECT_EQ(std::u16string(u"station"), std::u16string(buffer));
    // Capacity 0 writes nothing but still answers TRUE.
    EXPECT_TRUE(TChannelBuilder::GetLocalHostName(buffer, 0));  // nothing to write into

    // Capacity 5 keeps 4 characters of "directory": "dire".
    EXPECT_TRUE(TChannelBuilder::GetHostNameByAddress(0x7F000002, buffer, 5));
    EXPECT_EQ(std::u16string(u"dire"), std::u16string(buffer));
    EXPECT_FALSE(TChannelBuilder::GetHostNameByAddress(0x7F000009, buffer, 5));

    // With no local name, the buffer must come back empty rather than stale.
    winsock::SetHostForTesting(std::nullopt, {});
    EXPECT_TRUE(TChannelBuilder::GetLocalHostName(buffer, 8));
    EXPECT_EQ(u'\0', buffer[0]);
    winsock::ResetHostForTesting();
}

}  // namespace
