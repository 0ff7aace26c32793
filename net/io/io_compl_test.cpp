/*
 * Tests the shared pool and the socket registry: how many workers and ports they get for each
 * processor count, how the pool is rebuilt after its last Release, how the registry picks the
 * least loaded port, and a worker that runs a routine which drops the pool's last reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <numeric>
#include <vector>

#include "net/io/io_compl_pool.h"
#include "net/io/socket_registry.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/os_version.h"
#include "platform/winsock/winsock_test_support.h"

namespace {

TEST(IoCompletionTest, PoolWorkersAndRegistryPortsAreFivePerProcessorUpToTwelve) {
    struct Case {
        DWORD processors;
        DWORD expected;
    };
    // Each case checks 5 x processors against the cap of 12. With 1 and 2 processors the result
    // stays under the cap, while 3 (15) and 4 (20) are cut to 12.
    const Case cases[] = {{1, 5}, {2, 10}, {3, 12}, {4, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processors);
        test_os::FakeProcessorCount processors(c.processors);
        TIOComplPool* pool = TIOComplPool::Get();
        ASSERT_NE(nullptr, pool);
        EXPECT_EQ(c.expected, pool->GetWorkerCount());
        // Release answering 0 shows that this Get made a fresh pool, so the next case's Get builds
        // another one and sees the new faked processor count.
        EXPECT_EQ(0u, pool->Release());

        TSocketRegistry* registry = TSocketRegistry::Get();
        ASSERT_NE(nullptr, registry);
        EXPECT_EQ(c.expected, registry->GetPortCount());
        EXPECT_EQ(0u, registry->Release());
    }
}

TEST(IoCompletionTest, TheLastReleaseStopsThePoolAndTheNextGetBuildsANewOne) {
    TIOComplPool* first = TIOComplPool::Get();
    EXPECT_EQ(first, TIOComplPool::Get());
    const HANDLE port = first->GetPort();
    EXPECT_TRUE(first->IsRunning());
    EXPECT_EQ(1u, first->Release());
    // The second Get added a reference, so the first Release leaves 1 and only the second one
    // deletes the pool and closes its port.
    EXPECT_EQ(0u, first->Release());
    EXPECT_EQ(nullptr, kernel::FindAnyObject(port));  // the port is closed

    TIOComplPool* second = TIOComplPool::Get();
    EXPECT_NE(port, second->GetPort());
    EXPECT_TRUE(second->IsRunning());
    second->Release();
}

TEST(IoCompletionTest, TheRegistryGivesEachSocketTheLeastLoadedPort) {
    winsock::testing::WinsockSession session;
    test_os::FakeProcessorCount processors(1);
    TSocketRegistry* registry = TSocketRegistry::Get();
    ASSERT_EQ(5u, registry->GetPortCount());
    auto noop = [](DWORD, DWORD, OVERLAPPED*) {};

    EXPECT_FALSE(registry->Register(INVALID_SOCKET, noop));
    std::vector<SOCKET> sockets;
    // Six sockets go to five ports. Each Register takes the port with the fewest sockets, so the
    // first five land one per port and the sixth gives one port 2 sockets, which sorts to
    // 1,1,1,1,2.
    for (int i = 0; i < 6; ++i) {
        sockets.push_back(winsock::socket(AF_INET, SOCK_STREAM, 0));
        EXPECT_TRUE(registry->Register(sockets.back(), noop));
    }
    std::vector<LONG> loads = registry->GetPortLoads();
    std::sort(loads.begin(), loads.end());
    EXPECT_EQ((std::vector<LONG>{1, 1, 1, 1, 2}), loads);

    EXPECT_TRUE(registry->Unregister(sockets[0]));
    // Unregistering a socket that is already forgotten, or INVALID_SOCKET, answers FALSE and
    // changes no count, so the total drops from 6 to 5 only once.
    EXPECT_FALSE(registry->Unregister(sockets[0]));
    EXPECT_FALSE(registry->Unregister(INVALID_SOCKET));
    loads = registry->GetPortLoads();
    EXPECT_EQ(5, std::accumulate(loads.begin(), loads.end(), 0));
    for (SOCKET s : sockets) {
        registry->Unregister(s);
        winsock::closesocket(s);
    }
    registry->Release();
}

// The routine of the next test: the test hands it what to do through this hook.
std::function<void(DWORD, DWORD, OVERLAPPED*)> g_routine;
// Associate takes a plain function pointer, so the capturing lambda of the test reaches the worker
// through this forwarder.
void CallHook(DWORD error, DWORD bytes, OVERLAPPED* overlapped) {
    g_routine(error, bytes, overlapped);
}

TEST(IoCompletionTest, AWorkerCallsTheRoutineAndMayReleaseTheLastReferenceFromIt) {
    winsock::testing::WinsockSession session;
    TIOComplPool* pool = TIOComplPool::Get();
    SOCKET receiver = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = winsock::testing::LoopbackAddress(0);
    ASSERT_EQ(0, winsock::bind(receiver, winsock::testing::AsSockaddr(a), sizeof(a)));
    int length = sizeof(a);
    winsock::getsockname(receiver, reinterpret_cast<sockaddr*>(&a), &length);
    ASSERT_TRUE(pool->Associate(reinterpret_cast<HANDLE>(receiver), &CallHook));

    std::promise<std::vector<DWORD>> seen;
    // The routine records the error, the byte count, whether it ran on a worker, and the count
    // Release left. The expected {0, 4, 1, 0} means a clean 4-byte receive, handled on a worker,
    // that dropped the pool's only reference.
    g_routine = [&](DWORD error, DWORD bytes, OVERLAPPED*) {
        const DWORD onWorker = TIOComplThread::IsWorkerThread() ? 1 : 0;
        // The last reference goes from inside the routine: the pool stops without waiting for this worker.
        const DWORD left = pool->Release();
        seen.set_value({error, bytes, onWorker, left});
    };
    char buffer[16];
    WSABUF b{sizeof(buffer), buffer};
    DWORD flags = 0;
    OVERLAPPED ov{};
    // The assertion expects the receive to be pending because nothing has been sent yet, so its
    // outcome arrives later as a packet on the port.
    ASSERT_EQ(SOCKET_ERROR, WSARecvFrom(receiver, &b, 1, nullptr, &flags, nullptr, nullptr, &ov, nullptr));
    SOCKET sender = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    winsock::sendto(sender, "four", 4, 0, winsock::testing::AsSockaddr(a), sizeof(a));
    EXPECT_EQ((std::vector<DWORD>{0, 4, 1, 0}), seen.get_future().get());
    winsock::closesocket(sender);
    winsock::closesocket(receiver);

    // The routine's Release left no pool, so this Get builds a new pool and starts it.
    TIOComplPool* fresh = TIOComplPool::Get();  // a new pool after the old one stopped itself
    EXPECT_TRUE(fresh->IsRunning());
    fresh->Release();
}

}  // namespace
