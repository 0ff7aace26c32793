// Test support for code that sends IP multicast. Group traffic of tests never leaves the loopback interface:
// - A test process that links this enters a private network namespace of its own before main runs (while it
//   has one thread), with only its loopback interface, brought up; it needs the right to make one (root, or
//   an unprivileged user namespace).
// - Where it may not, the process stays on the host, and tests send their group traffic out of 127.0.0.1
//   (IP_MULTICAST_IF), which keeps it on the loopback interface.
// - Multicast() probes once (one datagram to a test group, out of 127.0.0.1 only) whether group traffic
//   gets through on loopback; VEXA_REQUIRE_MULTICAST() skips the calling test, saying why, when it does not.
// - TestGroup(): an administratively scoped group (239.255.x.y, host order), random per process, so tests of
//   processes that share the host's loopback rarely meet.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/base/types.h"

namespace winsock::testing {

struct MulticastSupport {
    bool available = false;
    bool privateNetwork = false;  // the process runs in a network namespace of its own
    std::string reason;           // why group traffic is not available
};

const MulticastSupport& Multicast();

DWORD TestGroup();

}  // namespace winsock::testing

#define VEXA_REQUIRE_MULTICAST()                                                                            \
    do {                                                                                                    \
        const ::winsock::testing::MulticastSupport& vexaMulticast = ::winsock::testing::Multicast();        \
        if (!vexaMulticast.available) GTEST_SKIP() << "no multicast on loopback: " << vexaMulticast.reason; \
    } while (0)
