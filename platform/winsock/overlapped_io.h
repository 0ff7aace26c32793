// Overlapped socket I/O and IO completion ports. The threads that wait on a port carry out its sockets'
// operations (completion_port.h).
//
// Contract:
// - CreateIoCompletionPort(INVALID_HANDLE_VALUE, null, 0, n): a new, empty completion port (a kernel
//   handle, closed with CloseHandle). CreateIoCompletionPort(socket, port, key, n): associates the socket
//   with the port under the key and answers the port; a socket is associated once (a second association
//   fails with ERROR_INVALID_PARAMETER). The concurrency value n is accepted and not used. Failures answer
//   null with GetLastError set.
// - WSARecv / WSASend / WSARecvFrom / WSASendTo with an OVERLAPPED start an operation on a socket that is
//   associated with a port (otherwise WSAEINVAL). The answer is 0 when it completed at once (the count is
//   written to *bytes when bytes is not null) or SOCKET_ERROR with WSA_IO_PENDING when it will complete
//   later; in both cases exactly one completion packet {key, bytes, error, OVERLAPPED} is queued on the port
//   when the operation ends. Any other failure answers SOCKET_ERROR with its error and queues nothing. A
//   pending operation ends with its outcome, or with WSA_OPERATION_ABORTED when the socket is closed first.
//   The buffers, the OVERLAPPED and the from-address must stay valid until the completion is taken; after
//   closesocket returns, the stand-in no longer touches the buffers of the socket's operations. An operation
//   that did not complete at once progresses while a thread waits on the port (GetQueuedCompletionStatus),
//   as its completion is only seen there.
//   - Receives and sends of one socket are carried out in the order they were started. A stream send
//     completes when every byte went (or fails). A datagram longer than the receive buffer completes with
//     WSAEMSGSIZE and the buffer's length. A stream receive of the end of the connection completes with 0
//     bytes and no error.
//   - Without an OVERLAPPED the WSA calls are the blocking calls of socket_api.h with several buffers.
//   - The completion routine argument must be null (WSAEINVAL otherwise): completions go to ports only.
// - GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, time-out ms): takes the oldest packet the
//   calling thread may take. TRUE for a successful operation; FALSE with the OVERLAPPED, the count and the
//   key set and GetLastError = the operation's error for a failed one; FALSE with a null OVERLAPPED and
//   WAIT_TIMEOUT when nothing came in time; ERROR_ABANDONED_WAIT_0 when the port is closed meanwhile;
//   ERROR_INVALID_HANDLE for a handle that is not a port.
//   One socket's completions run one at a time: a packet of a socket is not handed out while another
//   thread still serves an earlier packet of the same socket, i.e. until that thread asks the port for its
//   next packet (or ends). Later packets of other sockets pass it by.
// - PostQueuedCompletionStatus(port, bytes, key, overlapped): queues a packet of the caller's own (a packet
// of
//   no socket: any thread may take it); FALSE with ERROR_INVALID_HANDLE for a handle that is not a port.
// - Closing a port drops the packets still queued; operations of its sockets that end later have nobody to
//   complete to.
#pragma once

#include "platform/base/types.h"
#include "platform/winsock/socket_api.h"

struct OVERLAPPED {
    ULONG_PTR Internal;      // the operation's error once it completed
    ULONG_PTR InternalHigh;  // the bytes it transferred
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
using WSAOVERLAPPED = OVERLAPPED;
using LPWSAOVERLAPPED = OVERLAPPED*;

struct WSABUF {
    ULONG len;
    CHAR* buf;
};
using LPWSABUF = WSABUF*;

using LPWSAOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD error, DWORD bytes, LPWSAOVERLAPPED overlapped,
                                                    DWORD flags);

HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingPort, ULONG_PTR completionKey,
                              DWORD numberOfConcurrentThreads);
BOOL GetQueuedCompletionStatus(HANDLE port, LPDWORD bytes, ULONG_PTR* completionKey, LPOVERLAPPED* overlapped,
                               DWORD milliseconds);
BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR completionKey, LPOVERLAPPED overlapped);

int WSARecv(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesReceived, LPDWORD flags,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSASend(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesSent, DWORD flags,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSARecvFrom(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesReceived, LPDWORD flags,
                sockaddr* from, int* fromLength, LPWSAOVERLAPPED overlapped,
                LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
int WSASendTo(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesSent, DWORD flags,
              const sockaddr* to, int toLength, LPWSAOVERLAPPED overlapped,
              LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
