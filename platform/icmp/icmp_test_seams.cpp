/*
 * Holds the process-wide state behind the ICMP test seams: the reachability mode in one atomic,
 * and the last accepted request with a running count. The library reads the mode through
 * ReachabilityInForce and reports each accepted request through RecordRequest. Tests set and read
 * the same state through the testing functions.
 */
#include "platform/icmp/icmp_test_seams.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/icmp/ping_socket.h"

namespace icmp {
namespace {

std::atomic<testing::Reachability> g_reachability{testing::Reachability::kRealSocket};
std::atomic<unsigned> g_requests{0};

struct LastRequestSlot {
    std::mutex lock;
    std::optional<EchoRequest> request;
};

// Never destroyed: a request may be recorded while static destructors run.
LastRequestSlot& TheLastRequest() {
    static LastRequestSlot& slot = *new LastRequestSlot;
    return slot;
}

}  // namespace

testing::Reachability ReachabilityInForce() {
    return g_reachability.load();
}

// The copy is stored under the slot's lock, so LastRequest never sees a half-written request; the
// count is atomic and is read without the lock.
void RecordRequest(const EchoRequest& request) {
    LastRequestSlot& slot = TheLastRequest();
    std::lock_guard<std::mutex> hold(slot.lock);
    slot.request = request;
    ++g_requests;
}

namespace testing {

void SetReachability(Reachability reachability) {
    g_reachability.store(reachability);
}
Reachability CurrentReachability() {
    return g_reachability.load();
}

std::optional<EchoRequest> LastRequest() {
    LastRequestSlot& slot = TheLastRequest();
    std::lock_guard<std::mutex> hold(slot.lock);
    return slot.request;
}

unsigned RequestCount() {
    return g_requests.load();
}

// Probes with a real socket that is closed at once, so the answer holds for the calling thread's
// network namespace.
bool PingSocketsAllowed() {
    const int fd = OpenPingSocket();
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace testing
}  // namespace icmp
