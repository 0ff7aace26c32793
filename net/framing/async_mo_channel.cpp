#include "net/framing/async_mo_channel.h"

#include "Os/debug.h"
#include "net/framing/frame_limit.h"

namespace {

// Messages up to this size go out as one send of header and payload copied together: two small sends
// would cost a second system call and, with Nagle's algorithm, could hold the payload back.
constexpr DWORD kCoalesceLimit = 64 * 1024;

constexpr TMOFrameReader::Traces kTraces{u"TAsyncMOChannel::OnChannelRx: Invalid Header Received\n",
                                         u"TAsyncMOChannel::OnChannelRx: Resizing buffer\n"};

}  // namespace

TAsyncMOChannel::TAsyncMOChannel() : m_reader(TMOFrameReader::Growth::HalfAgain, MaxFrameLength(), kTraces) {}

TAsyncMOChannel::~TAsyncMOChannel() {
    (void)Close();  // always TRUE
    if (m_pInner && m_pInner->GetReceiver() == &m_innerReceiver) m_pInner->SetReceiver(nullptr);
}

BOOL TAsyncMOChannel::Attach(TChannel* inner, TChannelReceiver* user, BYTE ownsInner) {
    SetInner(inner, ownsInner);
    m_pUser = user;
    return inner && inner->IsReceiveAsync();
}

BOOL TAsyncMOChannel::Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort,
                           BYTE flag) {
    if (!m_pInner || !m_pInner->Open(localAddress, remoteAddress, localPort, remotePort, flag)) return FALSE;
    return StartReception();
}

BOOL TAsyncMOChannel::StartReceive() {
    if (m_pInner && !m_bReceiving.load()) (void)StartReception();  // the answer is whether it receives now
    return m_bReceiving.load();
}

BOOL TAsyncMOChannel::StartReception() {
    m_reader.Reset();
    m_bEnded = false;
    m_pInner->SetReceiver(&m_innerReceiver);
    m_bReceiving = true;
    if (!PostReceive()) {
        m_bReceiving = false;
        return FALSE;
    }
    return TRUE;
}

bool TAsyncMOChannel::PostReceive() {
    return m_pInner->ReceiveAsync(m_reader.NextBuffer(), m_reader.NextLength(), 0);
}

BOOL TAsyncMOChannel::Close() {
    if (m_bReceiving.exchange(false)) {
        // Waits for a delivery running on a worker; after this no completion reaches this channel.
        m_pInner->SetReceiver(nullptr);
        (void)m_pInner->Close();  // the framing has nothing to add to a failed close
    }
    return TRUE;
}

BOOL TAsyncMOChannel::IsOpen() {
    return m_bReceiving.load() && !m_bEnded.load() && m_pInner && m_pInner->IsOpen();
}

void TAsyncMOChannel::InnerReceiver::OnReceived(DWORD_PTR, TNetErrorCode error, BYTE*, DWORD bytes) {
    owner.OnChannelRx(error, bytes);
}

void TAsyncMOChannel::OnChannelRx(TNetErrorCode error, DWORD bytes) {
    if (!m_bReceiving.load() || m_bEnded.load() || !m_pInner) {
        EndReception(NetConnectionAborted);  // this side stopped it
        return;
    }
    if (error != NetSuccess || bytes == 0) {
        // A receive that completes with nothing means the peer closed the connection.
        EndReception(error != NetSuccess ? error : NetDisconnected);
        return;
    }
    switch (m_reader.Consume(bytes)) {
        case TMOFrameReader::Event::NeedMore:
        case TMOFrameReader::Event::BadHeader:
            break;
        case TMOFrameReader::Event::TooLong:
            Debug_Print(
                u"TAsyncMOChannel::OnChannelRx: a frame of %u bytes is above the maximum of %u: connection "
                u"closed\n",
                m_reader.AnnouncedLength(), m_reader.MaxLength());
            (void)m_pInner->Close();  // reception ends either way
            EndReception(NetConnectionAborted);
            return;
        case TMOFrameReader::Event::Message:
            if (TChannelReceiver* user = m_pUser.load()) {
                user->OnReceived(0, NetSuccess, const_cast<BYTE*>(m_reader.Message()),
                                 m_reader.MessageLength());
            }
            if (!m_bReceiving.load()) return;  // closed from inside the delivery
            m_reader.Trim();
            break;
    }
    if (!PostReceive()) EndReception(m_pInner->GetLastError());
}

void TAsyncMOChannel::EndReception(TNetErrorCode cause) {
    if (m_bEnded.exchange(true)) return;
    if (cause == NetSuccess) cause = NetFailure;  // the end is never a success
    if (TChannelReceiver* user = m_pUser.load()) {
        // Every connection ends this way, so this one is a detail, not a warning.
        DEBUG_TRACE(DebugZone_StreamChannel, u"TAsyncMOChannel::OnChannelRx: ERROR (%u)\n", cause);
        user->OnReceived(0, cause, nullptr, 0);
    }
}

BOOL TAsyncMOChannel::Receive(BYTE*, DWORD, DWORD* received) {
    if (received) *received = 0;
    return FALSE;
}

BOOL TAsyncMOChannel::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    if (sent) *sent = 0;
    if (!m_pInner || (length > 0 && !buffer) || length > m_reader.MaxLength()) return FALSE;
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (length <= kCoalesceLimit) {
        m_sendBuffer.resize(TMOHeader::kSize + length);
        return SendWhole(m_sendBuffer.data(), buffer, length, sent);
    }
    const TMOHeader header = TMOHeader::For(length);
    DWORD count = 0;
    if (!m_pInner->Send(header.bytes.data(), TMOHeader::kSize, &count) || count != TMOHeader::kSize)
        return FALSE;
    const BOOL result = m_pInner->Send(buffer, length, &count);
    if (sent) *sent = count;
    return result && count == length;
}

BOOL TAsyncMOChannel::IsReceiveAsync() {
    return TRUE;
}

void TAsyncMOChannel::SetReceiver(TChannelReceiver* receiver) {
    m_pUser = receiver;
}
TChannelReceiver* TAsyncMOChannel::GetReceiver() {
    return m_pUser.load();
}
