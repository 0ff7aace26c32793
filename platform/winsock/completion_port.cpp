#include "platform/winsock/completion_port.h"

#include <algorithm>
#include <chrono>

namespace winsock::detail {

void CompletionPort::Post(const Packet& packet) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return;
        m_packets.push_back(packet);
    }
    // One waiter suffices: a packet it may not take (its socket is being served) becomes takeable only at
    // that socket's Release, which wakes every waiter.
    m_changed.notify_one();
}

DWORD CompletionPort::Take(Packet& packet, DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_closed) return ERROR_ABANDONED_WAIT_0;
        auto it = std::find_if(m_packets.begin(), m_packets.end(),
                               [this](const Packet& p) { return p.source == 0 || !m_busy.contains(p.source); });
        if (it != m_packets.end()) {
            packet = *it;
            m_packets.erase(it);
            if (packet.source != 0) m_busy.insert(packet.source);
            return 0;
        }
        if (timeoutMs == INFINITE) {
            m_changed.wait(lock);
        } else if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: a packet may have come with the time-out.
            auto late = std::find_if(m_packets.begin(), m_packets.end(),
                                     [this](const Packet& p) { return p.source == 0 || !m_busy.contains(p.source); });
            if (late == m_packets.end() || m_closed) return m_closed ? ERROR_ABANDONED_WAIT_0 : WAIT_TIMEOUT;
        }
    }
}

void CompletionPort::Release(uintptr_t source) {
    if (source == 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy.erase(source);
    }
    m_changed.notify_all();
}

void CompletionPort::OnClose() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_packets.clear();
    }
    m_changed.notify_all();
}

}  // namespace winsock::detail
