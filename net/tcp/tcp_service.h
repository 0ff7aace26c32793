// TTCPService: the transaction service (net/tcp/transaction_service.h) over one TCP connection. Every
// primitive is one framed message (net/tcp/tcp_message.h) through the stream transport
// (net/wdp/wdp_transport.h), made when the service is: asynchronous framing on NT 4.x and 5.x, a reader
// thread over synchronous framing elsewhere. TCP delivers, so the service has no time-outs or retransmissions
// of its own: a request whose answer never comes is ended by the waiting caller's time-out.
//
// Contract (beyond net/tcp/transaction_service.h):
// - Bind(user, channel): the transport takes the connected channel (not owned; it must outlive the binding)
//   and starts reception; answers whether it receives. Unbind: ends reception (closing the channel) and lets
//   go of it; TRUE.
// - NewInvokeKey: {0, 0, TID}, TIDs 0, 1, 2 ... 0x7FFF, 0 over the service's life, distinct across threads.
//   InvokeRequest sends type 0 with the class and the key's TID (address, port and userAck serve the
//   datagram service and are ignored). The answers send types 1, 2, 3 with class 0 and the key unchanged
//   (port and address echoed). AbortRequest sends nothing (FALSE). Each answers whether the message went
//   whole; a failed send also reaches the user's OnServiceAbort(0xFFFFFFFF) from the transport.
// - Reception (on the transport's receiving thread): a message shorter than 20 bytes, or of a type above 3,
//   is dropped; type 0 raises OnInvokeInd(key, class, 0, 0, userAck 1, data, size), 1 OnInvokeConfirm, 2
//   OnResultInd, 3 OnResultConfirm. The end of reception raises OnServiceClosed(0).
// - Destruction destroys the transport. REQUIRES: not from inside an indication.
#pragma once

#include <atomic>
#include <memory>

#include "net/tcp/tcp_message.h"
#include "net/tcp/transaction_service.h"
#include "net/wdp/wdp_transport.h"

class TTCPService final : public TTransactionService {
public:
    TTCPService();
    ~TTCPService() override;

    BOOL Bind(TServiceUser* user, TChannel* channel) override;
    BOOL Unbind() override;
    TTransactionKey NewInvokeKey() override;
    BOOL InvokeRequest(const TTransactionKey& key, DWORD invokeClass, DWORD address, DWORD port,
                       DWORD userAck, const BYTE* data, DWORD size) override;
    BOOL InvokeResponse(const TTransactionKey& key, const BYTE* data, DWORD size) override;
    BOOL ResultRequest(const TTransactionKey& key, const BYTE* data, DWORD size) override;
    BOOL ResultResponse(const TTransactionKey& key, const BYTE* data, DWORD size) override;

    // The message handler of the transport (public for fuzzing and tests).
    void OnMessage(const BYTE* data, DWORD length);

private:
    struct TransportReceiver final : TWDPReceiver {
        explicit TransportReceiver(TTCPService& o) : owner(o) {}
        void OnMessage(const BYTE* data, DWORD length, DWORD address, DWORD port) override;
        void OnTransportClosed(DWORD code) override;
        void OnTransportAbort(DWORD code) override;
        TTCPService& owner;
    };

    BOOL SendMessage(const TTransactionKey& key, DWORD type, DWORD invokeClass, const BYTE* data, DWORD size);

    TransportReceiver m_transportReceiver{*this};
    std::atomic<DWORD> m_dwNextTid{0};  // TIDs are its low 15 bits, so its wrap is theirs
    std::atomic<TServiceUser*> m_pUser{nullptr};
    std::unique_ptr<TWDPTransport> m_pTransport;
};
