// AcknowledgedBytes: how much of what a TCP socket sent its peer has taken so far (the bytes the peer's
// system acknowledged), read from the system without waiting. A peer whose receive buffer is full
// acknowledges nothing more until its application has read a good part of it (reader_pace.h), so the count
// moves while the peer takes what it is sent, by steps for a slow reader, and stands still while it reads
// nothing.
//
// Contract: the count, which never goes down for one connection; none for a socket that is not a
// connected TCP socket (or is closed meanwhile), or when the system's answer stops before the count (an
// older system). AcknowledgedBytesIn reads it from such an answer of `length` bytes. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/winsock/socket_api.h"

std::optional<uint64_t> AcknowledgedBytes(SOCKET socket);
std::optional<uint64_t> AcknowledgedBytesIn(const void* answer, size_t length);
