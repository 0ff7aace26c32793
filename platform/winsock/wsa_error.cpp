/*
 * Turns a Linux errno into a Windows Sockets error number. Refused datagrams are handled as a
 * special case first; every other errno goes through a linear scan of one table. WSASetLastError
 * stores into the same last-error slot that GetLastError reads.
 */
#include "platform/winsock/wsa_error.h"

#include <cerrno>

#include "platform/kernel/last_error.h"

namespace winsock {
namespace {

struct ErrnoRow {
    int error;
    int wsa;
};

// A non-blocking connect under way (EINPROGRESS) is WSAEWOULDBLOCK on Windows; a send to a connection the
// peer has closed (EPIPE) is a reset connection.
constexpr ErrnoRow kErrnoTable[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEWOULDBLOCK},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

}  // namespace

int WsaErrorFromErrno(int error, SocketKind kind, ErrorPath path) {
    // This check runs before the table, which would map ECONNREFUSED to WSAECONNREFUSED. On a
    // datagram socket the refusal is the ICMP answer to an earlier send. A blocking call therefore
    // reports WSAECONNRESET, and an overlapped completion reports ERROR_PORT_UNREACHABLE.
    if (error == ECONNREFUSED && kind == SocketKind::Datagram) {
        return path == ErrorPath::Completion ? ERROR_PORT_UNREACHABLE : WSAECONNRESET;
    }
    for (const ErrnoRow& row : kErrnoTable) {
        if (row.error == error) return row.wsa;
    }
    // Any errno the table lacks becomes WSASYSCALLFAILURE, ENOENT and 0 included.
    return WSASYSCALLFAILURE;
}

}  // namespace winsock

void WSASetLastError(int error) {
    // The Winsock number is stored as the DWORD last error, so WSAGetLastError, which casts it
    // back, answers the same value.
    SetLastError(static_cast<DWORD>(error));
}
