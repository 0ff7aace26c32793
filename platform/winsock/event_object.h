// Internal: the kernel object behind a WSAEVENT (see network_events.h for the contract). Every event shares
// one lock and one condition, so a wait for several events needs no registration with each of them.
#pragma once

#include "platform/kernel/kernel_object.h"

namespace winsock::detail {

class EventObject final : public kernel::KernelObject {
public:
    void Set();
    void Reset();
    // Read under the lock all events share (event_object.cpp).
    bool IsSetLocked() const { return m_signalled; }

private:
    bool m_signalled = false;
};

}  // namespace winsock::detail
