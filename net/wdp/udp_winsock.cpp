/*
 * Gives each UdpWinsock one UDP socket and shares a single process-wide Winsock start-up among all
 * objects. g_started and g_objects, both guarded by g_lock, let the constructor start Winsock once
 * and count the object. The destructor uncounts the object and calls Cleanup, which ends Winsock
 * only once the count is zero. Addresses and ports cross this interface in host order, and
 * AddressOf converts them to the network order that sockaddr_in holds.
 */
#include "net/wdp/udp_winsock.h"

#include <mutex>

#include "Os/debug.h"

namespace {

std::mutex g_lock;
bool g_started = false;  // under g_lock
DWORD g_objects = 0;     // under g_lock

sockaddr_in AddressOf(DWORD address, DWORD port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(static_cast<WORD>(port));
    return a;
}

}  // namespace

UdpWinsock::UdpWinsock() {
    (void)Startup();  // a failed start-up shows as the first socket call failing
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_objects;
}

UdpWinsock::~UdpWinsock() {
    if (m_hSocket.load() != INVALID_SOCKET) (void)Close();  // nobody is left to care
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The check keeps the count from wrapping below zero.
        if (g_objects > 0) --g_objects;
    }
    (void)Cleanup();  // a failed clean-up changes nothing for the process
}

BOOL UdpWinsock::Startup() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_started) return TRUE;
    WSADATA data{};
    if (WSAStartup(kVersion, &data) != 0) return FALSE;
    // WSAStartup can succeed with a version other than the one asked for; that start-up is undone,
    // so g_started is set only for kVersion.
    if (data.wVersion != kVersion) {
        WSACleanup();
        return FALSE;
    }
    g_started = true;
    return TRUE;
}

BOOL UdpWinsock::Cleanup() {
    std::lock_guard<std::mutex> guard(g_lock);
    // While any object remains, Cleanup answers TRUE without ending Winsock; the call from the
    // last destructor ends it.
    if (!g_started || g_objects > 0) return TRUE;
    if (WSACleanup() != 0) return FALSE;
    g_started = false;
    return TRUE;
}

BOOL UdpWinsock::Open(DWORD address, DWORD port) {
    const SOCKET socket = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket == INVALID_SOCKET) return FALSE;
    m_local = AddressOf(address, port);
    if (port != 0 &&
        winsock::bind(socket, reinterpret_cast<const sockaddr*>(&m_local), sizeof(m_local)) == SOCKET_ERROR) {
        // The error is saved before closesocket, which may overwrite it, and then restored so
        // GetLastError reports the bind failure.
        const int error = WSAGetLastError();
        winsock::closesocket(socket);
        WSASetLastError(error);
        DEBUG_TRACE(DebugZone_UdpWinsock, u"UdpWinsock::Open: bind to port %u failed (%d)\n", port, error);
        return FALSE;
    }
    m_hSocket = socket;
    m_bOpen = TRUE;
    return TRUE;
}

BOOL UdpWinsock::Close() {
    // On a failed closesocket the handle and the open flag stay as they were, and the call answers
    // FALSE.
    if (winsock::closesocket(m_hSocket.load()) == SOCKET_ERROR) return FALSE;
    m_hSocket = INVALID_SOCKET;
    m_bOpen = FALSE;
    return TRUE;
}

DWORD UdpWinsock::Send(const BYTE* data, DWORD length, DWORD address, DWORD port) {
    const sockaddr_in to = AddressOf(address, port);
    const int sent =
        winsock::sendto(m_hSocket.load(), reinterpret_cast<const char*>(data), static_cast<int>(length), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    // A short send shows as its byte count, so callers compare the result with length.
    return sent == SOCKET_ERROR ? 0 : static_cast<DWORD>(sent);
}

int UdpWinsock::Receive(BYTE* buffer, DWORD size, DWORD* address, DWORD* port) {
    sockaddr_in from{};
    int length = sizeof(from);
    const int received =
        winsock::recvfrom(m_hSocket.load(), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0,
                          reinterpret_cast<sockaddr*>(&from), &length);
    // On failure address and port are left untouched; the reason stays in the thread's last error.
    if (received == SOCKET_ERROR) return SOCKET_ERROR;
    if (address) *address = ntohl(from.sin_addr.s_addr);
    if (port) *port = ntohs(from.sin_port);
    return received;
}

int UdpWinsock::GetLastError() {
    return WSAGetLastError();
}

DWORD UdpWinsock::GetLocalPort() const {
    sockaddr_in local{};
    int length = sizeof(local);
    // 0 when getsockname fails, for example on a closed socket.
    if (winsock::getsockname(m_hSocket.load(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}
