// SocketSendState: how much of what a TCP socket sent its peer has taken so far (the bytes the peer's
// system acknowledged), and whether anything the socket was given still waits for the peer (sent and not
// acknowledged, or not sent yet), read from the system without waiting. A peer whose receive buffer is full
// acknowledges nothing more until its application has read a good part of it (reader_pace.h), so the count
// moves while the peer takes what it is sent, by steps for a slow reader, and stands still while it reads
// nothing; what it does not take waits in the socket however little it is.
//
// Contract: the state, whose count never goes down for one connection; none for a socket that is not a
// connected TCP socket (or is closed meanwhile), or when the system's answer stops before the count of
// unsent bytes (a system older than Linux 4.6). SocketSendStateIn reads it from such an answer of `length`
// bytes. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/winsock/socket_api.h"

struct SocketSendState {
    uint64_t acknowledged = 0;
    bool waiting = false;  // something given to the socket is not acknowledged yet
};

std::optional<SocketSendState> GetSocketSendState(SOCKET socket);
std::optional<SocketSendState> SocketSendStateIn(const void* answer, size_t length);
