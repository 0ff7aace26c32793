/*
 * Builds channels by looking up the requested kind in a table of factory functions. A TCP kind
 * goes on to a second table indexed by variant, and gets an overlapped socket on the NT platform
 * family or a blocking one elsewhere. The port and host helpers each hold a TWinsock object for
 * the call. The port probes open a throwaway socket, try bind on it and close it. Host names move
 * between UTF-16 and the ANSI code page through ToAnsi and CopyName.
 */
#include "net/channels/channel_builder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "Os/debug.h"
#include "core/winsock_startup.h"
#include "net/channels/blocking_socket.h"
#include "net/channels/multicast_channel.h"
#include "net/channels/multicast_channel_async.h"
#include "net/channels/overlapped_socket.h"
#include "net/channels/stream_channel_connect.h"
#include "net/channels/stream_channel_connect_on_use.h"
#include "net/channels/stream_channel_listen.h"
#include "net/channels/udp_channel.h"
#include "net/channels/udp_channel_async.h"
#include "net/framing/async_mo_channel.h"
#include "net/framing/sync_mo_channel.h"
#include "platform/base/code_page.h"
#include "platform/kernel/os_version.h"
#include "platform/winsock/host_lookup.h"

namespace {

// Inclusive bounds of the FindFreePort search, which tries candidates upward from 1024 and so
// tries at most 63977 ports.
constexpr DWORD kFirstPort = 1024;
constexpr DWORD kLastPort = 65000;

// A failed GetVersionExW counts as not NT, so the caller falls back to the blocking socket.
bool IsNtFamily() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    return GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Moves the socket into the new stream channel, which is built from that socket and the receiver.
template <class Channel>
std::unique_ptr<TChannel> MakeStream(std::unique_ptr<TSocket> socket, TChannelReceiver* receiver) {
    return std::make_unique<Channel>(std::move(socket), receiver);
}

using StreamFactory = std::unique_ptr<TChannel> (*)(std::unique_ptr<TSocket>, TChannelReceiver*);

// The TCP stream variants, by number.
constexpr StreamFactory kStreamVariants[] = {
    &MakeStream<TStreamChannelConnectOnUse>,
    &MakeStream<TStreamChannelListen>,
    &MakeStream<TStreamChannelConnect>,
    &MakeStream<TStreamChannel>,
};

// The variant is checked before any socket is made, so variant 4 or above answers null and creates
// nothing. The async flag reaches only the socket constructor.
std::unique_ptr<TChannel> MakeTcpChannel(DWORD variant, TChannelReceiver* receiver, BYTE async) {
    // std::size(kStreamVariants) is 4 here, so variants 0 to 3 index the table directly.
    if (variant >= std::size(kStreamVariants)) return nullptr;
    std::unique_ptr<TSocket> socket;
    if (IsNtFamily()) {
        socket = std::make_unique<TOverlappedSocket>(async);
    } else {
        socket = std::make_unique<TBlockingSocket>(async);
    }
    return kStreamVariants[variant](std::move(socket), receiver);
}

using ChannelFactory = std::unique_ptr<TChannel> (*)(DWORD variant, TChannelReceiver* receiver, BYTE async);

// The datagram kinds: the blocking ones take no receiver; the overlapped ones complete on the pool.
std::unique_ptr<TChannel> MakeUdpChannel(DWORD, TChannelReceiver*, BYTE) {
    // The blocking datagram kinds ignore the variant, the receiver and the async flag.
    return std::make_unique<TUdpChannel>();
}
std::unique_ptr<TChannel> MakeMulticastChannel(DWORD, TChannelReceiver*, BYTE) {
    return std::make_unique<TMulticastChannel>();
}
std::unique_ptr<TChannel> MakeUdpChannelAsync(DWORD, TChannelReceiver* receiver, BYTE) {
    // The overlapped kinds use the receiver but ignore the variant and the async argument.
    return std::make_unique<TUdpChannelAsync>(receiver, 1);
}
std::unique_ptr<TChannel> MakeMulticastChannelAsync(DWORD, TChannelReceiver* receiver, BYTE) {
    return std::make_unique<TMulticastChannelAsync>(receiver, 1);
}

// Maps one kind number to its factory. Several rows may share a factory, as kinds 0 and 3 both do
// for UDP.
struct KindRow {
    DWORD kind;
    ChannelFactory make;
};

// One row per channel kind that exists.
constexpr KindRow kChannelKinds[] = {
    {TChannelBuilder::kTcpKind, &MakeTcpChannel},
    {TChannelBuilder::kUdpKind, &MakeUdpChannel},
    {TChannelBuilder::kUdpKindAlias, &MakeUdpChannel},
    {TChannelBuilder::kMulticastKind, &MakeMulticastChannel},
    {TChannelBuilder::kUdpAsyncKind, &MakeUdpChannelAsync},
    {TChannelBuilder::kMulticastAsyncKind, &MakeMulticastChannelAsync},
};

// Makes two passes. With length -1, the first call reports the size including the terminator. For
// "abc" it reports 4, the second call fills 4 bytes, and the resize drops the terminator to leave
// 3. A failed size query gives an empty string.
std::string ToAnsi(const WCHAR* text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

// Copies the 8-bit name into the buffer: at most capacity - 1 characters, always terminated.
void CopyName(const char* name, WCHAR* buffer, DWORD capacity) {
    if (!buffer || capacity == 0) return;
    // Sized to the byte length of the name. Passing that explicit length means the conversion
    // result counts no terminator.
    std::u16string wide(std::char_traits<char>::length(name), u'\0');
    const int converted = wide.empty() ? 0
                                       : MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(wide.size()),
                                                             wide.data(), static_cast<int>(wide.size()));
    // A failed conversion (0) gives an empty name. Otherwise the count is cut to capacity - 1, so
    // "station" with capacity 4 copies "sta" and the terminator goes at index 3.
    const size_t count = std::min<size_t>(static_cast<size_t>(std::max(converted, 0)), capacity - 1);
    std::copy_n(wide.data(), count, buffer);
    buffer[count] = u'\0';
}

// Copies the first 4-byte entry, which is in network order, and answers it in host order. A null
// host, list or first entry answers FALSE. A null address still answers TRUE.
bool FirstAddress(const hostent* host, DWORD* address) {
    if (!host || !host->h_addr_list || !host->h_addr_list[0]) return false;
    DWORD network = 0;
    std::memcpy(&network, host->h_addr_list[0], sizeof(network));
    if (address) *address = ntohl(network);
    return true;
}

// Whether a socket of the type can bind any local address at the port.
bool CanBind(SOCKET socket, DWORD port) {
    // A failed bind leaves the socket unbound, so FindFreePort can keep probing the same socket
    // with the next port. A successful bind leaves it bound until the caller closes it.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<WORD>(port));
    return winsock::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

}  // namespace

// Scans the table linearly and uses the first row of the kind. Only std::bad_alloc is turned into
// null here.
std::unique_ptr<TChannel> TChannelBuilder::CreateChannel(DWORD variant, DWORD kind,
                                                         TChannelReceiver* receiver, BYTE async) {
    for (const KindRow& row : kChannelKinds) {
        if (row.kind != kind) continue;
        try {
            return row.make(variant, receiver, async);
        } catch (const std::bad_alloc&) {
            DEBUG_TRACE(DebugZone_ChannelBuilder, u"TChannelBuilder::CreateChannel: out of memory\n");
            return nullptr;
        }
    }
    DEBUG_TRACE(DebugZone_ChannelBuilder, u"TChannelBuilder::CreateChannel: no channel of kind %u\n", kind);
    return nullptr;
}

// A SyncMOChannel is chosen only when there is no receiver and async is 0. Any receiver, or async
// set, leads to TAsyncMOChannel.
std::unique_ptr<TChannel> TChannelBuilder::CreateMOChannel(TChannel* inner, BYTE ownsInner,
                                                           TChannelReceiver* receiver, BYTE async) {
    try {
        if (!receiver && !async) {
            auto channel = std::make_unique<SyncMOChannel>();
            (void)channel->Attach(inner, ownsInner);  // always TRUE
            return channel;
        }
        auto channel = std::make_unique<TAsyncMOChannel>();
        // On refusal, the channel is re-attached with ownsInner 0 before the local pointer is
        // destroyed on return.
        if (!channel->Attach(inner, receiver, ownsInner)) {
            (void)channel->Attach(inner, receiver, 0);  // a refused inner channel stays the caller's
            return nullptr;
        }
        return channel;
    } catch (const std::bad_alloc&) {
        DEBUG_TRACE(DebugZone_ChannelBuilder, u"TChannelBuilder::CreateMOChannel: out of memory\n");
        return nullptr;
    }
}

// Any non-null pointer is deleted, so it must be one this code created and the caller has given
// up, as with release() in the tests.
BOOL TChannelBuilder::DestroyChannel(TChannel* channel) {
    if (!channel) return FALSE;
    delete channel;
    return TRUE;
}

// The literal kinds 0 and 3 are kUdpKind and kUdpKindAlias. Multicast and the overlapped kinds are
// refused.
BOOL TChannelBuilder::FindFreePort(DWORD kind, DWORD* port) {
    int type;
    if (kind == kTcpKind) {
        type = SOCK_STREAM;
    } else if (kind == 0 || kind == 3) {
        type = SOCK_DGRAM;
    } else {
        if (port) *port = 0;
        return FALSE;
    }
    // Keeps Winsock referenced until after closesocket, because locals are destroyed in reverse
    // order.
    TWinsock reference;
    const SOCKET socket = winsock::socket(AF_INET, type, 0);
    // A socket failure answers FALSE and leaves port as it was.
    if (socket == INVALID_SOCKET) return FALSE;
    BOOL found = FALSE;
    // Stops at the first port that binds. If 1024 is held, 1025 is tried next.
    for (DWORD candidate = kFirstPort; candidate <= kLastPort && !found; ++candidate) {
        if (CanBind(socket, candidate)) {
            if (port) *port = candidate;
            found = TRUE;
        }
    }
    winsock::closesocket(socket);
    return found;
}

BOOL TChannelBuilder::ResolveAddress(const WCHAR* text, DWORD* address) {
    TWinsock reference;
    if (text) {
        const std::string ansi = ToAnsi(text);
        const DWORD parsed = ntohl(::inet_addr(ansi.c_str()));
        // 0.0.0.0 and 255.255.255.255 are what inet_addr also answers for texts it cannot read.
        if (parsed != 0 && parsed != 0xFFFFFFFF) {
            if (address) *address = parsed;
            return TRUE;
        }
    }
    // This reference covers the call, so ResolveHostName needs none of its own here.
    return ResolveHostName(text, address);
}

// Takes no TWinsock reference itself and relies on the caller to hold one.
BOOL TChannelBuilder::ResolveHostName(const WCHAR* text, DWORD* address) {
    if (!text) return FirstAddress(winsock::gethostbyname(nullptr), address);
    const std::string ansi = ToAnsi(text);
    return FirstAddress(winsock::gethostbyname(ansi.c_str()), address);
}

// The answer holds only at the moment of the probe, because the socket is closed before returning.
BOOL TChannelBuilder::IsUdpPortFree(WORD port) {
    TWinsock reference;
    const SOCKET socket = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket == INVALID_SOCKET) return FALSE;
    const bool free = CanBind(socket, port);
    winsock::closesocket(socket);
    return free;
}

// The name buffer is zero-filled and emptied again on failure, so CopyName always gets a
// terminated string. The answer is always TRUE.
BOOL TChannelBuilder::GetLocalHostName(WCHAR* buffer, DWORD capacity) {
    TWinsock reference;
    char name[256] = {};
    if (winsock::gethostname(name, sizeof(name)) != 0) name[0] = '\0';
    CopyName(name, buffer, capacity);
    return TRUE;
}

// The address comes in host order and goes to gethostbyaddr in network order. On FALSE the buffer
// is left untouched.
BOOL TChannelBuilder::GetHostNameByAddress(DWORD address, WCHAR* buffer, DWORD capacity) {
    TWinsock reference;
    const DWORD network = htonl(address);
    const hostent* host =
        winsock::gethostbyaddr(reinterpret_cast<const char*>(&network), sizeof(network), AF_INET);
    if (!host || !host->h_name) return FALSE;
    CopyName(host->h_name, buffer, capacity);
    return TRUE;
}
