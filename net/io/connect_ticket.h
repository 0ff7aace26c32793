// TConnectTicket: one asynchronous connect as the socket-event object (net/io/active_object_ex.h) sees it.
// The socket that asks for the connect makes the ticket and shares it with the request, so the request may
// outlive the socket safely: the ticket, not the socket, says whether the connect is still wanted.
//
// Contract:
// - GetSocket: the handle to connect, fixed when the connect was asked for.
// - IsCancelled: true once the socket was closed or destroyed since; the socket-event object then gives up
//   the connect (its slot or its place in the line) and completes the ticket with ERROR_OPERATION_ABORTED.
//   Any thread.
// - Complete(error): the connect's outcome (0, a Winsock error, or ERROR_OPERATION_ABORTED), called exactly
//   once, on the socket-event thread.
#pragma once

#include "platform/base/types.h"
#include "platform/winsock/socket_api.h"

class TConnectTicket {
public:
    virtual ~TConnectTicket() = default;
    virtual SOCKET GetSocket() const = 0;
    virtual bool IsCancelled() const = 0;
    virtual void Complete(DWORD error) = 0;
};
