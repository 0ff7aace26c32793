// TChannelBuilder: makes channels by kind, destroys them, finds a free local port and resolves host names.
//
// Channel kinds (CreateChannel): 0 and 3 synchronous UDP, 1 TCP stream (below), 4 synchronous multicast,
// 5 overlapped UDP and 6 overlapped multicast on the IO completion pool (net/udp_channel*.h,
// net/multicast_channel*.h); 2 and anything above 6 are no channel. TCP stream variants: 0 connect on use, 1
// listen and accept, 2 connect at open, 3 a socket accepted elsewhere (net/stream_channel*.h). The socket
// under a stream channel is overlapped (net/channels/overlapped_socket.h) when the system is of the NT
// family, else blocking.
//
// Contract:
// - CreateChannel(variant, kind, receiver, async): a new, closed channel, or null for an unknown kind or
//   variant (no socket object is made then), a kind not built here, or a failed allocation. For kind 1 the
//   async flag switches the overlapped machinery of the socket on; the receiver becomes the socket's owner.
//   Kinds 0, 3 and 4 take no receiver; kinds 5 and 6 complete to the receiver on the IO completion pool.
//   Creation never throws.
// - CreateMOChannel(inner, ownsInner, receiver, async): the message framing over the inner channel, or null.
//   With no receiver and async 0 a SyncMOChannel (net/framing/sync_mo_channel.h), otherwise a TAsyncMOChannel
//   (net/framing/async_mo_channel.h) delivering to the receiver, which needs an inner channel that receives
//   asynchronously (null otherwise). With ownsInner the framing channel destroys the inner one with itself;
//   when null is answered the inner channel stays the caller's.
// - DestroyChannel(channel): deletes it (closing it); FALSE only for null.
// - FindFreePort(kind, port): for kind 1 (TCP) or 0 and 3 (UDP), the first port from 1024 to 65000 that a
//   socket of that type can bind on any local address; it is written to port and TRUE is answered. The port
//   is only free at that moment; nothing reserves it. Another kind: port = 0, FALSE, no socket made. None
//   free: port unchanged, FALSE.
// - ResolveAddress(text, address): a dotted address (neither 0.0.0.0 nor 255.255.255.255) is taken as it is;
//   anything else is looked up by name (a null text: the local host). TRUE with the first address in host
//   order; FALSE when the look-up fails.
// - ResolveHostName(text, address): the name look-up alone. REQUIRES: the caller holds a Winsock reference.
// - IsUdpPortFree(port): whether a UDP socket can bind the port on any local address now.
// - GetLocalHostName(buffer, capacity) / GetHostNameByAddress(address, buffer, capacity): the name, cut to
//   capacity - 1 characters and always terminated inside the buffer (nothing written for capacity 0).
//   GetLocalHostName answers TRUE, with an empty name when it cannot be read; GetHostNameByAddress FALSE
//   when the address has no name.
// - Every call that needs Winsock takes its own reference and gives it back on every path (except
//   ResolveHostName). Any thread.
#pragma once

#include <memory>

#include "net/channels/channel.h"
#include "platform/base/types.h"

class TChannelBuilder {
public:
    static constexpr DWORD kTcpKind = 1;
    static constexpr DWORD kUdpKind = 0;
    static constexpr DWORD kUdpKindAlias = 3;
    static constexpr DWORD kMulticastKind = 4;
    static constexpr DWORD kUdpAsyncKind = 5;
    static constexpr DWORD kMulticastAsyncKind = 6;

    static std::unique_ptr<TChannel> CreateChannel(DWORD variant, DWORD kind, TChannelReceiver* receiver,
                                                   BYTE async);
    static std::unique_ptr<TChannel> CreateMOChannel(TChannel* inner, BYTE ownsInner,
                                                     TChannelReceiver* receiver, BYTE async);
    static BOOL DestroyChannel(TChannel* channel);
    [[nodiscard]] static BOOL FindFreePort(DWORD kind, DWORD* port);
    [[nodiscard]] static BOOL ResolveAddress(const WCHAR* text, DWORD* address);
    [[nodiscard]] static BOOL ResolveHostName(const WCHAR* text, DWORD* address);
    static BOOL IsUdpPortFree(WORD port);
    static BOOL GetLocalHostName(WCHAR* buffer, DWORD capacity);
    [[nodiscard]] static BOOL GetHostNameByAddress(DWORD address, WCHAR* buffer, DWORD capacity);
};
