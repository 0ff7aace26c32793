// The local host's name and IPv4 addresses, read from the system's interfaces (not from a name look-up,
// which may answer a loopback alias for the host's own name).
//
// Contract:
// - HostName: the host name as gethostname answers it (at most 255 bytes); false when it cannot be read.
// - InterfaceAddresses: the IPv4 addresses of the interfaces that are up, loopback excluded, in the
//   system's interface order, each once; the 4 bytes in network order. Empty when there is none.
// - Any thread. The test seam replaces both answers for the whole process until reset.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace winsock {

using IPv4Address = std::array<BYTE, 4>;

bool HostName(std::string& name);
std::vector<IPv4Address> InterfaceAddresses();

// Test seam: a null name makes HostName fail.
void SetHostForTesting(std::optional<std::string> name, std::vector<IPv4Address> addresses);
void ResetHostForTesting();

}  // namespace winsock
