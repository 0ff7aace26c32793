/*
 * Implements the stream transport on top of a framing channel that the channel builder makes over
 * the attached channel. Open builds that channel and starts its reception. The nested
 * FramingReceiver is called on another thread for each completion. While m_bOpen holds, it passes
 * each successful message to the recorded receiver. On any other completion it clears m_bOpen and
 * reports the close. Send writes one framed message and reports any shortfall as an abort. m_bOpen
 * and m_pReceiver are atomics because completions and callers run on different threads.
 */
#include "net/wdp/wdp_stream_channel_async.h"

#include "Os/debug.h"
#include "net/channels/channel_builder.h"

TWDPStreamChannelAsync::~TWDPStreamChannelAsync() {
    m_pFraming.reset();
}

BOOL TWDPStreamChannelAsync::Attach(TChannel* channel) {
    m_pChannel = channel;
    return TRUE;
}

BOOL TWDPStreamChannelAsync::Release() {
    m_pChannel = nullptr;
    return TRUE;
}

BOOL TWDPStreamChannelAsync::Open(TWDPReceiver* receiver) {
    m_pReceiver = receiver;
    // When already open, nothing is rebuilt; only the receiver is swapped and the current
    // channel's state is returned.
    if (m_bOpen.load()) return m_pFraming && m_pFraming->IsOpen();
    // A framing channel left from an earlier Open that has since ended is destroyed before a new
    // one is made.
    m_pFraming.reset();
    if (!m_pChannel) return FALSE;
    m_pFraming = TChannelBuilder::CreateMOChannel(m_pChannel, 0, &m_framingReceiver, 0);
    if (!m_pFraming) {
        DEBUG_TRACE(DebugZone_WDPStream,
                    u"TWDPStreamChannelAsync::Open: the channel cannot receive asynchronously\n");
        return FALSE;
    }
    // m_bOpen is set before StartReceive because a completion may arrive as soon as reception
    // starts, and OnReceived treats any completion seen while m_bOpen is false as the end.
    m_bOpen = true;
    if (!m_pFraming->StartReceive()) {
        m_bOpen = false;
        return FALSE;
    }
    return m_pFraming->IsOpen();
}

BOOL TWDPStreamChannelAsync::Close() {
    m_bOpen = false;
    if (m_pFraming) (void)m_pFraming->Close();  // always TRUE
    return TRUE;
}

BOOL TWDPStreamChannelAsync::Send(const BYTE* data, DWORD length, DWORD, DWORD) {
    if (!m_bOpen.load() || !m_pFraming) return FALSE;
    DWORD sent = 0;
    BeforeSend();
    // A partial write counts as a failure: for example, 3 of 10 bytes written gives FALSE.
    const BOOL result = m_pFraming->Send(data, length, &sent) && sent == length;
    if (!result) {
        const DWORD cause = SendFailureCode();
        DEBUG_TRACE(DebugZone_WDPStream, u"TWDPStreamChannelAsync::Send: %u of %u bytes sent (%u)\n", sent,
                    length, cause);
        if (TWDPReceiver* receiver = m_pReceiver.load()) receiver->OnTransportAbort(cause);
    }
    return result;
}

void TWDPStreamChannelAsync::FramingReceiver::OnReceived(DWORD_PTR, TNetErrorCode error, BYTE* buffer,
                                                         DWORD bytes) {
    TWDPReceiver* receiver = owner.m_pReceiver.load();
    // Only a successful completion while open is a message. An error, or anything arriving after
    // Close cleared m_bOpen, falls through to the close report.
    if (owner.m_bOpen.load() && error == NetSuccess) {
        if (receiver)
            receiver->OnMessage(buffer, bytes, owner.m_pFraming->GetPeerAddress(),
                                owner.m_pFraming->GetPeerPort());
        return;
    }
    owner.m_bOpen = false;
    if (receiver) receiver->OnTransportClosed(ClosedCode(error));
}
