// TDatagramChannel: what the UDP channels (net/channels/udp_channel.h, net/channels/udp_channel_async.h)
// share: their socket handle, their four socket options, address reuse and the last error. Also here: the
// socket address of an IPv4 address and port in host order, and back.
//
// Contract:
// - Option setters (SetReceiveTimeout, SetReceiveBufferSize, SetSendTimeout, SetSendBufferSize: SO_RCVTIMEO,
//   SO_RCVBUF, SO_SNDTIMEO, SO_SNDBUF; ms or bytes): kOptionNotSet changes nothing (TRUE). Another value is
//   recorded and, when there is a socket, set on it at once: FALSE when setsockopt fails. Without a socket
//   the value waits for ApplyOptions (TRUE). ApplyOptions sets every recorded option on the socket, so the
//   derived Open keeps what was set before it.
// - SetReuseAddress: SO_REUSEADDR on the socket. GetLastError: TWinsock::GetLastError.
// - ReceiveDatagram: one blocking datagram (WSAEMSGSIZE when it does not fit: its bytes are lost); the
//   sender becomes the peer; a failure writes 0 and sets the peer to 0.
// - GetSocket: the handle, INVALID_SOCKET when there is none; any thread (atomic).
#pragma once

#include <atomic>

#include "core/winsock_startup.h"
#include "net/channels/channel.h"
#include "platform/base/types.h"
#include "platform/winsock/socket_api.h"

class TDatagramChannel : public TChannel, public TWinsock {
public:
    BOOL SetReceiveTimeout(DWORD milliseconds) override;
    BOOL SetReceiveBufferSize(DWORD bytes) override;
    BOOL SetSendTimeout(DWORD milliseconds) override;
    BOOL SetSendBufferSize(DWORD bytes) override;
    TNetErrorCode GetLastError() override;

    BOOL SetReuseAddress();
    SOCKET GetSocket() const { return m_hSocket.load(); }

protected:
    TDatagramChannel() = default;

    // FALSE when one of the recorded options fails (the others are set all the same).
    BOOL ApplyOptions() const;
    // One blocking datagram: the count (0 on failure) and its sender recorded as the peer (0 on failure).
    BOOL ReceiveDatagram(BYTE* buffer, DWORD length, DWORD* received);
    // Records the sender of a datagram (or 0.0.0.0:0) as the peer.
    virtual void RecordPeer(const sockaddr_in& from);

    std::atomic<SOCKET> m_hSocket{INVALID_SOCKET};

private:
    enum Option { ReceiveTimeout, ReceiveBufferSize, SendTimeout, SendBufferSize, kOptionCount };

    BOOL SetOption(Option option, DWORD value);
    BOOL SetOnSocket(Option option, DWORD value, SOCKET socket) const;

    std::atomic<DWORD> m_aOptions[kOptionCount] = {kOptionNotSet, kOptionNotSet, kOptionNotSet,
                                                   kOptionNotSet};
};

sockaddr_in MakeSocketAddress(DWORD address, DWORD port);
DWORD AddressOf(const sockaddr_in& address);
DWORD PortOf(const sockaddr_in& address);
// SO_REUSEADDR on a socket; TRUE when set.
BOOL SetReuseAddress(SOCKET socket);
