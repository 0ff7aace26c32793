// TStreamChannel: a TCP channel (kind 1) over one socket object, and the base of its three other variants
// (net/stream_channel_*.h). Used as it is (variant 3), it takes a socket that somebody else accepted:
// Attach makes it open and connected; Open fails.
//
// Contract (beyond net/channels/channel.h):
// - Made with its socket object, which it owns, and the receiver, which becomes the socket's owner. It holds
//   one Winsock reference for its lifetime. Destruction closes a channel still open.
// - Receive: the socket's Recv. A reset (WSAECONNRESET), a socket that is not connected (WSAENOTCONN), or
//   0 bytes for a buffer of at least one byte (the peer's orderly close) is a broken connection: OnBroken
//   runs once and the caller sees the result (FALSE, or TRUE with 0 bytes). Send: the socket's Send;
//   WSAECONNABORTED, WSAECONNRESET, WSAENOTCONN, WSAECONNREFUSED and WSAEHOSTDOWN break the connection.
//   ReceiveAsync / SendAsync: the socket's; a start failing with WSAECONNRESET or WSAENOTCONN breaks it.
//   GetLastError after a failure is the failure's code, whatever OnBroken did meanwhile.
// - OnBroken: here, Close (IsOpen turns false). The connect-on-use and listening variants keep the channel
//   open and connect or accept again on the next use.
// - Options, Nagle, the peer and the receiver are the socket's (SetReceiver is SetOwner). SetRemoteAddress
//   does nothing. GetLastError: TWinsock::GetLastError.
// - Attach(handle): takes the connected handle over: open, connected, the peer read from the connection;
//   FALSE, with the handle closed, when the socket object cannot serve it.
// - Threads: as TChannel. IsOpen and Close may be called from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <span>

#include "core/winsock_startup.h"
#include "net/channels/channel.h"
#include "net/channels/socket.h"

class TStreamChannel : public TChannel, public TWinsock {
public:
    TStreamChannel(std::unique_ptr<TSocket> socket, TChannelReceiver* receiver);
    ~TStreamChannel() override;

    BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort, BYTE flag) override;
    BOOL Close() override;
    BOOL IsOpen() override;
    BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override;
    BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent) override;
    BOOL ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) override;
    BOOL SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) override;
    BOOL IsReceiveAsync() override;
    BOOL IsSendAsync() override;
    BOOL SetReceiveTimeout(DWORD milliseconds) override;
    BOOL SetReceiveBufferSize(DWORD bytes) override;
    BOOL SetSendTimeout(DWORD milliseconds) override;
    BOOL SetSendBufferSize(DWORD bytes) override;
    BOOL SetNoDelay(DWORD flag) override;
    TNetErrorCode GetLastError() override;
    DWORD GetPeerAddress() override;
    DWORD GetPeerPort() override;
    void SetPeerAddress(DWORD address) override;
    void SetPeerPort(DWORD port) override;
    void SetReceiver(TChannelReceiver* receiver) override;
    TChannelReceiver* GetReceiver() override;
    void SetRemoteAddress(DWORD address, DWORD port) override;

    [[nodiscard]] virtual BOOL Attach(SOCKET socket);
    virtual BOOL OnBroken();
    virtual BOOL SetReuseAddress();
    virtual DWORD GetLocalHostAddress();
    [[nodiscard]] virtual BOOL CreateSocket();
    virtual BOOL CloseSocket();

    TSocket& GetSocketObject() { return *m_pSocket; }

protected:
    // Readies the channel for a receive or send; false refuses the call (FALSE, 0 bytes). Each variant says
    // what it takes (connect on use, accept, be connected); as it is, the channel uses its socket unchanged.
    virtual bool PrepareUse();

    // Runs the operation; on a failure whose Winsock error is in `broken` (or when `zeroIsBroken` and it
    // succeeded with 0 bytes) calls OnBroken, keeping the thread's last error as the failure left it.
    template <class Operation>
    BOOL WatchForBreak(Operation operation, std::span<const int> broken, const DWORD* count,
                       bool zeroIsBroken);

    // The peer's socket address from the peer's address and port (host order).
    void SetPeerSocketAddress(DWORD address, DWORD port);

    std::atomic<DWORD> m_bOpen{0};
    const std::unique_ptr<TSocket> m_pSocket;
    sockaddr_in m_PeerSocketAddress{};
};
