// AcknowledgedBytes: how much of what a TCP socket sent its peer has taken so far (the bytes the peer's
// system acknowledged), read from the system without waiting. A peer whose receive buffer is full
// acknowledges nothing more until its application reads, so the count moves exactly while the peer takes
// what it is sent, however slowly, and stands still while it reads nothing.
//
// Contract: the count, which never goes down for one connection; none for a socket that is not a
// connected TCP socket (or is closed meanwhile). Any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/winsock/socket_api.h"

std::optional<uint64_t> AcknowledgedBytes(SOCKET socket);
