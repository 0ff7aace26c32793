/*
 * Turns the overlapped UDP channel into a multicast member. Open makes a multipoint socket, binds
 * it, joins the group through WSAJoinLeaf and sets the scope; receives, sends and completions stay
 * with TUdpChannelAsync. Join records the group as the remote address, which is where sends go.
 * Close forgets the leaf before the base closes the socket.
 */
#include "net/channels/multicast_channel_async.h"

#include "Os/debug.h"
#include "platform/winsock/multipoint.h"

namespace {

constexpr DWORD kMultipointFlags =
    WSA_FLAG_OVERLAPPED | WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF;

}  // namespace

TMulticastChannelAsync::TMulticastChannelAsync(TChannelReceiver* receiver, BYTE usePool)
    : TUdpChannelAsync(receiver, usePool) {}

TMulticastChannelAsync::~TMulticastChannelAsync() {
    if (GetSocket() != INVALID_SOCKET) (void)Close();  // the base's close would not forget the leaf
}

BOOL TMulticastChannelAsync::Open(DWORD localAddress, DWORD groupAddress, DWORD localPort, DWORD groupPort,
                                  BYTE) {
    // Only a failure to make the socket fails Open; bind and join failures are traced and the open
    // goes on.
    if (!OpenSocket(kMultipointFlags)) return FALSE;
    (void)SetReuseAddress();  // several members of a group share its port
    if (!Bind(localAddress, localPort)) {
        DEBUG_TRACE(DebugZone_MulticastAsync, u"TMulticastChannelAsync::Open: bind failed (%d)\n",
                    WSAGetLastError());
    }
    // Join runs after Bind because m_bBound decides whether the leaf joins with JL_BOTH or only
    // sends.
    if (!Join(groupAddress, groupPort)) {
        DEBUG_TRACE(DebugZone_MulticastAsync, u"TMulticastChannelAsync::Open: join failed (%d)\n",
                    WSAGetLastError());
    }
    FinishOpen();
    int scope = kTimeToLive;
    DWORD returned = 0;
    (void)WSAIoctl(GetSocket(), SIO_MULTICAST_SCOPE, &scope, sizeof(scope), nullptr, 0, &returned, nullptr,
                   nullptr);
    return TRUE;
}

BOOL TMulticastChannelAsync::Join(DWORD groupAddress, DWORD groupPort) {
    SetRemoteAddress(groupAddress, groupPort);
    const sockaddr_in group = MakeSocketAddress(groupAddress, groupPort);
    WSABUF callee{0, nullptr};
    const SOCKET leaf =
        WSAJoinLeaf(GetSocket(), reinterpret_cast<const sockaddr*>(&group), sizeof(group), nullptr, &callee,
                    nullptr, nullptr, m_bBound.load() ? JL_BOTH : JL_SENDER_ONLY);
    // Stored even when the join failed, in which case Close finds INVALID_SOCKET.
    m_hLeaf = leaf;
    return leaf != INVALID_SOCKET;
}

BOOL TMulticastChannelAsync::Close() {
    const SOCKET leaf = m_hLeaf.exchange(INVALID_SOCKET);
    // A leaf of its own would be closed here; the leaf of a multicast socket is the socket itself, closed
    // once below.
    if (leaf != INVALID_SOCKET && leaf != GetSocket()) (void)winsock::closesocket(leaf);
    return TUdpChannelAsync::Close();
}
