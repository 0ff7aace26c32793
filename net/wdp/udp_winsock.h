// UdpWinsock: the UDP socket under the datagram transport (net/wdp/wdp_layer.h). It keeps its own Windows
// Sockets start-up (version 2.0), apart from TWinsock's count: the first object starts Winsock, and Cleanup
// ends it once no object is left.
//
// Contract:
// - Open(address, port): a new UDP socket; port 0 leaves it unbound (the system picks a port at the first
//   send); another port binds address:port (host order), and a failed bind closes the socket: FALSE.
//   Close: closes it; TRUE (and no longer open) when closesocket succeeded. GetLocalPort: the port bound, 0
//   before the first send of an unbound socket.
// - Send(data, length, address, port): one datagram to address:port; answers the bytes sent, 0 on failure.
// - Receive(buffer, size, address, port): waits for one datagram; answers its length (0 for an empty
//   datagram) with the sender's address and port (host order), or SOCKET_ERROR (-1) on failure, with the
//   reason in GetLastError (WSAEMSGSIZE: the datagram was longer than the buffer and is lost; WSAEINTR or
//   WSAENOTSOCK: the socket was closed meanwhile).
// - GetLastError: the calling thread's WSAGetLastError.
// - Startup (static): TRUE when started (by this call or earlier); FALSE when WSAStartup fails or does not
//   give version 2.0. Cleanup (static): ends the start-up when no object is left; FALSE when WSACleanup
//   fails. The start-up state and the object count are under one lock.
// - Threads: Receive on one thread while Send and Close come from others.
#pragma once

#include <atomic>

#include "platform/base/types.h"
#include "platform/winsock/socket_api.h"

class UdpWinsock {
public:
    static constexpr WORD kVersion = 0x0002;

    UdpWinsock();
    UdpWinsock(const UdpWinsock&) = delete;
    UdpWinsock& operator=(const UdpWinsock&) = delete;
    virtual ~UdpWinsock();

    [[nodiscard]] virtual BOOL Open(DWORD address, DWORD port);
    virtual BOOL Close();
    [[nodiscard]] virtual DWORD Send(const BYTE* data, DWORD length, DWORD address, DWORD port);
    [[nodiscard]] virtual int Receive(BYTE* buffer, DWORD size, DWORD* address, DWORD* port);
    virtual int GetLastError();

    BOOL IsOpen() const { return m_bOpen.load(); }
    DWORD GetLocalPort() const;

    static BOOL Startup();
    static BOOL Cleanup();

private:
    sockaddr_in m_local{};
    std::atomic<SOCKET> m_hSocket{INVALID_SOCKET};
    std::atomic<BOOL> m_bOpen{FALSE};
};
