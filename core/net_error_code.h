// TNetErrorCode: the transport error codes that channels report to their users (TWinsock::MapError turns a
// Windows or Winsock error number into one).
#pragma once

#include "platform/base/types.h"

enum TNetErrorCode : DWORD {
    NetSuccess = 0,
    NetFailure = 1,       // any other failure
    NetNotSupported = 2,  // the channel does not implement the operation
    NetAborted = 3,       // cancelled: an overlapped operation cut short by closing its socket
    NetTimedOut = 4,
    NetAddressInUse = 5,
    NetAddressNotAvailable = 6,
    NetNotSocket = 7,
    NetNetworkUnreachable = 8,
    NetNoBuffers = 9,
    NetConnectionAborted = 10,  // aborted locally
    NetConnectionReset = 11,    // reset by the peer
    NetConnectionRefused = 12,
    NetPortUnreachable = 13,  // a datagram answered by ICMP "port unreachable"
    NetDisconnected = 14,     // the peer closed the connection (no Winsock error stands for it)
};
