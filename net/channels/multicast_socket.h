// MulticastSocket: the blocking multipoint socket under TMulticastChannel (net/channels/multicast_channel.h).
//
// Contract:
// - Startup / Cleanup: one Windows Sockets start-up of its own (WSAStartup 2.2 / WSACleanup); IsStarted
//   says whether it holds one. The destructor closes an open socket and gives the start-up back.
// - Open(local address, local port, group, group port, send buffer, receive buffer, send time-out, receive
//   time-out, reuse, time to live): a new multipoint socket (an open one is closed first) with SO_REUSEADDR
//   as reuse says; bound to (local address, local port) with the local address as its multicast interface
//   (a receiver of the group listens on the wildcard address at the port: platform/winsock/socket_api.h);
//   IP_TOS 0x10, the buffer sizes (SO_SNDBUF, SO_RCVBUF), the time-outs (ms, 0 = none) and the time to live
//   set. Joined to the group for sending and receiving when the local port is not 0, else for sending
//   only. TRUE when all of it succeeded; otherwise FALSE with nothing left open. IsJoined: between a
//   successful Open and Close.
// - Close: leaves the group by closing the socket (the leaf is the socket itself), forgets it and waits
//   20 ms for the leave to go out; TRUE. A second Close closes nothing.
// - Receive(not used, buffer, length): one datagram: its length, or SOCKET_ERROR (WSAEMSGSIZE when it does
//   not fit, WSAETIMEDOUT after the receive time-out). Send(not used, buffer, length): one datagram to the
//   group: its length, or SOCKET_ERROR.
// - Threads: one user thread; Close may come from another thread and ends a blocked Receive.
#pragma once

#include <atomic>

#include "platform/base/types.h"
#include "platform/winsock/socket_api.h"

class MulticastSocket {
public:
    MulticastSocket() = default;
    MulticastSocket(const MulticastSocket&) = delete;
    MulticastSocket& operator=(const MulticastSocket&) = delete;
    virtual ~MulticastSocket();

    virtual BOOL Startup();
    virtual BOOL Cleanup();
    [[nodiscard]] virtual BOOL Open(DWORD localAddress, DWORD localPort, DWORD groupAddress, DWORD groupPort,
                                    DWORD sendBuffer, DWORD receiveBuffer, DWORD sendTimeout,
                                    DWORD receiveTimeout, BYTE reuse, DWORD ttl);
    virtual BOOL Close();
    virtual INT Receive(DWORD unused, BYTE* buffer, DWORD length);
    virtual INT Send(DWORD unused, const BYTE* buffer, DWORD length);
    virtual BOOL IsStarted();
    virtual BOOL IsJoined();

    SOCKET GetSocket() const { return m_hLeaf.load(); }

private:
    struct Settings {
        DWORD localAddress, localPort, sendBuffer, receiveBuffer, sendTimeout, receiveTimeout;
        BYTE reuse;
        DWORD ttl;
    };

    // The socket made, bound and set up; INVALID_SOCKET (nothing left open) when a step fails.
    static SOCKET CreateSocket(const Settings& settings);
    static bool BindLocal(SOCKET socket, DWORD localAddress, DWORD localPort);
    static bool SetOptions(SOCKET socket, const Settings& settings);

    std::atomic<SOCKET> m_hSocket{INVALID_SOCKET};
    std::atomic<SOCKET> m_hLeaf{INVALID_SOCKET};
    sockaddr_in m_GroupAddress{};
    std::atomic<BYTE> m_bStarted{0};
    std::atomic<BYTE> m_bJoined{0};
};
