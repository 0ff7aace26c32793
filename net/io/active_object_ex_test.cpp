/*
 * Tests TActiveObjectEx with fake tickets that record, in one shared Journal, when the object
 * first asks for their socket (taken as the connect being issued) and how they complete. The
 * fixture takes a reference that deletes on last release. TearDown cancels every ticket, waits for
 * all of them to complete, releases the reference and only then closes the sockets. The tests
 * cover the ten-slot limit and first-come order, cancellation in a slot and in the line, outcomes
 * and blocking mode, and the object's lifetime, including a last Release from its own thread.
 */
#include "net/io/active_object_ex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/winsock/winsock_test_support.h"

namespace {

using namespace std::chrono_literals;
using winsock::testing::LoopbackAddress;

// Records, in one journal shared by all tickets, when the object issues a ticket's connect (its first
// GetSocket) and how it completes; a test cancels a ticket by hand.
struct Journal {
    // This lock guards both vectors: FakeTicket takes it on the object's thread, and the tests
    // take it to read.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> issued;
    std::vector<std::pair<int, DWORD>> completed;

    template <class Predicate>
    bool WaitUntil(Predicate predicate) {
        std::unique_lock<std::mutex> lock(mutex);
        // The 10 s cap makes a missing event fail the test instead of hanging; it answers false
        // then.
        return changed.wait_for(lock, 10s, [&] { return predicate(*this); });
    }
};

class FakeTicket final : public TConnectTicket {
public:
    FakeTicket(Journal& journal, int id, SOCKET socket) : m_journal(journal), m_id(id), m_socket(socket) {}
    SOCKET GetSocket() const override {
        std::lock_guard<std::mutex> lock(m_journal.mutex);
        // Only the first GetSocket counts, because the object calls it again when a connect
        // finishes or is given up.
        if (!m_issued) {
            m_issued = true;
            m_journal.issued.push_back(m_id);
            m_journal.changed.notify_all();
        }
        return m_socket;
    }
    // The flag is atomic because Cancel runs on the test thread while the object polls it on its
    // own thread.
    bool IsCancelled() const override { return m_cancelled.load(); }
    void Complete(DWORD error) override {
        std::lock_guard<std::mutex> lock(m_journal.mutex);
        m_journal.completed.emplace_back(m_id, error);
        m_journal.changed.notify_all();
    }
    void Cancel() { m_cancelled = true; }

private:
    Journal& m_journal;
    const int m_id;
    const SOCKET m_socket;
    // It is mutable because GetSocket is const, and it is guarded by the journal's mutex.
    mutable bool m_issued = false;
    std::atomic<bool> m_cancelled{false};
};

struct ActiveObjectEx : ::testing::Test {
    winsock::testing::WinsockSession session;
    // Initialised after session, so Winsock is up when the constructor creates its events.
    TActiveObjectEx* object = TActiveObjectEx::Get(1);
    Journal journal;
    std::vector<std::shared_ptr<FakeTicket>> tickets;
    std::vector<SOCKET> sockets;

    void TearDown() override {
        // Cancelling makes every ticket still in a slot or in line complete within about one 100
        // ms sweep, so the wait below ends.
        for (auto& t : tickets) t->Cancel();
        journal.WaitUntil([&](Journal& j) { return j.completed.size() == tickets.size(); });
        TActiveObjectEx::Release();
        // The sockets are closed only after every ticket has completed, when the object no longer
        // selects or connects them.
        for (SOCKET s : sockets) winsock::closesocket(s);
    }

    std::shared_ptr<FakeTicket> Ask(WORD port) {
        sockets.push_back(winsock::socket(AF_INET, SOCK_STREAM, 0));
        // A ticket's id is its index in tickets, so journal entries map back to it.
        auto ticket = std::make_shared<FakeTicket>(journal, static_cast<int>(tickets.size()), sockets.back());
        tickets.push_back(ticket);
        EXPECT_TRUE(object->Connect(ticket, LoopbackAddress(port)));
        return ticket;
    }
    std::vector<int> Issued() {
        std::lock_guard<std::mutex> lock(journal.mutex);
        return journal.issued;
    }
};

TEST_F(ActiveObjectEx, TwelveConnectsRunAsTenThenTwoInOrder) {
    winsock::testing::FullListener full;  // connects to it stay under way
    for (int i = 0; i < 12; ++i) Ask(full.port);
    ASSERT_TRUE(journal.WaitUntil([](Journal& j) { return j.issued.size() >= 10; }));
    // 300 ms is about three 100 ms waits of the object, enough for an eleventh connect to show up
    // if the limit failed.
    std::this_thread::sleep_for(300ms);  // a few turns of the object: nothing more may start
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), Issued());

    // Ticket 3's slot frees in the next sweep and is refilled from the head of the line, which is
    // ticket 10.
    tickets[3]->Cancel();
    ASSERT_TRUE(journal.WaitUntil([](Journal& j) { return j.issued.size() == 11; }));
    tickets[0]->Cancel();
    ASSERT_TRUE(journal.WaitUntil([](Journal& j) { return j.issued.size() == 12; }));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), Issued());
    std::lock_guard<std::mutex> lock(journal.mutex);
    // Only the cancelled tickets completed; the others are still under way to the full listener.
    EXPECT_EQ(
        (std::vector<std::pair<int, DWORD>>{{3, ERROR_OPERATION_ABORTED}, {0, ERROR_OPERATION_ABORTED}}),
        journal.completed);
}

TEST_F(ActiveObjectEx, ACancelledConnectWaitingInLineEndsWithoutBeingIssued) {
    winsock::testing::FullListener full;
    for (int i = 0; i < 11; ++i) Ask(full.port);
    ASSERT_TRUE(journal.WaitUntil([](Journal& j) { return j.issued.size() >= 10; }));
    // Ticket 10 is still in line, so the sweep completes it without ever asking for its socket,
    // and issued stays at 10.
    tickets[10]->Cancel();
    ASSERT_TRUE(journal.WaitUntil([](Journal& j) { return !j.completed.empty(); }));
    std::lock_guard<std::mutex> lock(journal.mutex);
    EXPECT_EQ((std::vector<std::pair<int, DWORD>>{{10, ERROR_OPERATION_ABORTED}}), journal.completed);
    EXPECT_EQ(10u, journal.issued.size());
}

TEST_F(ActiveObjectEx, EachConnectCompletesOnceWithItsOutcomeAndTheSocketBlockingAgain) {
    WORD listening = 0;
    SOCKET listener = winsock::testing::ListenOnLoopback(listening);
    const WORD closed = winsock::testing::ClosedLoopbackPort();
    Ask(listening);
    Ask(closed);
    ASSERT_TRUE(journal.WaitUntil([](Journal& j) { return j.completed.size() == 2; }));
    {
        std::lock_guard<std::mutex> lock(journal.mutex);
        // The two outcomes may complete in either order, so they are sorted before comparing.
        std::sort(journal.completed.begin(), journal.completed.end());
        EXPECT_EQ((std::vector<std::pair<int, DWORD>>{{0, 0}, {1, WSAECONNREFUSED}}), journal.completed);
    }
    // Blocking again: a connect waits for its outcome instead of answering "would block".
    sockaddr_in a = LoopbackAddress(listening);
    // A blocking socket's connect waits and answers 0; a non-blocking one would answer
    // SOCKET_ERROR with WSAEWOULDBLOCK.
    EXPECT_EQ(0, winsock::connect(sockets[1], winsock::testing::AsSockaddr(a), sizeof(a)))
        << WSAGetLastError();
    char byte;
    const DWORD timeout = 50;
    winsock::setsockopt(sockets[0], SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                        sizeof(timeout));
    // The receive waits out the 50 ms time-out instead of failing at once with WSAEWOULDBLOCK,
    // which shows socket 0 is blocking.
    EXPECT_EQ(SOCKET_ERROR, winsock::recv(sockets[0], &byte, 1, 0));
    EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
    winsock::closesocket(listener);
}

TEST_F(ActiveObjectEx, AConnectOfAClosedSocketFailsAtOnceWithItsError) {
    sockets.push_back(winsock::socket(AF_INET, SOCK_STREAM, 0));
    // The socket is already closed, so selecting it fails and the slot completes at once with
    // WSAENOTSOCK.
    winsock::closesocket(sockets.back());
    auto ticket = std::make_shared<FakeTicket>(journal, 0, sockets.back());
    tickets.push_back(ticket);
    // No connect reaches port 9; the failure comes before it.
    ASSERT_TRUE(object->Connect(ticket, LoopbackAddress(9)));
    ASSERT_TRUE(journal.WaitUntil([](Journal& j) { return j.completed.size() == 1; }));
    std::lock_guard<std::mutex> lock(journal.mutex);
    EXPECT_EQ(static_cast<DWORD>(WSAENOTSOCK), journal.completed[0].second);
}

TEST(ActiveObjectExLifetime, TheLastReleaseDeletesTheObjectAndAStoppedObjectRefusesConnects) {
    winsock::testing::WinsockSession session;
    TActiveObjectEx* object = TActiveObjectEx::Get(1);
    // The second Get returns the same object and raises the count to 2, so the Release below
    // leaves it running.
    EXPECT_EQ(object, TActiveObjectEx::Get(1));
    TActiveObjectEx::Release();
    ASSERT_TRUE(object->IsRunning());

    // Stopping leaves one reference but makes Connect refuse, since IsRunning is false.
    ASSERT_TRUE(object->Stop(false, INFINITE));
    Journal journal;
    EXPECT_FALSE(
        object->Connect(std::make_shared<FakeTicket>(journal, 0, INVALID_SOCKET), LoopbackAddress(9)));
    TActiveObjectEx::Release();

    // The last Release deleted the stopped object, so this Get makes and starts a new one.
    TActiveObjectEx* fresh = TActiveObjectEx::Get(1);
    EXPECT_TRUE(fresh->IsRunning());
    TActiveObjectEx::Release();
}

// Releases the last reference from inside its completion, on the object's own thread.
class ReleasingTicket final : public TConnectTicket {
public:
    explicit ReleasingTicket(std::promise<DWORD>& done) : m_done(done) {}
    // INVALID_SOCKET makes the connect fail when it is issued, so Complete runs on the object's
    // thread at once.
    SOCKET GetSocket() const override { return INVALID_SOCKET; }
    bool IsCancelled() const override { return false; }
    void Complete(DWORD error) override {
        // This last Release runs on the object's own thread, so the object is parked, stopped, in
        // the process-wide list instead of deleted here.
        TActiveObjectEx::Release();
        m_done.set_value(error);
    }

private:
    std::promise<DWORD>& m_done;
};

TEST(ActiveObjectExLifetime, TheLastReleaseMayComeFromTheObjectsOwnThread) {
    winsock::testing::WinsockSession session;
    TActiveObjectEx* object = TActiveObjectEx::Get(1);
    std::promise<DWORD> done;
    ASSERT_TRUE(object->Connect(std::make_shared<ReleasingTicket>(done), LoopbackAddress(9)));
    EXPECT_EQ(static_cast<DWORD>(WSAENOTSOCK), done.get_future().get());
    // Called from the test thread, this Get deletes the parked object and, since the instance was
    // cleared, makes a fresh one.
    TActiveObjectEx* fresh = TActiveObjectEx::Get(1);
    EXPECT_TRUE(fresh->IsRunning());
    TActiveObjectEx::Release();
}

}  // namespace
