#include "platform/winsock/completion_port.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/winsock/socket_object.h"

namespace winsock::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Socket handles start at 0x1000, so 0 names the wake descriptor in the epoll set.
constexpr uint64_t kWakeTag = 0;
constexpr int kMaxEvents = 64;

// The port whose sockets this thread is carrying out: its own packets need no wake-up, it looks next.
thread_local const CompletionPort* t_leading = nullptr;

}  // namespace

CompletionPort::CompletionPort()
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_epoll < 0 || m_wake < 0) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeTag;
    m_valid = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) == 0;
}

CompletionPort::~CompletionPort() {
    if (m_epoll >= 0) ::close(m_epoll);
    if (m_wake >= 0) ::close(m_wake);
}

bool CompletionPort::Watch(int fd, SOCKET socket, uint32_t events, bool add) {
    if (events == 0) return add || ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr) == 0;
    epoll_event event{};
    event.events = events | EPOLLET;
    event.data.u64 = static_cast<uint64_t>(socket);
    return ::epoll_ctl(m_epoll, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event) == 0;
}

void CompletionPort::Unwatch(int fd) {
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
}

void CompletionPort::Post(const Packet& packet) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return;
    m_packets.push_back(packet);
    // The leader looks at the queue once it has carried out what was ready; a packet whose socket is being
    // served waits for that thread's Release.
    if (t_leading == this || (m_leader && !m_polling.load())) return;
    if (packet.source != 0 && m_busy.contains(packet.source)) return;
    WakeOneLocked();
}

void CompletionPort::WakeOneLocked() {
    if (m_followers > m_signalled) {
        ++m_signalled;
        m_changed.notify_one();
    } else {
        SignalLeaderLocked();
    }
}

void CompletionPort::SignalLeaderLocked() {
    if (!m_polling.load() || m_wakeSignalled) return;
    m_wakeSignalled = true;
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof(one));
}

bool CompletionPort::TakeLocked(Packet& packet) {
    auto it = std::find_if(m_packets.begin(), m_packets.end(),
                           [this](const Packet& p) { return p.source == 0 || !m_busy.contains(p.source); });
    if (it == m_packets.end()) return false;
    packet = *it;
    m_packets.erase(it);
    if (packet.source != 0) m_busy.insert(packet.source);
    return true;
}

bool CompletionPort::HasTakeableLocked() const {
    return std::any_of(m_packets.begin(), m_packets.end(),
                       [this](const Packet& p) { return p.source == 0 || !m_busy.contains(p.source); });
}

DWORD CompletionPort::Take(Packet& packet, DWORD timeoutMs) {
    const bool infinite = timeoutMs == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    const auto remaining = [&]() -> DWORD {
        if (infinite) return INFINITE;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left <= 0 ? 0 : static_cast<DWORD>(left);
    };
    // Another waiter takes what is left, or leads in place of a leader that leaves.
    const auto handOff = [this] {
        if (!m_leader || HasTakeableLocked()) WakeOneLocked();
    };

    bool looked = false;  // this call has watched the sockets at least once
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_closed) return ERROR_ABANDONED_WAIT_0;
        if (TakeLocked(packet)) {
            handOff();
            return 0;
        }
        const DWORD left = remaining();
        if (!m_leader && (left > 0 || !looked)) {
            // Set with the lock held, so a packet posted from now on pulls the leader out of its wait.
            m_leader = true;
            m_polling = true;
            lock.unlock();
            Poll(left);
            lock.lock();
            m_leader = false;
            looked = true;
            continue;
        }
        if (left == 0) {
            handOff();
            return WAIT_TIMEOUT;
        }
        ++m_followers;
        if (infinite) {
            m_changed.wait(lock);
        } else {
            (void)m_changed.wait_until(lock, deadline);
        }
        // Whichever follower wakes first answers a signal: every signalled one looks at the queue.
        if (m_signalled > 0) --m_signalled;
        --m_followers;
    }
}

void CompletionPort::Poll(DWORD timeoutMs) {
    epoll_event events[kMaxEvents];
    const int wait = timeoutMs == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeoutMs, INT_MAX));
    const int count = ::epoll_wait(m_epoll, events, kMaxEvents, wait);
    m_polling = false;
    t_leading = this;
    for (int i = 0; i < count; ++i) {
        if (events[i].data.u64 == kWakeTag) {
            uint64_t value = 0;
            (void)!::read(m_wake, &value, sizeof(value));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wakeSignalled = false;
            continue;
        }
        // A socket closed since the event was raised is no longer in the table: nothing to do.
        if (auto socket = kernel::FindObject<SocketObject>(reinterpret_cast<HANDLE>(events[i].data.u64))) {
            socket->OnReady(events[i].events);
        }
    }
    t_leading = nullptr;
}

void CompletionPort::Release(uintptr_t source, bool looksNext) {
    if (source == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_busy.erase(source);
    if (looksNext) return;
    const auto ofSource = [source](const Packet& p) { return p.source == source; };
    if (std::any_of(m_packets.begin(), m_packets.end(), ofSource)) WakeOneLocked();
}

void CompletionPort::OnClose() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_packets.clear();
        m_signalled = m_followers;
        SignalLeaderLocked();
    }
    m_changed.notify_all();
}

}  // namespace winsock::detail
