// Network event objects: the FD_CONNECT notification of a non-blocking connect.
//
// Contract:
// - WSACreateEvent: a manual-reset event, not signalled (a kernel handle); WSA_INVALID_EVENT when it cannot
// be
//   made. WSACloseEvent closes it (FALSE with WSA_INVALID_HANDLE for a handle that is not an event).
//   WSAResetEvent returns it to not signalled (FALSE with WSA_INVALID_HANDLE likewise).
// - WSAEventSelect(socket, event, FD_CONNECT): puts the socket in non-blocking mode, forgets the events
//   recorded so far and records FD_CONNECT, with its outcome, when a connect started on the socket ends
//   (also when it ended at once); the event is then signalled. Mask 0 ends the selection (the socket stays
//   non-blocking; FIONBIO may then switch it back). Any other event bit fails with WSAEINVAL.
// - WSAEnumNetworkEvents(socket, event or null, &events): hands out and forgets the recorded events:
//   lNetworkEvents has FD_CONNECT when one was recorded, with iErrorCode[FD_CONNECT_BIT] = 0 for a
//   connection made, else its Winsock error (WSAECONNREFUSED, WSAETIMEDOUT, ...). The event, when given, is
//   reset. 0 on success.
// - WSAWaitForMultipleEvents(n (1..64), events, FALSE, time-out ms, alertable): WSA_WAIT_EVENT_0 + the
//   lowest index of a signalled event (its state is kept), WSA_WAIT_TIMEOUT when none is signalled in time,
//   WSA_WAIT_FAILED (with WSA_INVALID_HANDLE or WSA_INVALID_PARAMETER) for a handle that is not an event,
//   a count out of range or waitAll TRUE (not offered). Alertable is ignored: nothing queues interrupt
//   calls here. A close of a waited event does not end the wait.
// - Any thread.
#pragma once

#include "platform/base/types.h"
#include "platform/winsock/socket_api.h"

using WSAEVENT = HANDLE;
#define WSA_INVALID_EVENT (static_cast<WSAEVENT>(nullptr))
#define WSA_MAXIMUM_WAIT_EVENTS 64
#define WSA_WAIT_EVENT_0 0u
#define WSA_WAIT_TIMEOUT 258u
#define WSA_WAIT_FAILED 0xFFFFFFFFu
#define WSA_INFINITE INFINITE

#define FD_CONNECT_BIT 4
#define FD_CONNECT (1 << FD_CONNECT_BIT)
#define FD_MAX_EVENTS 10

struct WSANETWORKEVENTS {
    LONG lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};
using LPWSANETWORKEVENTS = WSANETWORKEVENTS*;

WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT event);
BOOL WSAResetEvent(WSAEVENT event);
int WSAEventSelect(SOCKET s, WSAEVENT event, LONG networkEvents);
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, LPWSANETWORKEVENTS networkEvents);
DWORD WSAWaitForMultipleEvents(DWORD count, const WSAEVENT* events, BOOL waitAll, DWORD timeout,
                               BOOL alertable);
