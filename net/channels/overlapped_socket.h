// TOverlappedSocket: the socket object of the stream channels on the NT family. Made with its async flag it
// does overlapped receives and sends, completed on a worker of the socket registry
// (net/io/socket_registry.h), and asynchronous connects, run by the socket-event object
// (net/io/active_object_ex.h); without it, it behaves as TBlockingSocket.
//
// Contract (beyond net/channels/socket.h):
// - RecvAsync / SendAsync / RecvFromAsync / SendToAsync(buffer, length, context): TRUE when the operation
//   was started; its end reaches the owner's OnReceived / OnSent exactly once, with the context, the error
//   as a transport code (NetAborted when the socket was closed first) and the bytes. FALSE: nothing started,
//   nothing reported.
// - ConnectAsync(address): TRUE when a connect was started (or one is already under way: nothing more
//   starts); its end reaches the owner's OnConnected once, on the socket-event thread, after the recorded
//   options were applied and the state set (connected, or idle on failure). FALSE when it cannot be queued.
//   Closing the socket gives up a connect under way (it ends with NetAborted).
// - The owner's calls run under the socket's delivery lock, one at a time; SetOwner and GetOwner take the
//   same lock, so after SetOwner returns the old owner is called no more. Close, the starts and ConnectAsync
//   never wait for that lock: an owner call may hold locks of its own while it sends or closes on the
//   socket, and so may another thread meanwhile (a send that finds the connection broken closes it under
//   the caller's locks). REQUIRES: SetOwner, GetOwner and destruction are not called while holding a lock
//   that an owner call takes.
// - Destruction closes a socket still open and waits until every operation it started has ended (the
//   aborted ones reach the owner). Destroyed from a completion worker or the socket-event thread (for
//   instance by its owner from inside a completion), it cannot wait for them: it drops the owner instead,
//   and the later completions end silently. It never leaves an operation pointing at freed memory.
#pragma once

#include <memory>

#include "net/channels/socket.h"
#include "platform/winsock/overlapped_io.h"

class TActiveObjectEx;
class TSocketRegistry;

class TOverlappedSocket final : public TSocket {
public:
    explicit TOverlappedSocket(BYTE async);
    ~TOverlappedSocket() override;

    BOOL Close() override;
    BOOL ConnectAsync(const sockaddr_in* address) override;
    BOOL OnConnectComplete(DWORD error) override;
    BOOL RecvAsync(BYTE* buffer, DWORD length, DWORD_PTR context) override;
    BOOL SendAsync(const BYTE* buffer, DWORD length, DWORD_PTR context) override;
    BOOL RecvFromAsync(sockaddr_in* from, BYTE* buffer, DWORD length, DWORD_PTR context) override;
    BOOL SendToAsync(const sockaddr_in* to, const BYTE* buffer, DWORD length, DWORD_PTR context) override;
    BOOL IsReceiveAsync() const override;
    BOOL IsSendAsync() const override;
    void SetOwner(TChannelReceiver* owner) override;
    TChannelReceiver* GetOwner() const override;
    BOOL Attach(SOCKET socket) override;
    BOOL Detach() override;

    // The registry's completion routine of every overlapped socket.
    static void OnCompletion(DWORD error, DWORD bytes, OVERLAPPED* overlapped);

    // Operations started and not yet ended (for tests).
    LONG GetPendingCount() const;

private:
    struct Core;
    class Ticket;
    struct Request;

    BOOL StartOperation(DWORD operation, BYTE* buffer, DWORD length, DWORD_PTR context, sockaddr_in* from,
                        const sockaddr_in* to);

    std::shared_ptr<Core> m_pCore;
    TSocketRegistry* m_pRegistry = nullptr;
    TActiveObjectEx* m_pEventObject = nullptr;
    std::shared_ptr<Ticket> m_pConnectTicket;  // the connect under way, under the core's connect lock
};
