/*
 * Exercises the socket calls over loopback with GoogleTest: closing and handle reuse, waking
 * blocked calls, Winsock error numbers, time-outs, non-blocking answers, descriptor shortage,
 * datagram size and partial sends. The fixture keeps a WinsockSession alive for each test. The
 * shortage tests lower RLIMIT_NOFILE through DescriptorsLeft, and one uses the
 * AfterAnAcceptShortOfDescriptors hook to act between an accept's failed try and its look for a
 * connection. Open descriptors are counted with OpenDescriptorCount to prove that closesocket
 * releases them before it returns.
 */
#include "platform/winsock/socket_api.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/winsock/winsock_test_support.h"

namespace {

using namespace std::chrono_literals;
using winsock::testing::AsSockaddr;
using winsock::testing::LoopbackAddress;

struct SocketApi : ::testing::Test {
    winsock::testing::WinsockSession session;

    // Passes a 4-byte DWORD, the form the time-out options require. The ASSERT inside this void
    // helper ends only the helper, not the calling test.
    static void SetTimeout(SOCKET s, int option, DWORD ms) {
        ASSERT_EQ(0,
                  winsock::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof(ms)));
    }
};

// A plain TEST, so no WinsockSession is held during the call.
TEST(SocketApiWithoutStartup, SocketsCannotBeMadeBeforeWSAStartup) {
    EXPECT_EQ(INVALID_SOCKET, winsock::socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(WSANOTINITIALISED, WSAGetLastError());
}

TEST_F(SocketApi, CloseIsIdempotentAndHandlesAreNeverReused) {
    SOCKET first = winsock::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(INVALID_SOCKET, first);
    EXPECT_EQ(0, winsock::closesocket(first));
    EXPECT_EQ(SOCKET_ERROR, winsock::closesocket(first));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());

    // Made after the close, so the handles would match if closed ones were reused.
    SOCKET second = winsock::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(first, second);
    // The old handle stays dead even though a new socket now exists.
    EXPECT_EQ(SOCKET_ERROR, winsock::send(first, "x", 1, 0));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
    winsock::closesocket(second);
}

TEST_F(SocketApi, ClosingWakesAReceiveAndAnAcceptBlockedInOtherThreads) {
    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    winsock::testing::ConnectLoopbackPair(client, server);
    WORD port = 0;
    SOCKET listener = winsock::testing::ListenOnLoopback(port);

    auto receive = std::async(std::launch::async, [client] {
        char buffer[16];
        const int result = winsock::recv(client, buffer, sizeof(buffer), 0);
        return std::make_pair(result, WSAGetLastError());
    });
    auto accept = std::async(std::launch::async, [listener] {
        const SOCKET result = winsock::accept(listener, nullptr, nullptr);
        return std::make_pair(result, WSAGetLastError());
    });
    // The sleep gives both threads time to enter their waits; only the receive is then checked to
    // be still pending.
    std::this_thread::sleep_for(100ms);  // let both threads block
    ASSERT_EQ(std::future_status::timeout, receive.wait_for(0ms));
    // Counting before and after the close shows the descriptors went inside closesocket, not when
    // the woken receive let go.
    const int open = winsock::testing::OpenDescriptorCount();
    EXPECT_EQ(0, winsock::closesocket(client));
    // The descriptors went before closesocket returned, although the receive held the socket until woken.
    const int closed = winsock::testing::OpenDescriptorCount();
    EXPECT_LT(closed, open);
    const auto received = receive.get();
    // The receive thread's own release closed nothing more.
    EXPECT_EQ(closed, winsock::testing::OpenDescriptorCount());
    EXPECT_EQ(SOCKET_ERROR, received.first);
    EXPECT_EQ(WSAEINTR, received.second);

    EXPECT_EQ(0, winsock::closesocket(listener));
    const auto accepted = accept.get();
    EXPECT_EQ(INVALID_SOCKET, accepted.first);
    EXPECT_EQ(WSAEINTR, accepted.second);
    winsock::closesocket(server);
}

TEST_F(SocketApi, FailuresCarryTheirWinsockNumbers) {
    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    winsock::testing::ConnectLoopbackPair(client, server);
    char buffer[16];

    // No data is ever sent to the client, so after 50 ms the receive fails with WSAETIMEDOUT.
    SetTimeout(client, SO_RCVTIMEO, 50);
    EXPECT_EQ(SOCKET_ERROR, winsock::recv(client, buffer, sizeof(buffer), 0));
    EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());

    // The target does not matter: any connect on a connected socket answers WSAEISCONN.
    sockaddr_in again = LoopbackAddress(1);
    EXPECT_EQ(SOCKET_ERROR, winsock::connect(client, AsSockaddr(again), sizeof(again)));
    EXPECT_EQ(WSAEISCONN, WSAGetLastError());

    // An abortive close by the peer (linger 0) resets the connection.
    const linger abort{1, 0};
    ASSERT_EQ(0, winsock::setsockopt(server, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                                     sizeof(abort)));
    winsock::closesocket(server);
    // The longer time-out lets the reset arrive; without it, the receive could end with
    // WSAETIMEDOUT instead of WSAECONNRESET.
    SetTimeout(client, SO_RCVTIMEO, 2000);
    EXPECT_EQ(SOCKET_ERROR, winsock::recv(client, buffer, sizeof(buffer), 0));
    EXPECT_EQ(WSAECONNRESET, WSAGetLastError());
    winsock::closesocket(client);

    SOCKET refused = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in closed = LoopbackAddress(winsock::testing::ClosedLoopbackPort());
    EXPECT_EQ(SOCKET_ERROR, winsock::connect(refused, AsSockaddr(closed), sizeof(closed)));
    EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
    winsock::closesocket(refused);
}

TEST_F(SocketApi, AnUnansweredConnectEndsAtTheConnectTimeOut) {
    winsock::testing::FullListener full;
    // The 200 ms override keeps the test short, where the default would wait 21 s.
    winsock::testing::FakeConnectTimeout timeout(200);
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = LoopbackAddress(full.port);
    EXPECT_EQ(SOCKET_ERROR, winsock::connect(s, AsSockaddr(a), sizeof(a)));
    EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
    winsock::closesocket(s);
}

TEST_F(SocketApi, NonBlockingCallsAnswerWouldBlockInsteadOfWaiting) {
    WORD port = 0;
    SOCKET listener = winsock::testing::ListenOnLoopback(port);
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    ULONG on = 1;
    // Switched before connecting, so the first connect answers WSAEWOULDBLOCK instead of waiting.
    ASSERT_EQ(0, winsock::ioctlsocket(s, FIONBIO, &on));

    sockaddr_in a = LoopbackAddress(port);
    EXPECT_EQ(SOCKET_ERROR, winsock::connect(s, AsSockaddr(a), sizeof(a)));
    EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
    int error = 0;
    // Polls up to 200 times, 5 ms apart (about one second), accepting WSAEALREADY or
    // WSAEWOULDBLOCK until the connect answers WSAEISCONN.
    for (int i = 0; i < 200; ++i) {
        if (winsock::connect(s, AsSockaddr(a), sizeof(a)) == 0) break;
        error = WSAGetLastError();
        if (error == WSAEISCONN) break;
        ASSERT_TRUE(error == WSAEALREADY || error == WSAEWOULDBLOCK) << error;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(WSAEISCONN, error);
    char buffer[4];
    // Nothing was sent on this connection, so a receive has nothing to return and must not wait.
    EXPECT_EQ(SOCKET_ERROR, winsock::recv(s, buffer, sizeof(buffer), 0));
    EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
    winsock::closesocket(s);
    winsock::closesocket(listener);
}

// Lowers the process's descriptor limit past its lowest free number, so it can open `left` more (the limit
// bounds the numbers, not their count), while it lives.
class DescriptorsLeft {
public:
    // Descriptors must be numbered below the limit. For example, if the lowest free number is 7
    // and left is 1, the limit becomes 8, and only number 7 can still be opened.
    explicit DescriptorsLeft(int left) {
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowest);
        EXPECT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &m_own));
        // The hard maximum is kept, so the destructor can raise the soft limit back.
        const rlimit lowered{static_cast<rlim_t>(lowest + left), m_own.rlim_max};
        EXPECT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &lowered));
    }
    ~DescriptorsLeft() { (void)::setrlimit(RLIMIT_NOFILE, &m_own); }
    DescriptorsLeft(const DescriptorsLeft&) = delete;
    DescriptorsLeft& operator=(const DescriptorsLeft&) = delete;

private:
    rlimit m_own{};
};

// Reads the error in the same thread, right after the call, before anything else can change it.
std::pair<SOCKET, int> AcceptOne(SOCKET listener) {
    const SOCKET result = winsock::accept(listener, nullptr, nullptr);
    return std::make_pair(result, WSAGetLastError());
}

// A connect and an accept with descriptors to spare: the sanitizers check a type's first use with
// descriptors of their own.
void AcceptWithDescriptorsToSpare(SOCKET listener, const sockaddr_in& address) {
    SOCKET client = winsock::socket(AF_INET, SOCK_STREAM, 0);
    auto accept = std::async(std::launch::async, AcceptOne, listener);
    (void)accept.wait_for(10ms);
    EXPECT_EQ(0, winsock::connect(client, AsSockaddr(address), sizeof(address)));
    winsock::closesocket(accept.get().first);
    winsock::closesocket(client);
}

// The system wants a descriptor before it looks for a connection; an accept without one fails only while a
// connection waits, and otherwise waits (or would block) as it does with descriptors to spare.
TEST_F(SocketApi, OutOfDescriptorsAnAcceptFailsOnlyWhileAConnectionWaits) {
    WORD port = 0;
    SOCKET listener = winsock::testing::ListenOnLoopback(port);
    const sockaddr_in a = LoopbackAddress(port);
    AcceptWithDescriptorsToSpare(listener, a);
    SOCKET client = winsock::socket(AF_INET, SOCK_STREAM, 0);
    // What happens without descriptors is checked after: a failure's message wants some.
    std::pair<SOCKET, int> nonBlocking, blocking;
    std::future_status waiting{};
    int connected = SOCKET_ERROR;
    {
        // Zero descriptors left: the non-blocking accept below, with nothing waiting, must still
        // answer WSAEWOULDBLOCK rather than WSAEMFILE.
        const DescriptorsLeft none(0);
        ULONG mode = 1;
        (void)winsock::ioctlsocket(listener, FIONBIO, &mode);
        nonBlocking = AcceptOne(listener);
        mode = 0;
        (void)winsock::ioctlsocket(listener, FIONBIO, &mode);

        // The same call as with descriptors to spare: the sanitizers know its types already.
        auto accept = std::async(std::launch::async, AcceptOne, listener);
        // A timeout here shows that the blocking accept waits instead of failing while no
        // connection is queued.
        waiting = accept.wait_for(200ms);
        // The connection arrives while the accept waits, and only then does the accept fail with
        // WSAEMFILE.
        connected = winsock::connect(client, AsSockaddr(a), sizeof(a));
        blocking = accept.get();
    }
    EXPECT_EQ(INVALID_SOCKET, nonBlocking.first);
    EXPECT_EQ(WSAEWOULDBLOCK, nonBlocking.second);
    EXPECT_EQ(std::future_status::timeout, waiting) << "failed with nothing to accept";
    EXPECT_EQ(0, connected);
    EXPECT_EQ(INVALID_SOCKET, blocking.first);
    EXPECT_EQ(WSAEMFILE, blocking.second);
    // The connection still waits, and is taken once there are descriptors.
    const auto taken = AcceptOne(listener);
    EXPECT_NE(INVALID_SOCKET, taken.first);
    winsock::closesocket(taken.first);
    winsock::closesocket(client);
    winsock::closesocket(listener);
}

// What the hook below does between an accept's failed try and its look for a waiting connection.
struct BetweenTryAndLook {
    std::optional<DescriptorsLeft> none;
    SOCKET client = INVALID_SOCKET;
    sockaddr_in address{};
    int connected = SOCKET_ERROR;
};
// Shared between the test body and the hook, which runs on the accepting thread (here the test's
// own).
BetweenTryAndLook g_between;

// A try that failed for want of a descriptor before the connection came says nothing of it: with descriptors
// freed and a connection made in between, the accept takes the connection.
TEST_F(SocketApi, AConnectionThatCameWithDescriptorsAfterAFailedTryIsTaken) {
    WORD port = 0;
    SOCKET listener = winsock::testing::ListenOnLoopback(port);
    g_between.address = LoopbackAddress(port);
    AcceptWithDescriptorsToSpare(listener, g_between.address);
    g_between.client = winsock::socket(AF_INET, SOCK_STREAM, 0);
    ULONG mode = 1;  // nothing to wait for: a failure comes back at once
    (void)winsock::ioctlsocket(listener, FIONBIO, &mode);
    std::pair<SOCKET, int> accepted;
    {
        const winsock::testing::AfterAnAcceptShortOfDescriptors between([] {
            // After the first run resets none, later runs of the hook do nothing.
            if (!g_between.none) return;
            g_between.none.reset();
            g_between.connected =
                winsock::connect(g_between.client, AsSockaddr(g_between.address), sizeof(g_between.address));
        });
        // The limit is set just before the accept, so the socket creation above was not starved.
        g_between.none.emplace(0);
        accepted = AcceptOne(listener);
        // Restores the limit in case the hook never ran.
        g_between.none.reset();
    }
    // A result of 0 shows that the hook ran, and therefore that the try failed for want of a
    // descriptor.
    EXPECT_EQ(0, g_between.connected) << "the try did not fail for want of a descriptor";
    EXPECT_NE(INVALID_SOCKET, accepted.first) << "failed with " << accepted.second;
    if (accepted.first != INVALID_SOCKET) winsock::closesocket(accepted.first);
    winsock::closesocket(g_between.client);
    winsock::closesocket(listener);
}

// With one descriptor left, the connection's socket could be had but not its wake-up: the accept fails and
// the connection still waits, to be taken once there are descriptors (never closed unseen).
TEST_F(SocketApi, AnAcceptShortOfTheWakeUpsDescriptorLeavesTheConnectionWaiting) {
    WORD port = 0;
    SOCKET listener = winsock::testing::ListenOnLoopback(port);
    const sockaddr_in a = LoopbackAddress(port);
    AcceptWithDescriptorsToSpare(listener, a);
    SOCKET client = winsock::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(0, winsock::connect(client, AsSockaddr(a), sizeof(a)));
    std::pair<SOCKET, int> failed;
    {
        // One number left: enough for the connection's socket but not for its wake-up, so the
        // accept must fail and leave the connection queued.
        const DescriptorsLeft one(1);
        failed = AcceptOne(listener);
    }
    EXPECT_EQ(INVALID_SOCKET, failed.first);
    EXPECT_EQ(WSAEMFILE, failed.second);
    ULONG mode = 1;
    (void)winsock::ioctlsocket(listener, FIONBIO, &mode);
    // Non-blocking, so if the failed accept had consumed the connection, this fails at once
    // instead of hanging.
    const auto taken = AcceptOne(listener);
    EXPECT_NE(INVALID_SOCKET, taken.first) << "the failed accept closed the connection: " << taken.second;
    if (taken.first != INVALID_SOCKET) winsock::closesocket(taken.first);
    if (failed.first != INVALID_SOCKET) winsock::closesocket(failed.first);
    winsock::closesocket(client);
    winsock::closesocket(listener);
}

TEST_F(SocketApi, ClosedSocketsLeaveNoDescriptorOpen) {
    // A first socket is made and closed before counting, so any descriptor opened once on first
    // use is already in before.
    SOCKET warmup = winsock::socket(AF_INET, SOCK_STREAM, 0);
    winsock::closesocket(warmup);
    const int before = winsock::testing::OpenDescriptorCount();

    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    winsock::testing::ConnectLoopbackPair(client, server);
    SOCKET refused = winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in closed = LoopbackAddress(winsock::testing::ClosedLoopbackPort());
    EXPECT_EQ(SOCKET_ERROR, winsock::connect(refused, AsSockaddr(closed), sizeof(closed)));
    // The three sockets and their descriptors are open here, so the final equality shows that
    // closing released them.
    EXPECT_GT(winsock::testing::OpenDescriptorCount(), before);

    winsock::closesocket(client);
    winsock::closesocket(server);
    winsock::closesocket(refused);
    EXPECT_EQ(before, winsock::testing::OpenDescriptorCount());
}

TEST_F(SocketApi, ADatagramLongerThanTheBufferIsReportedNotCut) {
    SOCKET receiver = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = LoopbackAddress(0);
    // Port 0 lets the system choose one; getsockname then reads it back so the sender has a
    // target.
    ASSERT_EQ(0, winsock::bind(receiver, AsSockaddr(a), sizeof(a)));
    int length = sizeof(a);
    ASSERT_EQ(0, winsock::getsockname(receiver, reinterpret_cast<sockaddr*>(&a), &length));
    SetTimeout(receiver, SO_RCVTIMEO, 2000);

    SOCKET sender = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    const std::vector<char> big(100, 'x');
    ASSERT_EQ(100, winsock::sendto(sender, big.data(), 100, 0, AsSockaddr(a), sizeof(a)));
    ASSERT_EQ(5, winsock::sendto(sender, "small", 5, 0, AsSockaddr(a), sizeof(a)));

    char buffer[10];
    sockaddr_in from{};
    int fromLength = sizeof(from);
    // The 100-byte datagram does not fit the 10-byte buffer: the call fails and the datagram is
    // lost, so the next receive gets the 5-byte one.
    EXPECT_EQ(SOCKET_ERROR, winsock::recvfrom(receiver, buffer, sizeof(buffer), 0,
                                              reinterpret_cast<sockaddr*>(&from), &fromLength));
    EXPECT_EQ(WSAEMSGSIZE, WSAGetLastError());
    EXPECT_EQ(5, winsock::recvfrom(receiver, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from),
                                   &fromLength));
    EXPECT_EQ(0, std::memcmp(buffer, "small", 5));
    EXPECT_EQ(htonl(winsock::testing::kLoopback), from.sin_addr.s_addr);
    winsock::closesocket(sender);
    winsock::closesocket(receiver);
}

// The value set is read back unchanged as a DWORD; a 2-byte value is too short and fails with
// WSAEFAULT.
TEST_F(SocketApi, TimeOutOptionsAreDwordMilliseconds) {
    SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    SetTimeout(s, SO_RCVTIMEO, 250);
    DWORD value = 0;
    int length = sizeof(value);
    ASSERT_EQ(0, winsock::getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&value), &length));
    EXPECT_EQ(250u, value);
    const WORD shortValue = 1;
    EXPECT_EQ(SOCKET_ERROR,
              winsock::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&shortValue), 2));
    EXPECT_EQ(WSAEFAULT, WSAGetLastError());
    winsock::closesocket(s);
}

TEST_F(SocketApi, ASendThatTimesOutAfterSomeBytesAnswersTheirCount) {
    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    winsock::testing::ConnectLoopbackPair(client, server);
    const int small = 4096;
    // Small buffers on both ends, with no one reading at the server, make the send stall long
    // before all 16 MiB (16777216 bytes) are handed over. The results of these two calls are not
    // checked.
    winsock::setsockopt(client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof(small));
    winsock::setsockopt(server, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof(small));
    SetTimeout(client, SO_SNDTIMEO, 100);
    const std::vector<char> data(16 << 20, 'd');
    const int sent = winsock::send(client, data.data(), static_cast<int>(data.size()), 0);
    // After the 100 ms send time-out, the call returns the count already handed to the system:
    // more than none, less than all.
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(data.size()));
    winsock::closesocket(client);
    winsock::closesocket(server);
}

}  // namespace
