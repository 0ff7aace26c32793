// TMulticastChannel: blocking IP multicast (channel kind 4) over a MulticastSocket
// (net/channels/multicast_socket.h).
//
// Contract (beyond net/channels/channel.h):
// - Made with a Windows Sockets start-up of its socket's own. Buffer sizes (receive 40000, send 8000 bytes)
//   and time-outs (0 = none) are recorded by the setters (TRUE; kOptionNotSet changes nothing) and given
//   to the socket by Open.
// - Open(local address, group address, local port, group port, flag (not used)): the group is recorded and
//   the socket opened on it (joined for receiving too when the local port is not 0), with address reuse and
//   a time to live of 60; TRUE when it opened. IsOpen: joined. Close: leaves the group; TRUE.
// - Receive / Send: FALSE while no group was ever given (the socket is not touched); otherwise one datagram
//   (from the group / to the group and group port), TRUE with its length unless the socket failed (count 0).
//   The peer is not recorded. GetLastError: TWinsock::GetLastError.
// - Threads: as TChannel; Close may come from another thread and ends a blocked Receive.
#pragma once

#include <atomic>

#include "net/channels/channel.h"
#include "net/channels/multicast_socket.h"

class TMulticastChannel final : public TChannel {
public:
    static constexpr DWORD kDefaultReceiveBuffer = 40000;
    static constexpr DWORD kDefaultSendBuffer = 8000;
    static constexpr DWORD kTimeToLive = 60;

    TMulticastChannel();
    ~TMulticastChannel() override = default;

    [[nodiscard]] BOOL Open(DWORD localAddress, DWORD groupAddress, DWORD localPort, DWORD groupPort,
                            BYTE flag) override;
    BOOL Close() override;
    BOOL IsOpen() override;
    [[nodiscard]] BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override;
    [[nodiscard]] BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent) override;
    BOOL SetReceiveTimeout(DWORD milliseconds) override;
    BOOL SetReceiveBufferSize(DWORD bytes) override;
    BOOL SetSendTimeout(DWORD milliseconds) override;
    BOOL SetSendBufferSize(DWORD bytes) override;
    TNetErrorCode GetLastError() override;

    MulticastSocket& GetMulticastSocket() { return m_Socket; }

private:
    MulticastSocket m_Socket;
    std::atomic<DWORD> m_dwGroupAddress{0};
    DWORD m_dwReceiveBufferSize = kDefaultReceiveBuffer;
    DWORD m_dwSendBufferSize = kDefaultSendBuffer;
    DWORD m_dwReceiveTimeout = 0;
    DWORD m_dwSendTimeout = 0;
};
