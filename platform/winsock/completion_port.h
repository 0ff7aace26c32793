// Internal: the kernel object behind a completion-port handle (see overlapped_io.h for the contract).
#pragma once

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

    void Post(const Packet& packet);
    // Takes the oldest packet whose source no other thread serves: 0, WAIT_TIMEOUT or ERROR_ABANDONED_WAIT_0.
    DWORD Take(Packet& packet, DWORD timeoutMs);
    // The thread that took a packet of this source has finished with it.
    void Release(uintptr_t source);
    void OnClose() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Packet> m_packets;
    std::unordered_set<uintptr_t> m_busy;
    bool m_closed = false;
};

}  // namespace winsock::detail
