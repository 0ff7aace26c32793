// TUdpChannel: blocking UDP (channel kinds 0 and 3).
//
// Contract (beyond net/channels/channel.h):
// - Open(local address (not used), remote address, local port, remote port, reuse): a new UDP socket (an
//   open channel's socket is closed first); reuse: SO_REUSEADDR; the remote address and port become the
//   destination of sends; a local port other than 0 is bound on every local address (FALSE when that
//   fails: the socket stays until Close); remote 255.255.255.255 sets SO_BROADCAST. The recorded options
//   are applied. TRUE.
// - Close: closes the socket and forgets it (a second Close answers FALSE and touches nothing). TRUE when
//   the socket closed. IsOpen: between a successful Open and Close.
// - Receive: one datagram (WSAEMSGSIZE when it does not fit: its bytes are lost); the sender becomes the
//   peer. A failure writes 0 and sets the peer to 0. Send: one datagram to the remote address; TRUE only
//   when it went whole, sent = 0 otherwise.
// - Options (net/channels/datagram_channel.h): all four are applied again by Open, so a value set before Open
// is
//   kept.
// - No asynchronous operation.
// - Threads: as TChannel; Close may come from another thread and ends a blocked Receive.
#pragma once

#include <atomic>

#include "net/channels/datagram_channel.h"

class TUdpChannel final : public TDatagramChannel {
public:
    TUdpChannel() = default;
    ~TUdpChannel() override;

    [[nodiscard]] BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort,
                            BYTE reuse) override;
    BOOL Close() override;
    BOOL IsOpen() override;
    [[nodiscard]] BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override;
    [[nodiscard]] BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent) override;
    void SetRemoteAddress(DWORD address, DWORD port) override;

private:
    std::atomic<DWORD> m_bOpen{0};
    sockaddr_in m_RemoteAddress{};
    sockaddr_in m_LocalAddress{};
};
