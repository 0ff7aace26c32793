/*
 * Keeps each WSAEVENT's signalled flag under one lock that every event shares, and wakes waiters
 * through one shared condition. WSAWaitForMultipleEvents looks up every handle first, then
 * rechecks its events' flags each time the condition is notified, until one is set or the deadline
 * passes. The handle functions answer WSA_INVALID_HANDLE when no event object is found.
 */
#include "platform/winsock/event_object.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/winsock/network_events.h"

namespace winsock::detail {
namespace {

std::mutex g_mutex;
std::condition_variable g_changed;

}  // namespace

void EventObject::Set() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        m_signalled = true;
    }
    // Every event shares this condition, so every waiter wakes and each rechecks only its own
    // events; notifying after the lock is released spares the woken threads from blocking on it at
    // once.
    g_changed.notify_all();
}

// Reset notifies nobody, since no wait ends because an event became unset.
void EventObject::Reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    m_signalled = false;
}

}  // namespace winsock::detail

using winsock::detail::EventObject;

WSAEVENT WSACreateEvent() {
    return kernel::InsertObject(std::make_shared<EventObject>());
}

BOOL WSACloseEvent(WSAEVENT event) {
    if (!kernel::RemoveObject<EventObject>(event)) {
        WSASetLastError(WSA_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WSAResetEvent(WSAEVENT event) {
    auto object = kernel::FindObject<EventObject>(event);
    if (!object) {
        WSASetLastError(WSA_INVALID_HANDLE);
        return FALSE;
    }
    object->Reset();
    return TRUE;
}

DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeout, BOOL) {
    // Waiting for all events is refused, so a single set event is always enough to return.
    if (count == 0 || count > WSA_MAXIMUM_WAIT_EVENTS || !events || waitAll) {
        WSASetLastError(WSA_INVALID_PARAMETER);
        return WSA_WAIT_FAILED;
    }
    // The shared pointers keep every object alive while this thread waits, even if its handle is
    // closed in the meantime.
    std::vector<std::shared_ptr<EventObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        objects.push_back(kernel::FindObject<EventObject>(events[i]));
        if (!objects.back()) {
            WSASetLastError(WSA_INVALID_HANDLE);
            return WSA_WAIT_FAILED;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    std::unique_lock<std::mutex> lock(winsock::detail::g_mutex);
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            // The lowest-numbered set event wins. With events 0 and 2 both set, the answer is
            // WSA_WAIT_EVENT_0.
            if (objects[i]->IsSetLocked()) return WSA_WAIT_EVENT_0 + i;
        }
        if (timeout == INFINITE) {
            winsock::detail::g_changed.wait(lock);
        } else if (winsock::detail::g_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // A Set that lands between the time-out and the lock being retaken still counts, so
            // the events are checked once more before WSA_WAIT_TIMEOUT.
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->IsSetLocked()) return WSA_WAIT_EVENT_0 + i;
            }
            return WSA_WAIT_TIMEOUT;
        }
    }
}
