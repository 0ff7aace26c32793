/*
 * Checks each row of the errno table on two paths: the default stream-and-call path and the
 * datagram-completion path. Also checks the three answers a refused connection gets, by socket
 * kind and path.
 */
#include "platform/winsock/wsa_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using winsock::ErrorPath;
using winsock::SocketKind;
using winsock::WsaErrorFromErrno;

TEST(WsaErrorTest, EveryErrnoTheSocketsRaiseHasItsWinsockNumber) {
    struct Case {
        int error;
        int wsa;
    };
    // The expected numbers are written out rather than taken from the WSA macros, so a wrong macro
    // value fails here too.
    const Case cases[] = {
        {EINTR, 10004},
        {EBADF, 10038},
        {EACCES, 10013},
        {EPERM, 10013},
        {EFAULT, 10014},
        {EINVAL, 10022},
        {EMFILE, 10024},
        {ENFILE, 10024},
        {EAGAIN, 10035},
        {EINPROGRESS, 10035},  // a non-blocking connect under way is "would block" on Windows
        {EALREADY, 10037},
        {ENOTSOCK, 10038},
        {EDESTADDRREQ, 10039},
        {EMSGSIZE, 10040},
        {EPROTOTYPE, 10041},
        {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043},
        {ESOCKTNOSUPPORT, 10044},
        {EOPNOTSUPP, 10045},
        {EPFNOSUPPORT, 10046},
        {EAFNOSUPPORT, 10047},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {ENETDOWN, 10050},
        {ENETUNREACH, 10051},
        {ENETRESET, 10052},
        {ECONNABORTED, 10053},
        {ECONNRESET, 10054},
        {EPIPE, 10054},  // a send to a connection the peer closed
        {ENOBUFS, 10055},
        {ENOMEM, 10055},
        {EISCONN, 10056},
        {ENOTCONN, 10057},
        {ESHUTDOWN, 10058},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {ELOOP, 10062},
        {ENAMETOOLONG, 10063},
        {EHOSTDOWN, 10064},
        {EHOSTUNREACH, 10065},
        {ENOENT, 10107},  // anything else: a failed system call
        {0, 10107},
    };
    for (const Case& c : cases) {
        // Prints the errno with any failing expectation, so a failure names its row.
        SCOPED_TRACE(c.error);
        EXPECT_EQ(c.wsa, WsaErrorFromErrno(c.error));
        // ECONNREFUSED is skipped here because a datagram completion turns it into
        // ERROR_PORT_UNREACHABLE, which the next test covers. Every other errno gets the same
        // number on any kind and path.
        if (c.error != ECONNREFUSED) {
            EXPECT_EQ(c.wsa, WsaErrorFromErrno(c.error, SocketKind::Datagram, ErrorPath::Completion));
        }
    }
}

TEST(WsaErrorTest, AnIcmpRefusalOfADatagramIsAResetOrAnUnreachablePort) {
    // A stream socket ignores the path: a refusal stays WSAECONNREFUSED even on completion.
    EXPECT_EQ(WSAECONNREFUSED, WsaErrorFromErrno(ECONNREFUSED, SocketKind::Stream, ErrorPath::Completion));
    EXPECT_EQ(WSAECONNRESET, WsaErrorFromErrno(ECONNREFUSED, SocketKind::Datagram, ErrorPath::Call));
    // The same refusal on a datagram completion becomes ERROR_PORT_UNREACHABLE, while the call
    // path above gave WSAECONNRESET.
    EXPECT_EQ(ERROR_PORT_UNREACHABLE,
              WsaErrorFromErrno(ECONNREFUSED, SocketKind::Datagram, ErrorPath::Completion));
}

}  // namespace
