// TWinsock: the process-wide Windows Sockets start-up count, and the transport error codes. Every user of
// sockets (channels, address look-ups, local host information) holds one reference while it needs sockets;
// the first reference starts Windows Sockets and the last one stops it. It lives in the core, below the
// network stack, so that the core's own users need not call upwards; the network stack uses this same class.
//
// Contract:
// - An object holds one reference from construction to destruction (every socket-owning channel derives
//   from TWinsock). A copy holds one more; assignment changes no count. The first reference calls
//   WSAStartup(2.2) whatever the outcome (a failure is traced: the count is 1 all the same and the next
//   socket call fails with WSANOTINITIALISED); the last one calls WSACleanup (a failure is traced).
// - Startup: takes one reference. The first calls WSAStartup(2.2); its failure is traced and answers false
//   (the count is 1 all the same, so the caller's paired Cleanup balances); otherwise true when the
//   version granted is 2.2. Later references answer true without calling Windows Sockets.
// - Cleanup: gives back one reference; the last calls WSACleanup, whose failure is traced and answers
//   false. A Cleanup with no reference left changes nothing and answers true.
// - GetVersion: the version the first start-up obtained (0 before any).
// - MapError(error): the transport code of a Windows or Winsock error number; total (numbers without a
//   code of their own, ERROR_IO_PENDING and WSAEACCES among them, are NetFailure).
// - GetLastError: MapError of the calling thread's WSAGetLastError.
// - Any thread: the count and the calls on its transitions are made under one process-wide lock.
// REQUIRES: every Startup is paired with one Cleanup by the caller, on its failure paths too.
#pragma once

#include "core/net_error_code.h"
#include "platform/base/types.h"

class TWinsock {
public:
    TWinsock();
    TWinsock(const TWinsock&);
    TWinsock& operator=(const TWinsock&) { return *this; }
    virtual ~TWinsock();

    static bool Startup();
    static bool Cleanup();
    static WORD GetVersion();
    static TNetErrorCode MapError(INT error);
    static TNetErrorCode GetLastError();
};
