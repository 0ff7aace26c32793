// WDPLayer: the datagram transport (net/wdp/wdp_transport.h): UDP datagrams through a UdpWinsock
// (net/wdp/udp_winsock.h), read by a thread of its own ("WDPLayer Read Channel"). The datagram transaction
// service runs over it; the RPC layer's datagram factory makes and opens it.
//
// Contract (beyond net/wdp/wdp_transport.h):
// - WDPLayer(socketKind, bufferSize): kind 0 makes the UdpWinsock; any other kind makes none, and every
//   later operation fails. The receive buffer starts at bufferSize bytes (at least 1).
// - OpenSocket(address, port): opens the socket (port 0: unbound, see UdpWinsock::Open) and starts the
//   reader; answers whether it is open. GetLocalPort: the socket's port.
// - Open(receiver): records the receiver; after a Close, opens the socket again on the address and port it
//   had (the port the system gave an unbound one included) and starts a new reader; answers whether the
//   socket is open. Close: forgets the receiver, waiting for a delivery in progress on the reader, then
//   closes the socket and ends the reader: nothing that arrived before or while closed is delivered after
//   the next Open. From the reader itself (inside a delivery) the reader is joined later, by the next Open
//   or Release. TRUE. Attach: FALSE (a datagram socket takes no channel).
// - Release: when open, closes the socket (which wakes the reader) and joins the reader; TRUE. After it,
//   Open no longer opens the socket again. The destructor releases. REQUIRES: not on the reader thread.
// - Send(data, length, address, port): FALSE when not open; TRUE when the whole datagram went.
// - The reader: each datagram of one byte or more goes to OnMessage with its sender; with no receiver it is
//   dropped. An empty datagram is skipped: it carries nothing and is no error. A datagram longer than the
//   buffer is lost (reported by the socket as WSAEMSGSIZE): the loss is traced and the buffer doubles for
//   the next ones, up to kMaxBufferSize (64 KiB, room for any UDP datagram); only a real WSAEMSGSIZE of the
//   receive just made grows it. Any other receive error goes to OnTransportClosed(error) while the layer is
//   open, and reading goes on.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Os/posix/thread.h"
#include "Os/thread_affinity.h"
#include "net/wdp/udp_winsock.h"
#include "net/wdp/wdp_transport.h"

class WDPLayer final : public TWDPTransport {
public:
    static constexpr DWORD kMaxBufferSize = 64 * 1024;

    WDPLayer(DWORD socketKind, DWORD bufferSize);
    ~WDPLayer() override;

    [[nodiscard]] BOOL OpenSocket(DWORD address, DWORD port);
    DWORD GetLocalPort() const;

    BOOL Open(TWDPReceiver* receiver) override;
    BOOL Close() override;
    BOOL Release() override;
    BOOL Attach(TChannel* channel) override;
    BOOL Send(const BYTE* data, DWORD length, DWORD address, DWORD port) override;

    DWORD GetReceiveBufferSize() const { return m_dwBufferSize.load(); }

private:
    static void ReadThread(void* self);
    void ReadChannel();
    // Opens the socket and starts the reader; false when either fails (nothing left open).
    bool StartSocket(DWORD address, DWORD port);
    // Closes the socket and, unless called on the reader, joins it.
    void StopSocket();
    // Calls the receiver, if any, under the delivery lock that Close takes.
    void Deliver(const std::function<void(TWDPReceiver&)>& call);

    std::atomic<DWORD> m_dwBufferSize;
    std::atomic<BOOL> m_bOpen{FALSE};
    std::recursive_mutex m_delivery;
    std::atomic<TWDPReceiver*> m_pReceiver{nullptr};
    const std::unique_ptr<UdpWinsock> m_pSocket;
    TThread m_hThread = TTHREAD_INVALID;
    DWORD m_dwLocalAddress = 0;
    DWORD m_dwLocalPort = 0;
    bool m_bReopen = false;  // closed by Close after OpenSocket: the next Open opens it again
    TThreadAffinity m_reader;
};
