// The real echo: one request over an unprivileged ICMP datagram socket of its own.
//
// Contract:
// - SendOverPingSocket(request): sends the request and waits for its answer at most request.timeoutMs (on
//   the monotonic clock). Answers the echo reply, or the ICMP error the network sent back (as an IP_*
//   status), or no reply with the error IcmpSendEcho reports (see icmp_api.h). Blocks the calling thread;
//   the socket is the calling thread's, so it lives in that thread's network namespace.
// - OpenPingSocket(): a new ICMP datagram socket (close-on-exec), or -1 with errno set.
// - ReadEchoReply(bytes, count, sequence, from): what one datagram the socket received says, as it came off
//   the network: the echo reply to this socket's request of that sequence number (from `from`, network
//   byte order; its data the bytes after the 8-byte ICMP header), or nothing for anything else (fewer bytes
//   than a header, another type, another sequence). Never reads past `count`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/icmp/echo_request.h"

namespace icmp {

[[nodiscard]] EchoAnswer SendOverPingSocket(const EchoRequest& request);
[[nodiscard]] int OpenPingSocket();
[[nodiscard]] std::optional<EchoAnswer> ReadEchoReply(const BYTE* bytes, size_t count, uint16_t sequence,
                                                      IPAddr from);

}  // namespace icmp
