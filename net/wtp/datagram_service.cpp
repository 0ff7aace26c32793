#include "net/wtp/datagram_service.h"

#include "Os/debug.h"

namespace {

// The entry point of the service for each PDU type that goes to it (a concatenation is split here).
using EntryPoint = void (*)(TTransactionService&, std::unique_ptr<TPdu>);
template <void (TTransactionService::*entry)(std::unique_ptr<TPdu>)>
void Call(TTransactionService& service, std::unique_ptr<TPdu> pdu) {
    (service.*entry)(std::move(pdu));
}
// Plain function pointers: a table of member-function pointers of a class with virtual functions miscompiles
// under g++ 12's undefined-behaviour sanitizer.
constexpr EntryPoint kEntryPoints[TPdu::kTypeCount] = {
    nullptr,
    &Call<&TTransactionService::OnInvokePdu>,
    &Call<&TTransactionService::OnResultPdu>,
    &Call<&TTransactionService::OnAckPdu>,
    &Call<&TTransactionService::OnAbortPdu>,
    &Call<&TTransactionService::OnSegInvokePdu>,
    &Call<&TTransactionService::OnSegResultPdu>,
    &Call<&TTransactionService::OnNAckPdu>,
};

constexpr DWORD kUnparsable = 1;

}  // namespace

DatagrmService::DatagrmService(DWORD concatenationSize) : m_dwConcatenationSize(concatenationSize) {}

DatagrmService::~DatagrmService() = default;

BOOL DatagrmService::Start(TWDPTransport* transport, TTransactionService* service, TTimerManager* timers,
                           TWTPMonitor* monitor) {
    m_pService = service;
    m_pTimers = timers;
    m_pMonitor = monitor;
    if (!transport) return FALSE;
    m_pTransport = transport;
    return m_pTransport->Open(this);
}

BOOL DatagrmService::Stop() {
    // Their timers would never run again; they go while the manager's thread is stopped.
    m_pending.clear();
    DeleteSpent();
    if (!m_pTransport) return FALSE;
    return m_pTransport->Close();
}

void DatagrmService::OnMessage(const BYTE* data, DWORD length, DWORD address, DWORD port) {
    Receive(data, length, address, port, nullptr);
}

void DatagrmService::Receive(const BYTE* data, DWORD length, DWORD address, DWORD port,
                             const TPdu::AnswerRight& right) {
    std::unique_ptr<TPdu> pdu = TPdu::Create(data, length, address, port);
    if (!pdu) {
        DEBUG_TRACE(DebugZone_DatagrmService,
                    u"DatagrmService::OnMessage: %u octets from %x:%u do not parse\n", length, address, port);
        if (right && right->exchange(true)) return;
        const TAbortPdu abort(TTransactionKey::FromReceivedTid(TTransactionKey::kResponderBit, address, port),
                              TAbortPdu::kProvider, kUnparsable);
        (void)SendNow(abort, address, port);  // nothing to retry: the peer sent garbage
        return;
    }
    if (m_pMonitor) m_pMonitor->OnPduReceived(*pdu, address, port);
    if (pdu->GetType() != TPdu::kConcatenated) {
        pdu->ShareAnswer(right);
        Deliver(std::move(pdu));
        return;
    }
    // Only a concatenation can ask for more than one answer; its entries share one.
    const TPdu::AnswerRight shared = right ? right : std::make_shared<std::atomic<bool>>(false);
    const auto& concatenation = static_cast<const TConcatenatedPdu&>(*pdu);
    DWORD position = TConcatenatedPdu::kFirstEntry;
    const BYTE* entry = nullptr;
    DWORD entryLength = 0;
    while (concatenation.NextPdu(position, &entry, &entryLength))
        Receive(entry, entryLength, address, port, shared);
}

void DatagrmService::Deliver(std::unique_ptr<TPdu> pdu) {
    if (!m_pService) return;
    const EntryPoint entry = kEntryPoints[pdu->GetType()];
    entry(*m_pService, std::move(pdu));
}

void DatagrmService::OnTransportClosed(DWORD) {
    if (m_pService) m_pService->NotifyClosed(0);
}

void DatagrmService::OnTransportAbort(DWORD) {
    if (m_pService) m_pService->NotifyAbort(0);
}

BOOL DatagrmService::Send(const TPdu& pdu, DWORD address, DWORD port) {
    DeleteSpent();
    const auto found = m_pending.find(TPeerKey(address, port));
    if (found == m_pending.end()) return SendNow(pdu, address, port);
    // The pending PDUs leave first, with this one when it fits.
    TConcatenatedPdu& concatenation = *found->second;
    BOOL sent = FALSE;
    if (concatenation.Add(pdu, 0)) {
        sent = SendNow(concatenation, address, port);
    } else {
        (void)SendNow(concatenation, address, port);  // the answer is that of the last send
        sent = SendNow(pdu, address, port);
    }
    m_pending.erase(found);
    return sent;
}

BOOL DatagrmService::SendDelayed(const TPdu& pdu, DWORD delay, DWORD address, DWORD port) {
    DeleteSpent();
    const TPeerKey peer(address, port);
    if (const auto found = m_pending.find(peer); found != m_pending.end()) {
        if (found->second->Add(pdu, delay)) return TRUE;
        (void)SendNow(*found->second, address, port);  // a failed send is for the transactions to retry
        m_pending.erase(found);
    }
    auto concatenation = std::make_unique<TConcatenatedPdu>(m_dwConcatenationSize, address, port);
    if (!m_pTimers || !concatenation->Add(pdu, delay)) return FALSE;
    TTimer* timer = TTimer_New(m_pTimers, &TConcatenatedPdu::OnFlushTimer,
                               reinterpret_cast<uintptr_t>(concatenation.get()));
    concatenation->SetFlushTimer(this, timer);
    if (!TTimer_Start(timer, delay, 0)) {
        // No room for its timer: it leaves now rather than never.
        return SendNow(*concatenation, address, port);
    }
    m_pending.emplace(peer, std::move(concatenation));
    return TRUE;
}

BOOL DatagrmService::Flush(TConcatenatedPdu& concatenation) {
    const auto found =
        m_pending.find(TPeerKey(concatenation.GetDestinationAddress(), concatenation.GetDestinationPort()));
    if (found != m_pending.end() && found->second.get() == &concatenation) {
        (void)SendNow(concatenation, concatenation.GetDestinationAddress(),
                      concatenation.GetDestinationPort());
        m_spent.push_back(std::move(found->second));
        m_pending.erase(found);
    }
    return TRUE;
}

BOOL DatagrmService::SendNow(const TPdu& pdu, DWORD address, DWORD port) {
    const DWORD length = pdu.GetSendLength();
    if (!m_pTransport || length == 0) return FALSE;
    const BOOL sent = m_pTransport->Send(pdu.GetSendData(), length, address, port);
    DEBUG_TRACE(DebugZone_DatagrmService, u"DatagrmService::SendNow: type %u, %u octets to %x:%u: %d\n",
                pdu.GetType(), length, address, port, sent);
    if (sent && m_pMonitor) m_pMonitor->OnPduSent(pdu, address, port);
    return sent;
}
