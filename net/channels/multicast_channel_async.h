// TMulticastChannelAsync: overlapped IP multicast on the IO completion pool (channel kind 6): a
// TUdpChannelAsync whose socket is a multipoint leaf joined to a group.
//
// Contract (beyond net/channels/udp_channel_async.h):
// - Open(local address, group address, local port, group port, flag (not used)): closes an open socket
//   first; a new overlapped multipoint socket on the pool with SO_REUSEADDR; binds (local address, local
//   port) and makes the local address the multicast interface, and is "bound" when both succeeded (a
//   receiver of the group listens on the wildcard address at the port: platform/winsock/socket_api.h);
//   joins the group for sending and receiving when bound, else for sending only (a failed bind or join
//   does not fail the open); applies the recorded options and a multicast scope (time to live) of 60.
//   Sends go to the group and group port. TRUE unless the socket cannot be made.
// - Close: leaves the group by closing the one socket (the leaf is that socket), then as TUdpChannelAsync.
#pragma once

#include "net/channels/udp_channel_async.h"

class TMulticastChannelAsync final : public TUdpChannelAsync {
public:
    static constexpr int kTimeToLive = 60;

    TMulticastChannelAsync(TChannelReceiver* receiver, BYTE usePool);
    ~TMulticastChannelAsync() override;

    [[nodiscard]] BOOL Open(DWORD localAddress, DWORD groupAddress, DWORD localPort, DWORD groupPort,
                            BYTE flag) override;
    BOOL Close() override;

    SOCKET GetLeafSocket() const { return m_hLeaf.load(); }

private:
    BOOL Join(DWORD groupAddress, DWORD groupPort);

    std::atomic<SOCKET> m_hLeaf{INVALID_SOCKET};
};
