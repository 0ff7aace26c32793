// Internal: the kernel object behind a completion-port handle (see overlapped_io.h for the contract).
//
// The port watches its sockets itself: each port has an epoll set of the descriptors of its sockets,
// watched for the directions that have had operations waiting (socket_object.h), and the threads that wait
// in Take carry out the ready sockets' queued operations, so a completion costs the one wake-up of the
// thread that returns it. One waiter at a time (the leader) waits on the epoll set; the others (followers)
// wait on the port's condition and become leader in turn. A packet posted by any other thread wakes a
// follower, or the leader through the port's wake descriptor. Nobody carries out a port's socket I/O while
// no thread waits on the port.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "platform/kernel/kernel_object.h"
#include "platform/winsock/overlapped_io.h"

namespace winsock::detail {

class CompletionPort final : public kernel::KernelObject {
public:
    struct Packet {
        ULONG_PTR key = 0;
        DWORD bytes = 0;
        DWORD error = 0;
        OVERLAPPED* overlapped = nullptr;
        uintptr_t source = 0;  // the socket whose operation it completes
    };

    CompletionPort();
    ~CompletionPort() override;
    CompletionPort(const CompletionPort&) = delete;
    CompletionPort& operator=(const CompletionPort&) = delete;

    // False when the system refused the descriptors a port needs (the error is then in errno).
    bool IsValid() const { return m_valid; }

    // The waiters watch the socket's descriptor for `events` (epoll bits, edge-triggered) and carry out its
    // operations when it reports: `add` for a descriptor not in the port's set yet; no events take it out.
    bool Watch(int fd, SOCKET socket, uint32_t events, bool add);
    void Unwatch(int fd);

    void Post(const Packet& packet);
    // Takes the oldest packet whose source no other thread serves, carrying out ready sockets' operations
    // while it waits: 0, WAIT_TIMEOUT or ERROR_ABANDONED_WAIT_0. A time-out of 0 still looks at the sockets
    // once, unless another thread is watching them.
    DWORD Take(Packet& packet, DWORD timeoutMs);
    // The thread that took a packet of this source has finished with it. `looksNext`: the caller asks this
    // port for a packet right away, so nobody else needs waking for the source's next packet.
    void Release(uintptr_t source, bool looksNext);
    void OnClose() override;

private:
    bool TakeLocked(Packet& packet);
    bool HasTakeableLocked() const;
    // Wakes one more waiter to look at the queue: a follower not signalled yet, else the leader out of its
    // epoll wait (when it waits there).
    void WakeOneLocked();
    // Pulls the leader out of its epoll wait (once until it reads the wake descriptor).
    void SignalLeaderLocked();
    // The leader's turn: waits on the epoll set and carries out what is ready. Called without the lock.
    void Poll(DWORD timeoutMs);

    const int m_epoll;
    const int m_wake;  // eventfd in the epoll set: pulls the leader out of its wait
    bool m_valid = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Packet> m_packets;
    std::unordered_set<uintptr_t> m_busy;
    bool m_closed = false;
    bool m_leader = false;               // a thread leads: it waits on the epoll set or carries out I/O
    std::atomic<bool> m_polling{false};  // the leader is inside its epoll wait
    bool m_wakeSignalled = false;        // the wake descriptor holds a count the leader has not read yet
    int m_followers = 0;                 // threads waiting on m_changed
    int m_signalled = 0;                 // of them, woken to look at the queue and not yet back
};

}  // namespace winsock::detail
