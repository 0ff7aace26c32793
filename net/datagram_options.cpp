/*
 * Records datagram socket options in atomics and sets them with setsockopt at SOL_SOCKET level, at
 * once when Set has a socket or later through Apply; it also converts an IPv4 address and port
 * between host order and sockaddr_in.
 */
#include "net/datagram_options.h"

namespace {

// Indexed by Option, so its order must follow the enum's.
constexpr int kOptionNames[] = {SO_RCVTIMEO, SO_RCVBUF, SO_SNDTIMEO, SO_SNDBUF};

}  // namespace

BOOL TDatagramOptions::SetOnSocket(Option option, DWORD value, SOCKET socket) {
    return winsock::setsockopt(socket, SOL_SOCKET, kOptionNames[option], reinterpret_cast<const char*>(&value),
                               sizeof(value)) == 0;
}

BOOL TDatagramOptions::Set(Option option, DWORD value, SOCKET socket) {
    if (value == kOptionNotSet) return TRUE;
    m_aValues[option] = value;
    if (socket == INVALID_SOCKET) return TRUE;
    return SetOnSocket(option, value, socket);
}

BOOL TDatagramOptions::Apply(SOCKET socket) const {
    BOOL all = TRUE;
    for (int option = 0; option < kCount; ++option) {
        const DWORD value = m_aValues[option].load();
        // A failure does not stop the loop, so the remaining options are still set.
        if (value != kOptionNotSet && !SetOnSocket(static_cast<Option>(option), value, socket)) all = FALSE;
    }
    return all;
}

sockaddr_in MakeSocketAddress(DWORD address, DWORD port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    // The cast keeps the low 16 bits, so 0x10050 becomes 0x0050.
    a.sin_port = htons(static_cast<WORD>(port));
    return a;
}

DWORD AddressOf(const sockaddr_in& address) { return ntohl(address.sin_addr.s_addr); }

DWORD PortOf(const sockaddr_in& address) { return ntohs(address.sin_port); }
