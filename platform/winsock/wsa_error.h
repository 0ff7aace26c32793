// Windows Sockets error numbers, and the one table that turns a Linux errno into them.
//
// Contract:
// - The WSA* numbers are those of Windows Sockets; WSAGetLastError answers them after a failed call.
//   WSA_IO_PENDING (997) means an overlapped operation was started and will complete later;
//   WSA_OPERATION_ABORTED (995) is the outcome of an overlapped operation cut short by closesocket.
// - WsaErrorFromErrno(errno, kind): the Winsock number of a failed system call. Every errno has an answer
//   (one the table does not know gives WSASYSCALLFAILURE). A refused connection (ECONNREFUSED) is
//   WSAECONNREFUSED on a stream socket; on a datagram socket it is the ICMP answer of an earlier send,
//   which Windows reports as WSAECONNRESET from the blocking calls and ERROR_PORT_UNREACHABLE from an
//   overlapped operation.
// - WSASetLastError: sets the calling thread's last error (the same value GetLastError answers).
#pragma once

#include "platform/base/types.h"
#include "platform/base/win_error.h"

#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSASYSCALLFAILURE 10107
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

#define WSA_INVALID_HANDLE ERROR_INVALID_HANDLE
#define WSA_INVALID_PARAMETER ERROR_INVALID_PARAMETER
#define WSA_OPERATION_ABORTED ERROR_OPERATION_ABORTED
#define WSA_IO_PENDING ERROR_IO_PENDING

void WSASetLastError(int error);

namespace winsock {

enum class SocketKind { Stream, Datagram };

// How a failed call reports itself: the blocking calls, or the completion of an overlapped operation.
enum class ErrorPath { Call, Completion };

int WsaErrorFromErrno(int error, SocketKind kind = SocketKind::Stream, ErrorPath path = ErrorPath::Call);

}  // namespace winsock
