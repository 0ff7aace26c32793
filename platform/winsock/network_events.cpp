/*
 * Implements the socket side of network event objects. WSAEventSelect checks the mask and the
 * event handle and hands both to the socket object, and WSAEnumNetworkEvents hands out the
 * socket's recorded events, resetting the event when one is given. Both report failures with
 * SOCKET_ERROR and WSASetLastError.
 */
#include "platform/winsock/network_events.h"

#include "platform/winsock/event_object.h"
#include "platform/winsock/socket_object.h"

using winsock::detail::EventObject;
using winsock::detail::FindSocket;

int WSAEventSelect(SOCKET s, WSAEVENT event, LONG networkEvents) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    // Only FD_CONNECT may be selected, and any other bit fails even when FD_CONNECT is also set.
    if (networkEvents & ~FD_CONNECT) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    std::shared_ptr<EventObject> object;
    // Mask 0 ends the selection, so the event handle is not looked up and a null object is passed
    // on.
    if (networkEvents != 0) {
        object = kernel::FindObject<EventObject>(event);
        if (!object) {
            WSASetLastError(WSAEINVAL);
            return SOCKET_ERROR;
        }
    }
    if (int error = socket->EventSelect(std::move(object), networkEvents)) {
        WSASetLastError(error);
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, LPWSANETWORKEVENTS networkEvents) {
    auto socket = FindSocket(s);
    if (!socket) return SOCKET_ERROR;
    if (!networkEvents) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::shared_ptr<EventObject> object;
    if (event) {
        object = kernel::FindObject<EventObject>(event);
        if (!object) {
            WSASetLastError(WSAEINVAL);
            return SOCKET_ERROR;
        }
    }
    socket->TakeNetworkEvents(*networkEvents, object.get());
    return 0;
}
