// Test seams of ICMP.DLL: whether echo requests are answered, and what the last request carried.
//
// Contract:
// - Reachability is process-wide: kRealSocket (the default) sends every request through the system's ICMP
//   socket; kReachable answers every request at once with IP_SUCCESS, a round trip of 0 ms and the data
//   echoed, from the destination; kUnreachable answers none: IcmpSendEcho returns 0 with IP_REQ_TIMED_OUT at
//   once, without waiting for the time-out. Only tests set it (ScopedReachability restores the earlier mode
//   at scope exit); nothing on the network can.
// - LastRequest(): the last request IcmpSendEcho accepted (its arguments passed the checks), in any mode;
//   none before the first. RequestCount(): how many it accepted since the process started.
// - PingSocketsAllowed(): whether the calling thread may open an unprivileged ICMP socket (net.ipv4.
//   ping_group_range of its network namespace); tests of the real socket skip when it is false.
// Any thread.
#pragma once

#include <optional>

#include "platform/icmp/echo_request.h"

namespace icmp::testing {

enum class Reachability { kRealSocket, kReachable, kUnreachable };

void SetReachability(Reachability reachability);
Reachability CurrentReachability();

class ScopedReachability {
public:
    explicit ScopedReachability(Reachability reachability) : m_earlier(CurrentReachability()) {
        SetReachability(reachability);
    }
    ~ScopedReachability() { SetReachability(m_earlier); }
    ScopedReachability(const ScopedReachability&) = delete;
    ScopedReachability& operator=(const ScopedReachability&) = delete;

private:
    Reachability m_earlier;
};

std::optional<EchoRequest> LastRequest();
unsigned RequestCount();

bool PingSocketsAllowed();

}  // namespace icmp::testing

namespace icmp {

// For the library itself: the mode now in force, and the record of an accepted request.
testing::Reachability ReachabilityInForce();
void RecordRequest(const EchoRequest& request);

}  // namespace icmp
