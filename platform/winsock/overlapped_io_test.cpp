/*
 * Tests completion ports and overlapped socket I/O over loopback connections. Each test gets a
 * port and a connected client/server pair, with the client associated under kKey. Take wraps
 * GetQueuedCompletionStatus and collects everything it wrote. The tests check that every operation
 * queues exactly one packet, whether it ends at once, later or through a close. They also check
 * that one socket's packets are served one at a time while other sockets pass, and that waiters
 * share packets. Misuse and a closed port must be reported.
 */
#include "platform/winsock/overlapped_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/kernel_object.h"
#include "platform/kernel/last_error.h"
#include "platform/winsock/winsock_test_support.h"

namespace {

using namespace std::chrono_literals;
using winsock::testing::AsSockaddr;
using winsock::testing::LoopbackAddress;

// Everything one GetQueuedCompletionStatus call wrote; error is read only on FALSE and stays 0
// after a successful take.
struct Taken {
    BOOL ok = FALSE;
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    DWORD error = 0;
};

Taken Take(HANDLE port, DWORD timeout) {
    Taken t;
    t.ok = GetQueuedCompletionStatus(port, &t.bytes, &t.key, &t.overlapped, timeout);
    if (!t.ok) t.error = GetLastError();
    return t;
}

struct OverlappedIo : ::testing::Test {
    static constexpr ULONG_PTR kKey = 7;
    winsock::testing::WinsockSession session;
    // Created in the member initializer so SetUp can assert on it, and a null port ends the test
    // before any socket is made.
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;

    void SetUp() override {
        ASSERT_NE(nullptr, port);
        winsock::testing::ConnectLoopbackPair(client, server);
        // Only the client is associated; the server feeds and drains it with plain blocking calls.
        ASSERT_EQ(port, CreateIoCompletionPort(reinterpret_cast<HANDLE>(client), port, kKey, 0));
    }
    void TearDown() override {
        winsock::closesocket(client);
        winsock::closesocket(server);
        CloseHandle(port);
    }

    // Waits until the client has `bytes` bytes to read.
    void WaitReadable(ULONG bytes) {
        // Polls FIONREAD every 5 ms for at most 400 rounds, about two seconds, so a receive is not
        // started before the data is there. The final ASSERT fails the test if the data never
        // came.
        ULONG available = 0;
        for (int i = 0; i < 400 && available < bytes; ++i) {
            ASSERT_EQ(0, winsock::ioctlsocket(client, FIONREAD, &available));
            if (available < bytes) std::this_thread::sleep_for(5ms);
        }
        ASSERT_GE(available, bytes);
    }

    // Starts one overlapped receive into a single buffer with flags 0 and no routine; bytes is
    // passed through so a test can check an immediate count.
    int StartReceive(char* buffer, ULONG length, OVERLAPPED& ov, DWORD* bytes = nullptr) {
        WSABUF b{length, buffer};
        DWORD flags = 0;
        return WSARecv(client, &b, 1, bytes, &flags, &ov, nullptr);
    }
};

TEST_F(OverlappedIo, AnOperationThatSucceedsAtOnceStillQueuesExactlyOneCompletion) {
    ASSERT_EQ(5, winsock::send(server, "hello", 5, 0));
    WaitReadable(5);
    char buffer[16];
    OVERLAPPED ov{};
    DWORD bytes = 0;
    // The data is already there, so the receive completes at once with 0 and the count written,
    // yet a packet is still queued.
    ASSERT_EQ(0, StartReceive(buffer, sizeof(buffer), ov, &bytes));
    EXPECT_EQ(5u, bytes);

    const Taken t = Take(port, 1000);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(5u, t.bytes);
    EXPECT_EQ(kKey, t.key);
    EXPECT_EQ(&ov, t.overlapped);
    // A second take finds nothing, so the immediate completion was queued only once; a time-out
    // leaves the OVERLAPPED null and reports WAIT_TIMEOUT.
    const Taken none = Take(port, 50);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(nullptr, none.overlapped);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), none.error);
}

TEST_F(OverlappedIo, APendingReceiveCompletesOnceWhenTheDataComes) {
    char buffer[16];
    OVERLAPPED ov{};
    // No data yet, so the start answers SOCKET_ERROR with WSA_IO_PENDING and a take that does not
    // wait finds no packet.
    EXPECT_EQ(SOCKET_ERROR, StartReceive(buffer, sizeof(buffer), ov));
    EXPECT_EQ(WSA_IO_PENDING, WSAGetLastError());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), Take(port, 0).error);

    ASSERT_EQ(3, winsock::send(server, "abc", 3, 0));
    WaitReadable(3);
    // Nobody waited while the data came: a look without waiting carries the receive out.
    const Taken t = Take(port, 0);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(3u, t.bytes);
    EXPECT_EQ(&ov, t.overlapped);
    // The bytes were in the caller's buffer by the time the packet was taken.
    EXPECT_EQ(0, std::memcmp(buffer, "abc", 3));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), Take(port, 50).error);
}

TEST_F(OverlappedIo, ClosingCompletesEveryPendingOperationWith995AndStartsNoMore) {
    char first[8], second[8];
    OVERLAPPED ov1{}, ov2{};
    ASSERT_EQ(SOCKET_ERROR, StartReceive(first, sizeof(first), ov1));
    ASSERT_EQ(SOCKET_ERROR, StartReceive(second, sizeof(second), ov2));
    // Closing the client must complete both pending receives with FALSE, WSA_OPERATION_ABORTED and
    // 0 bytes.
    ASSERT_EQ(0, winsock::closesocket(client));

    std::vector<OVERLAPPED*> seen;
    for (int i = 0; i < 2; ++i) {
        const Taken t = Take(port, 1000);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(static_cast<DWORD>(WSA_OPERATION_ABORTED), t.error);
        EXPECT_EQ(0u, t.bytes);
        seen.push_back(t.overlapped);
    }
    // The aborted packets come out in the order the receives were started.
    EXPECT_EQ((std::vector<OVERLAPPED*>{&ov1, &ov2}), seen);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), Take(port, 50).error);

    OVERLAPPED late{};
    // The handle is gone after the close, so a new start fails with WSAENOTSOCK and queues
    // nothing.
    EXPECT_EQ(SOCKET_ERROR, StartReceive(first, sizeof(first), late));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), Take(port, 50).error);
}

TEST_F(OverlappedIo, AStreamSendCompletesWhenEveryByteWentAndAPeerCloseEndsAReceiveWithZeroBytes) {
    // 8 << 20 bytes, that is 8 MiB, so the send may have to wait for the reader; both start
    // answers are accepted.
    const std::vector<char> data(8 << 20, 's');
    WSABUF b{static_cast<ULONG>(data.size()), const_cast<char*>(data.data())};
    OVERLAPPED ov{};
    const int started = WSASend(client, &b, 1, nullptr, 0, &ov, nullptr);
    ASSERT_TRUE(started == 0 || WSAGetLastError() == WSA_IO_PENDING);
    // The server drains in another thread so the bytes keep moving while this thread waits on the
    // port, where the pending send progresses.
    auto drained = std::async(std::launch::async, [this, expected = data.size()] {
        size_t total = 0;
        char chunk[65536];
        for (int n; total < expected && (n = winsock::recv(server, chunk, sizeof(chunk), 0)) > 0;) {
            total += static_cast<size_t>(n);
        }
        return total;
    });
    // The packet reports all 8 MiB, because a stream send completes only when every byte went.
    const Taken sent = Take(port, 10000);
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(data.size(), sent.bytes);

    char buffer[4];
    OVERLAPPED rv{};
    // The server never sends, so this receive can end only through the server's close.
    const int receive = StartReceive(buffer, sizeof(buffer), rv);
    ASSERT_TRUE(receive == 0 || WSAGetLastError() == WSA_IO_PENDING);
    EXPECT_EQ(data.size(), drained.get());
    winsock::closesocket(server);
    // Cleared so TearDown does not close the server a second time.
    server = INVALID_SOCKET;
    // A peer close ends the receive successfully with 0 bytes.
    const Taken end = Take(port, 5000);
    EXPECT_TRUE(end.ok);
    EXPECT_EQ(&rv, end.overlapped);
    EXPECT_EQ(0u, end.bytes);
}

TEST_F(OverlappedIo, OneSocketsCompletionsRunOneAtATimeWhileOtherSocketsPass) {
    // A datagram socket associated under key 9, whose packets must not be held back by the
    // client's.
    SOCKET other = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(port, CreateIoCompletionPort(reinterpret_cast<HANDLE>(other), port, 9, 0));
    OVERLAPPED a{}, b{}, c{};
    WSABUF one{1, const_cast<char*>("x")};
    // Two one-byte sends on the connected client complete at once, queuing packets a and b in that
    // order.
    ASSERT_EQ(0, WSASend(client, &one, 1, nullptr, 0, &a, nullptr));
    ASSERT_EQ(0, WSASend(client, &one, 1, nullptr, 0, &b, nullptr));

    std::promise<void> release;
    std::promise<OVERLAPPED*> first;
    // The holder takes a and then never calls the port again, so it keeps serving the client's
    // socket until it is released.
    std::thread holder([&] {
        first.set_value(Take(port, 1000).overlapped);
        release.get_future().wait();  // serves the first completion until told to end
    });
    ASSERT_EQ(&a, first.get_future().get());

    // The socket's second completion waits for the holder; another socket's completion passes it by.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), Take(port, 100).error);
    // A datagram send to loopback port 9 is expected to complete at once, queuing c behind b.
    sockaddr_in to = LoopbackAddress(9);
    WSABUF datagram{1, const_cast<char*>("d")};
    ASSERT_EQ(0, WSASendTo(other, &datagram, 1, nullptr, 0, AsSockaddr(to), sizeof(to), &c, nullptr));
    // c is handed out although b is older, because the holder still serves b's socket.
    EXPECT_EQ(&c, Take(port, 1000).overlapped);

    // The holder ends without asking the port again: a thread already waiting gets the second completion.
    auto next = std::async(std::launch::async, [this] { return Take(port, 5000).overlapped; });
    // The sleep lets next start waiting before the holder ends, so b goes to a thread that was
    // already waiting when its socket was released.
    std::this_thread::sleep_for(50ms);
    release.set_value();
    holder.join();
    // The holder never asked the port again, so the socket was released by the thread-local
    // record's destructor as the thread ended.
    EXPECT_EQ(&b, next.get());
    winsock::closesocket(other);
}

TEST_F(OverlappedIo, SeveralWaitingThreadsShareTheCompletionsEachExactlyOnce) {
    // Eight sockets share four waiters, so the waiters must divide the packets among themselves.
    constexpr int kSockets = 8;
    constexpr int kWaiters = 4;
    struct Pair {
        SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
        char buffer[4] = {};
        OVERLAPPED ov{};
    };
    std::vector<Pair> pairs(kSockets);
    for (Pair& p : pairs) {
        winsock::testing::ConnectLoopbackPair(p.client, p.server);
        ASSERT_EQ(port, CreateIoCompletionPort(reinterpret_cast<HANDLE>(p.client), port, kKey, 0));
        WSABUF b{sizeof(p.buffer), p.buffer};
        DWORD flags = 0;
        // Each client starts a pending receive into its 4-byte buffer before any waiter runs.
        ASSERT_EQ(SOCKET_ERROR, WSARecv(p.client, &b, 1, nullptr, &flags, &p.ov, nullptr));
    }
    std::mutex mutex;
    std::vector<OVERLAPPED*> seen;
    std::atomic<int> endedByPacket{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            // Each waiter serves completions until it takes a packet of no operation (not a time-out).
            for (;;) {
                const Taken t = Take(port, 5000);
                // A null OVERLAPPED comes either from a posted end packet (ok TRUE) or from a
                // time-out; only the first counts in endedByPacket.
                if (!t.overlapped) {
                    if (t.ok) ++endedByPacket;
                    return;
                }
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(t.overlapped);
            }
        });
    }
    // One byte per pair completes each pending receive.
    for (Pair& p : pairs) ASSERT_EQ(1, winsock::send(p.server, "x", 1, 0));
    // Waits up to 500 rounds of 10 ms, about 5 s, for all 8 completions, so the end packets are
    // posted only after every receive was served.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (seen.size() >= kSockets) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // One posted packet per waiter; a posted packet belongs to no socket, so any waiter can take
    // it and then exits.
    for (int i = 0; i < kWaiters; ++i) ASSERT_TRUE(PostQueuedCompletionStatus(port, 0, 0, nullptr));
    for (std::thread& t : waiters) t.join();
    // Every waiter must have ended by a packet, not by its 5 s time-out.
    EXPECT_EQ(kWaiters, endedByPacket.load());
    std::vector<OVERLAPPED*> expected;
    for (Pair& p : pairs) expected.push_back(&p.ov);
    // Sorted because the order across waiters is not fixed; equality then shows each receive was
    // seen exactly once.
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, seen);
    for (Pair& p : pairs) {
        winsock::closesocket(p.client);
        winsock::closesocket(p.server);
    }
}

TEST_F(OverlappedIo, AWaiterWhoseTimeOutEndsLeavesTheSocketsToAnotherWaiter) {
    // The brief waiter times out after 100 ms while the patient one is still waiting.
    auto brief = std::async(std::launch::async, [this] { return Take(port, 100); });
    std::this_thread::sleep_for(30ms);  // the brief waiter is watching the sockets by now
    auto patient = std::async(std::launch::async, [this] { return Take(port, 5000); });
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), brief.get().error);

    char buffer[8];
    OVERLAPPED ov{};
    // The receive starts only after the brief waiter has left, so the patient waiter must carry it
    // out.
    ASSERT_EQ(SOCKET_ERROR, StartReceive(buffer, sizeof(buffer), ov));
    ASSERT_EQ(2, winsock::send(server, "hi", 2, 0));
    const Taken t = patient.get();
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(&ov, t.overlapped);
    EXPECT_EQ(2u, t.bytes);
}

TEST_F(OverlappedIo, MisuseIsRefused) {
    // SetUp already associated client with port, so this second association fails.
    EXPECT_EQ(nullptr, CreateIoCompletionPort(reinterpret_cast<HANDLE>(client), port, kKey, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    SOCKET loose = winsock::socket(AF_INET, SOCK_STREAM, 0);
    char buffer[4];
    WSABUF b{sizeof(buffer), buffer};
    DWORD flags = 0;
    OVERLAPPED ov{};
    // loose is associated with no port, so an overlapped receive on it fails with WSAEINVAL.
    EXPECT_EQ(SOCKET_ERROR, WSARecv(loose, &b, 1, nullptr, &flags, &ov, nullptr));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());

    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* taken = nullptr;
    // A socket handle is not a port handle, for either GetQueuedCompletionStatus or
    // PostQueuedCompletionStatus.
    EXPECT_FALSE(GetQueuedCompletionStatus(reinterpret_cast<HANDLE>(loose), &bytes, &key, &taken, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(PostQueuedCompletionStatus(reinterpret_cast<HANDLE>(loose), 0, 0, nullptr));

    // A packet of the caller's own comes back as it was posted.
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 42, 5, &ov));
    const Taken posted = Take(port, 0);
    EXPECT_TRUE(posted.ok);
    EXPECT_EQ(42u, posted.bytes);
    EXPECT_EQ(5u, posted.key);
    EXPECT_EQ(&ov, posted.overlapped);
    winsock::closesocket(loose);
}

TEST_F(OverlappedIo, ClosingThePortEndsAWaitInAnotherThread) {
    // An INFINITE wait that only the port's close can end.
    auto waiter = std::async(std::launch::async, [this] { return Take(port, INFINITE); });
    std::this_thread::sleep_for(50ms);
    // Closing the port must wake the waiter with ERROR_ABANDONED_WAIT_0.
    ASSERT_TRUE(CloseHandle(port));
    const Taken t = waiter.get();
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ABANDONED_WAIT_0), t.error);
    // Cleared so TearDown does not pass the closed handle to CloseHandle again.
    port = nullptr;
}

TEST_F(OverlappedIo, ADatagramReceiveReportsItsSenderAndAnOversizeDatagram) {
    // An overlapped datagram socket bound to port 0; getsockname then writes the port it got back
    // into a.
    SOCKET receiver = WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    sockaddr_in a = LoopbackAddress(0);
    ASSERT_EQ(0, winsock::bind(receiver, AsSockaddr(a), sizeof(a)));
    int length = sizeof(a);
    winsock::getsockname(receiver, reinterpret_cast<sockaddr*>(&a), &length);
    ASSERT_EQ(port, CreateIoCompletionPort(reinterpret_cast<HANDLE>(receiver), port, 11, 0));

    char buffer[4];
    WSABUF b{sizeof(buffer), buffer};
    DWORD flags = 0;
    sockaddr_in from{};
    int fromLength = sizeof(from);
    OVERLAPPED small{}, big{};
    // Pending because nothing was sent yet; from and fromLength must stay valid until the
    // completion is taken.
    ASSERT_EQ(SOCKET_ERROR, WSARecvFrom(receiver, &b, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(&from),
                                        &fromLength, &small, nullptr));
    ASSERT_EQ(WSA_IO_PENDING, WSAGetLastError());
    SOCKET sender = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(3, winsock::sendto(sender, "abc", 3, 0, AsSockaddr(a), sizeof(a)));
    Taken t = Take(port, 2000);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(3u, t.bytes);
    // The sender's loopback address was written into from when the packet was taken.
    EXPECT_EQ(htonl(winsock::testing::kLoopback), from.sin_addr.s_addr);

    // No from address this time, and the 10-byte datagram will not fit the 4-byte buffer.
    ASSERT_EQ(SOCKET_ERROR, WSARecvFrom(receiver, &b, 1, nullptr, &flags, nullptr, nullptr, &big, nullptr));
    ASSERT_EQ(10, winsock::sendto(sender, "0123456789", 10, 0, AsSockaddr(a), sizeof(a)));
    t = Take(port, 2000);
    // An oversize datagram completes with FALSE and WSAEMSGSIZE, still naming its own OVERLAPPED.
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(static_cast<DWORD>(WSAEMSGSIZE), t.error);
    EXPECT_EQ(&big, t.overlapped);
    winsock::closesocket(sender);
    winsock::closesocket(receiver);
}

}  // namespace
