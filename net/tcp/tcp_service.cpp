/*
 * Carries the transaction primitives over the stream transport that is created with the service.
 * The four request and response methods all go through SendMessage, which serialises into a
 * per-thread buffer and sends it as one message. Incoming messages pass from the transport through
 * TransportReceiver into OnMessage, which parses each one and dispatches it by type to the bound
 * user. The user pointer is atomic because Bind writes it on the caller's thread while indications
 * read it on the receiving thread. Until Bind stores a user, received messages and transport
 * events reach no one.
 */
#include "net/tcp/tcp_service.h"

#include <vector>

#include "Os/debug.h"

namespace {

constexpr size_t kKeptMessageBytes = 256 * 1024;

}  // namespace

TTCPService::TTCPService() : m_pTransport(TWDPTransport::Create(TWDPTransport::kStreamType, 0)) {}

TTCPService::~TTCPService() {
    (void)TWDPTransport::Destroy(m_pTransport);
}

BOOL TTCPService::Bind(TServiceUser* user, TChannel* channel) {
    // The user is stored before Open starts reception, so the first message already finds it.
    m_pUser = user;
    // Transport creation may have produced null; the service then answers FALSE here and in every
    // send.
    if (!m_pTransport) return FALSE;
    (void)m_pTransport->Attach(channel);  // a stream transport takes any channel
    return m_pTransport->Open(&m_transportReceiver);
}

BOOL TTCPService::Unbind() {
    if (m_pTransport) {
        (void)m_pTransport->Close();    // always TRUE
        (void)m_pTransport->Release();  // always TRUE
    }
    return TRUE;
}

TTransactionKey TTCPService::NewInvokeKey() {
    // fetch_add gives each caller its own counter value, and the mask keeps the low 15 bits, so
    // counter 0x8001 yields TID 1.
    return {0, 0, static_cast<WORD>(m_dwNextTid.fetch_add(1) & TTransactionKey::kTidMask)};
}

BOOL TTCPService::InvokeRequest(const TTransactionKey& key, DWORD invokeClass, DWORD, DWORD, DWORD,
                                const BYTE* data, DWORD size) {
    return SendMessage(key, TTcpMessage::kInvoke, invokeClass, data, size);
}

BOOL TTCPService::InvokeResponse(const TTransactionKey& key, const BYTE* data, DWORD size) {
    return SendMessage(key, TTcpMessage::kInvokeResponse, 0, data, size);
}

BOOL TTCPService::ResultRequest(const TTransactionKey& key, const BYTE* data, DWORD size) {
    return SendMessage(key, TTcpMessage::kResult, 0, data, size);
}

BOOL TTCPService::ResultResponse(const TTransactionKey& key, const BYTE* data, DWORD size) {
    return SendMessage(key, TTcpMessage::kResultResponse, 0, data, size);
}

BOOL TTCPService::SendMessage(const TTransactionKey& key, DWORD type, DWORD invokeClass, const BYTE* data,
                              DWORD size) {
    // The limit keeps 20 + size within a DWORD; the largest accepted size is 0xFFFFFFEB.
    if (!m_pTransport || size > 0xFFFFFFFF - TTcpMessage::kHeaderSize) return FALSE;
    // The buffer is thread_local because several threads may send at once, and each needs its own
    // buffer.
    thread_local std::vector<BYTE> message;  // reused: steady traffic allocates nothing
    TTcpMessage::Write(key, type, invokeClass, data, size, message);
    // By the check above, the message size fits in a DWORD.
    const BOOL sent = m_pTransport->Send(message.data(), static_cast<DWORD>(message.size()), 0, 0);
    // A large one is not kept: every network thread would hold its largest message (up to the frame limit)
    // for good.
    if (message.capacity() > kKeptMessageBytes) std::vector<BYTE>().swap(message);
    DEBUG_TRACE(DebugZone_TTCPService, u"TTCPService::SendMessage TID(%d) Type(%u) Size(%u) Sent(%d)\n",
                key.tid, type, size, sent);
    return sent;
}

void TTCPService::OnMessage(const BYTE* data, DWORD length) {
    TTcpMessage message;
    if (!TTcpMessage::Parse(data, length, message)) {
        DEBUG_TRACE(DebugZone_TTCPService, u"TTCPService::OnMessage: %u bytes dropped\n", length);
        return;
    }
    // The pointer is loaded once, so the null check and the call use the same user.
    TServiceUser* user = m_pUser.load();
    if (!user) return;
    switch (message.type) {
        case TTcpMessage::kInvoke:
            // The TCP message carries no peer address or port, so 0 and 0 are passed, with userAck
            // 1.
            user->OnInvokeInd(message.key, message.invokeClass, 0, 0, 1, message.data, message.size);
            break;
        case TTcpMessage::kInvokeResponse:
            user->OnInvokeConfirm(message.key, message.data, message.size);
            break;
        case TTcpMessage::kResult:
            user->OnResultInd(message.key, message.data, message.size);
            break;
        case TTcpMessage::kResultResponse:
            user->OnResultConfirm(message.key, message.data, message.size);
            break;
        default:
            DEBUG_TRACE(DebugZone_TTCPService, u"TTCPService::OnMessage: type %u dropped\n", message.type);
            break;
    }
}

void TTCPService::TransportReceiver::OnMessage(const BYTE* data, DWORD length, DWORD, DWORD) {
    owner.OnMessage(data, length);
}

void TTCPService::TransportReceiver::OnTransportClosed(DWORD code) {
    // With no user bound, the end of reception is not reported.
    if (TServiceUser* user = owner.m_pUser.load()) user->OnServiceClosed(code);
}

void TTCPService::TransportReceiver::OnTransportAbort(DWORD code) {
    if (TServiceUser* user = owner.m_pUser.load()) user->OnServiceAbort(code);
}
