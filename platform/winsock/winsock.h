// The Windows Sockets start-up calls the module makes.
//
// Contract:
// - WSAStartup(version, data): starts Windows Sockets for the process; answers 0 and fills data (wVersion
//   is the version granted: the one asked for, at most 2.2; wHighVersion is 2.2), or an error number:
//   WSAEFAULT for a null data, WSAVERNOTSUPPORTED for a major version 0. Start-ups count: each successful
//   one needs its WSACleanup. Any thread.
// - WSACleanup(): gives back one start-up; answers 0, or SOCKET_ERROR with WSAGetLastError() ==
//   WSANOTINITIALISED when no start-up is left. Any thread.
// - WSAGetLastError(): the calling thread's last Windows Sockets error; the same value as GetLastError, as
//   on Windows, so a kernel call that fails in between changes it.
// - Sockets and name look-ups fail with WSANOTINITIALISED while no start-up is held.
#pragma once

#include "platform/base/types.h"
#include "platform/winsock/wsa_error.h"

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

#define SOCKET_ERROR (-1)

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();
int WSAGetLastError();

namespace winsock {

// True while at least one start-up is held.
bool IsStarted();

// Test seams: the number of WSAStartup and WSACleanup calls made so far (successful or not), and a
// failure (with that error number) of the next WSAStartup or WSACleanup. 0 disarms.
unsigned StartupCalls();
unsigned CleanupCalls();
void FailNextStartup(int error);
void FailNextCleanup(int error);

}  // namespace winsock
