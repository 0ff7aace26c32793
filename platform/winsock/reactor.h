// Internal: the one thread ("winsock-io") that waits on epoll for the sockets with an event selection and
// lets each ready one record the end of its connect. (Overlapped operations are carried out by the threads
// that wait on their completion port, completion_port.h.) Started by the first Watch; it lives as long as
// the process. Registrations are edge-triggered and name the socket by its handle, so a socket closed
// meanwhile is simply not found.
#pragma once

#include "platform/winsock/socket_api.h"

namespace winsock::detail {

// False when the reactor cannot be started or the descriptor not registered.
bool Watch(int fd, SOCKET handle);
void Unwatch(int fd);

}  // namespace winsock::detail
