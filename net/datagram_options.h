// TDatagramOptions: the four socket options a datagram channel records and applies to its socket
// (SO_RCVTIMEO, SO_RCVBUF, SO_SNDTIMEO, SO_SNDBUF; time-outs in ms, sizes in bytes).
//
// Contract:
// - Set(option, value, socket): kOptionNotSet leaves everything as it is (TRUE). Another value is recorded
//   and, when there is a socket, set on it at once: FALSE when setsockopt fails. Without a socket the value
//   waits for the next Apply (TRUE).
// - Apply(socket): sets every recorded option on the socket; FALSE when one of them fails (the others are
//   set all the same).
// - Any thread; the values are atomic.
// Also here: the socket address of an IPv4 address and port in host order, and back.
#pragma once

#include <atomic>

#include "net/channel.h"
#include "platform/base/types.h"
#include "platform/winsock/socket_api.h"

class TDatagramOptions {
public:
    enum Option { ReceiveTimeout, ReceiveBufferSize, SendTimeout, SendBufferSize, kCount };

    BOOL Set(Option option, DWORD value, SOCKET socket);
    BOOL Apply(SOCKET socket) const;
    DWORD Get(Option option) const { return m_aValues[option].load(); }

private:
    static BOOL SetOnSocket(Option option, DWORD value, SOCKET socket);

    std::atomic<DWORD> m_aValues[kCount] = {kOptionNotSet, kOptionNotSet, kOptionNotSet, kOptionNotSet};
};

sockaddr_in MakeSocketAddress(DWORD address, DWORD port);
DWORD AddressOf(const sockaddr_in& address);
DWORD PortOf(const sockaddr_in& address);
