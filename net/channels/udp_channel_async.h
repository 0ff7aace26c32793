// TUdpChannelAsync: overlapped UDP on the IO completion pool (channel kind 5), and the base of the
// overlapped multicast channel (net/channels/multicast_channel_async.h).
//
// Contract (beyond net/channels/channel.h):
// - Made with its receiver and whether it uses the pool (the builder always says yes; without the pool no
//   socket can be opened).
// - Open(local address (not used), remote address, local port, remote port, reuse): closes an open socket
//   first; a new overlapped UDP socket associated with the pool; reuse: SO_REUSEADDR; the remote address
//   and port become the destination of sends; a local port other than 0 is bound on every local address
//   and the channel is then "bound" (FALSE when the bind fails); remote 0 or 255.255.255.255 sets
//   SO_BROADCAST; the recorded options are applied. TRUE. IsOpen: between Open and Close.
// - ReceiveAsync(buffer, length, context): FALSE unless bound. TRUE: exactly one OnReceived follows on a
//   pool worker, with the sender as the channel's peer; a receive that fails at once also completes there
//   (with its error), never inside this call. SendAsync: FALSE unless open; TRUE: exactly one OnSent.
// - Receive / Send: blocking, one datagram; Receive only when bound (the sender becomes the peer; a failure
//   writes 0 and sets the peer to 0), Send only when open (TRUE only when the datagram went whole).
// - Close: unbinds and closes the socket and forgets it (FALSE when there was none or it did not close);
//   every pending receive ends with NetAborted. Close waits up to 3 s for those completions, except on a
//   pool worker (inside a completion), where they cannot run before it returns.
// - Options (net/channels/datagram_channel.h): all four are applied again by Open.
// - The receiver is called under the channel's delivery lock, one completion at a time; SetReceiver and
//   GetReceiver take the same lock, so after SetReceiver returns the old receiver is called no more. Sends,
//   Close and the address calls never wait for that lock: a receiver call and another thread may both hold
//   locks of their own while they send. REQUIRES: SetReceiver, GetReceiver and destruction are not called
//   while holding a lock that a receiver call takes. Destroying the channel closes its socket; completions
//   that come later (the channel destroyed from inside one of them) end without a receiver.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "net/channels/datagram_channel.h"
#include "net/io/io_compl_pool.h"

class TUdpChannelAsync : public TDatagramChannel {
public:
    static constexpr DWORD kCloseWaitMs = 3000;

    TUdpChannelAsync(TChannelReceiver* receiver, BYTE usePool);
    ~TUdpChannelAsync() override;

    [[nodiscard]] BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort,
                            BYTE reuse) override;
    BOOL Close() override;
    BOOL IsOpen() override;
    [[nodiscard]] BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override;
    [[nodiscard]] BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent) override;
    [[nodiscard]] BOOL ReceiveAsync(BYTE* buffer, DWORD length, DWORD_PTR context) override;
    [[nodiscard]] BOOL SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) override;
    BOOL IsReceiveAsync() override;
    BOOL IsSendAsync() override;
    DWORD GetPeerAddress() override;
    DWORD GetPeerPort() override;
    void SetPeerAddress(DWORD address) override;
    void SetPeerPort(DWORD port) override;
    void SetReceiver(TChannelReceiver* receiver) override;
    TChannelReceiver* GetReceiver() override;
    void SetRemoteAddress(DWORD address, DWORD port) override;

    // Receives started and not yet completed (for tests).
    LONG GetPendingReceives() const;

    // The pool's completion routine of every asynchronous datagram channel.
    static void OnCompletion(DWORD error, DWORD bytes, OVERLAPPED* overlapped);

protected:
    void RecordPeer(const sockaddr_in& from) override;
    // Closes an open socket, makes a new overlapped datagram socket with the flags and associates it with
    // the pool; FALSE when either fails (nothing is left open then).
    BOOL OpenSocket(DWORD flags);
    // The multicast form's bind: (localAddress, localPort), then the local address as the multicast
    // interface; bound = whether both succeeded.
    BOOL Bind(DWORD localAddress, DWORD localPort);
    // The end of every Open: the recorded options applied, the channel open.
    void FinishOpen();

    std::atomic<DWORD> m_bOpen{0};
    std::atomic<DWORD> m_bBound{0};

private:
    struct Core;
    struct Request;

    sockaddr_in RemoteAddress() const;

    std::shared_ptr<Core> m_pCore;
    mutable std::mutex m_addressLock;  // around the peer and the remote address; nothing is called under it
    sockaddr_in m_RemoteAddress{};     // under m_addressLock
    sockaddr_in m_LocalAddress{};
    DWORD m_dwReceiveFlags = 0;
    TIOComplPool* m_pPool = nullptr;
};
