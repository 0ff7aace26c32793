// DatagrmService: between a datagram transport (net/wdp/wdp_transport.h) and the datagram transaction service
// (net/wtp/wtp_service.h). Upwards it turns every received datagram into PDUs (net/wtp/wtp_pdu.h), answers
// what it cannot parse, splits concatenations and hands each PDU by type to the service's entry points
// (net/tcp/transaction_service.h). Downwards it sends the transactions' PDUs, at once or packed per peer into
// a concatenation (net/wtp/wtp_concatenated_pdu.h) that a timer flushes. Every received datagram is outside
// input.
//
// Contract:
// - DatagrmService(concatenation size): the capacity of each concatenation; not started.
// - Start(transport, service, timer manager, monitor): records them (transport, service and manager not
//   owned; the monitor may be null) and binds itself to the transport: FALSE for a null transport, else the
//   transport's Open. Stop: unbinds (the transport's Close, which waits for a delivery in progress) and drops
//   the pending concatenations; FALSE without a transport. REQUIRES: the timer manager's thread has ended.
// - OnMessage (the transport's receiving thread): a datagram that does not parse (empty, shorter than its
//   type's fixed header, types 8 to 15) is answered with one Abort (provider, reason 1, TID 0: 20 00 00 01)
//   to its sender and goes nowhere else. A parsed PDU is shown to the monitor, then handed to the service's
//   entry point of its type (the service owns it). A concatenation is split, each entry handled as a
//   datagram from the same sender, nested ones too; its entries share one right to answer
//   (net/wtp/wtp_pdu.h), so the whole datagram draws at most one Abort, here or from the service (its source
//   may be forged).
// - OnTransportClosed / OnTransportAbort(code): the service's NotifyClosed(0) / NotifyAbort(0).
// - Send(pdu, address, port): one datagram of the PDU; when the peer has a pending concatenation, the PDU
//   joins it (or follows it when it does not fit) and the concatenation leaves now, so no PDU overtakes those
//   queued before it. Answers the last send's result. The PDU stays the caller's.
// - SendDelayed(pdu, delay, address, port): the PDU is copied into the peer's concatenation, which leaves
//   within `delay` ms (the smallest delay asked of any PDU in it), or when a later PDU does not fit, or with
//   the next Send to that peer. FALSE, nothing kept, for a PDU that fits no concatenation.
// - Flush(concatenation): sends the peer's pending concatenation (called by its flush timer); TRUE.
// - SendNow(pdu, address, port): one datagram of the PDU's send data; the monitor hears of it when the
//   transport accepted it; nothing is sent for empty send data (FALSE). Answers the transport's result.
// - Threads: OnMessage on the transport's thread (its Abort answers are sent from there); Send, SendDelayed,
//   Flush and the destructor on the thread that runs the timer manager (the service's), or after it ended.
//   SendNow from either.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "Os/timer_manager.h"
#include "net/tcp/transaction_service.h"
#include "net/wdp/wdp_transport.h"
#include "net/wtp/wtp_concatenated_pdu.h"
#include "net/wtp/wtp_monitor.h"

// The peer of a pending concatenation: ordered by port, then address.
struct TPeerKey {
    DWORD port = 0;
    DWORD address = 0;

    TPeerKey(DWORD peerAddress, DWORD peerPort) : port(peerPort), address(peerAddress) {}
    auto operator<=>(const TPeerKey&) const = default;
};

class DatagrmService final : public TWDPReceiver {
public:
    explicit DatagrmService(DWORD concatenationSize);
    DatagrmService(const DatagrmService&) = delete;
    DatagrmService& operator=(const DatagrmService&) = delete;
    ~DatagrmService();

    [[nodiscard]] BOOL Start(TWDPTransport* transport, TTransactionService* service, TTimerManager* timers,
                             TWTPMonitor* monitor);
    BOOL Stop();

    void OnMessage(const BYTE* data, DWORD length, DWORD address, DWORD port) override;
    void OnTransportClosed(DWORD code) override;
    void OnTransportAbort(DWORD code) override;

    BOOL Send(const TPdu& pdu, DWORD address, DWORD port);
    [[nodiscard]] BOOL SendDelayed(const TPdu& pdu, DWORD delay, DWORD address, DWORD port);
    BOOL Flush(TConcatenatedPdu& concatenation);
    BOOL SendNow(const TPdu& pdu, DWORD address, DWORD port);

    size_t GetPendingCount() const { return m_pending.size(); }

private:
    // Handles one datagram, or one entry of a concatenation with the datagram's right to answer.
    void Receive(const BYTE* data, DWORD length, DWORD address, DWORD port, const TPdu::AnswerRight& right);
    void Deliver(std::unique_ptr<TPdu> pdu);
    // Deletes the concatenations flushed earlier: a timer's callback must not delete its own timer.
    void DeleteSpent() { m_spent.clear(); }

    const DWORD m_dwConcatenationSize;
    TTransactionService* m_pService = nullptr;
    TTimerManager* m_pTimers = nullptr;
    TWDPTransport* m_pTransport = nullptr;
    TWTPMonitor* m_pMonitor = nullptr;
    std::map<TPeerKey, std::unique_ptr<TConcatenatedPdu>> m_pending;
    std::vector<std::unique_ptr<TConcatenatedPdu>> m_spent;
};
