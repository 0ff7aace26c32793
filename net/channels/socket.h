// TSocket: one Winsock TCP socket under a stream channel: blocking calls, the options the channel records,
// and (in TOverlappedSocket) overlapped receive and send and the asynchronous connect. TBlockingSocket
// (net/channels/blocking_socket.h) offers no asynchronous operation; TOverlappedSocket
// (net/channels/overlapped_socket.h) does when it was made with its async flag.
//
// Contract:
// - Results are booleans; after a failure WSAGetLastError (TWinsock::GetLastError) tells why.
// - Create: a new stream socket attached to the object (a socket still attached is closed first). Close:
//   detaches and closes the socket; the state returns to idle; TRUE when closesocket succeeded. Close may
//   come from another thread than the one blocked in a call on the socket: that call then fails.
// - State: idle (0), connecting (1, an asynchronous connect under way), connected (2). Connect and Accept
//   go straight to connected; Close returns to idle.
// - Connect(address): connects (already connected counts as success), applies the recorded options,
//   records the peer. Accept(listening socket, address out, length): waits for a client, attaches its
//   socket (closing one still attached), applies the options, records the peer.
// - Recv: TRUE with the count (0 when the peer closed). Send: TRUE only when every byte went; the count is
//   written in every case. RecvFrom / SendTo record the peer (0 on failure).
// - Option setters record the value; kOptionNotSet (0xFFFFFFFF) touches no socket; another value is set on
//   the socket at once (FALSE when that fails, also without a socket) and again on every connect and accept.
//   ResetOptions records all four as not set.
// - SetOwner / GetOwner: the receiver of the socket's completions (not owned).
// - GetLocalHostAddress: the first address of the local host's name, host order; 0 when the look-up fails.
// - Peer address and port: host order.
// - Threads: one user thread drives the blocking calls; Close may come from any thread.
#pragma once

#include <atomic>

#include "net/channels/channel.h"
#include "platform/base/types.h"
#include "platform/winsock/socket_api.h"

class TSocket {
public:
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    virtual ~TSocket();

    [[nodiscard]] virtual BOOL Create();
    virtual BOOL Close();
    virtual SOCKET GetSocket() const;
    [[nodiscard]] virtual BOOL ConnectAsync(const sockaddr_in* address);
    virtual BOOL OnConnectComplete(DWORD error);
    [[nodiscard]] virtual BOOL Connect(const sockaddr_in* address);
    [[nodiscard]] virtual BOOL Accept(SOCKET listening, sockaddr_in* address, INT* length);
    virtual BOOL IsConnected() const;
    virtual void SetConnected(BOOL connected);
    [[nodiscard]] virtual BOOL Recv(BYTE* buffer, DWORD length, DWORD* received);
    [[nodiscard]] virtual BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent);
    [[nodiscard]] virtual BOOL RecvFrom(sockaddr_in* from, BYTE* buffer, DWORD length, DWORD* received);
    [[nodiscard]] virtual BOOL SendTo(const sockaddr_in* to, const BYTE* buffer, DWORD length, DWORD* sent);
    [[nodiscard]] virtual BOOL RecvAsync(BYTE* buffer, DWORD length, DWORD_PTR context);
    [[nodiscard]] virtual BOOL SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context);
    [[nodiscard]] virtual BOOL RecvFromAsync(sockaddr_in* from, BYTE* buffer, DWORD length,
                                             DWORD_PTR context);
    [[nodiscard]] virtual BOOL SendToAsync(const sockaddr_in* to, const BYTE* buffer, DWORD length,
                                           DWORD_PTR context);
    virtual DWORD GetReceiveTimeout() const;
    virtual DWORD GetReceiveBufferSize() const;
    virtual DWORD GetSendTimeout() const;
    virtual DWORD GetSendBufferSize() const;
    virtual BOOL SetReceiveTimeout(DWORD milliseconds);
    virtual BOOL SetReceiveBufferSize(DWORD bytes);
    virtual BOOL SetSendTimeout(DWORD milliseconds);
    virtual BOOL SetSendBufferSize(DWORD bytes);
    virtual BOOL SetReuseAddress();
    virtual BOOL SetNoDelay(DWORD flag);
    virtual BOOL IsReceiveAsync() const;
    virtual BOOL IsSendAsync() const;
    virtual DWORD GetPeerAddress() const;
    virtual DWORD GetPeerPort() const;
    virtual void SetPeerAddress(DWORD address);
    virtual void SetPeerPort(DWORD port);
    virtual void SetOwner(TChannelReceiver* owner);
    virtual TChannelReceiver* GetOwner() const;
    virtual DWORD GetLocalHostAddress();
    [[nodiscard]] virtual BOOL Attach(SOCKET socket);
    virtual BOOL Detach();

    void ResetOptions();

    static constexpr DWORD kIdle = 0;
    static constexpr DWORD kConnecting = 1;
    static constexpr DWORD kConnected = 2;

protected:
    explicit TSocket(BYTE async);

    // socket(AF_INET, SOCK_STREAM) for type 1, SOCK_DGRAM for type 2; INVALID_SOCKET for other types.
    static SOCKET CreateHandle(INT type);
    // Sets the four recorded options on the socket (those not set are left alone).
    void ApplyOptions();
    void RecordPeer(const sockaddr_in& address);

    std::atomic<SOCKET> m_hSocket{INVALID_SOCKET};
    std::atomic<DWORD> m_dwPeerAddress{0};
    std::atomic<DWORD> m_dwPeerPort{0};
    TChannelReceiver* m_pOwner = nullptr;
    std::atomic<DWORD> m_dwReceiveTimeout{kOptionNotSet};
    std::atomic<DWORD> m_dwReceiveBufferSize{kOptionNotSet};
    std::atomic<DWORD> m_dwSendTimeout{kOptionNotSet};
    std::atomic<DWORD> m_dwSendBufferSize{kOptionNotSet};
    const BYTE m_bAsync;
    std::atomic<DWORD> m_dwState{kIdle};

private:
    BOOL SetOption(std::atomic<DWORD>& recorded, int name, DWORD value);
};
