/*
 * Implements the blocking stream transport. Open starts a thread running Run_ReadChannel. That
 * loop receives straight from the framing channel's inner channel into buffers offered by a
 * TMOFrameReader, hands each whole message to the receiver, and stops on any failure other than a
 * time-out. m_bRunning is the shared switch: Open sets it, Close clears it before closing the
 * channel and joining the thread, and ReportClosed's exchange lets only one end be reported, none
 * if Close came first. m_reader records the reader thread so Close and Release can assert they are
 * not called from it.
 */
#include "net/wdp/wdp_stream_channel_sync.h"

#include "Os/debug.h"
#include "net/framing/frame_limit.h"

namespace {

// Only the invalid-header trace text is given; the second entry is null.
constexpr TMOFrameReader::Traces kTraces{
    u"TWDPStreamChannelSync::Run_ReadChannel: Invalid MO Header received\n", nullptr};

}  // namespace

// The maximum set here is set again each time the reader starts, so a limit changed after
// construction still applies to the next Open.
TWDPStreamChannelSync::TWDPStreamChannelSync()
    : m_frames(TMOFrameReader::Growth::Exact, MaxFrameLength(), kTraces) {}

TWDPStreamChannelSync::~TWDPStreamChannelSync() {
    (void)Close();
}

BOOL TWDPStreamChannelSync::Attach(TChannel* channel) {
    return m_framing.Attach(channel, 0);
}

BOOL TWDPStreamChannelSync::Open(TWDPReceiver* receiver) {
    m_pReceiver = receiver;
    // Without an open inner channel Open fails, though the receiver has already been recorded.
    if (!m_framing.IsOpen()) return FALSE;
    // A reader that is already running is kept, so a repeated Open only changes the receiver.
    if (m_hThread == TTHREAD_INVALID) {
        // The flag is set before the thread exists so the loop's first check passes. It is cleared
        // again if creation fails, so Send keeps refusing.
        m_bRunning = true;
        m_hThread = TThread_Create(u"WDPStraeamChannel", &TWDPStreamChannelSync::ReadThread, 0, this);
        if (m_hThread == TTHREAD_INVALID) {
            m_bRunning = false;
            return FALSE;
        }
    }
    return TRUE;
}

// The attached channel is closed directly: the framing channel's reading state belongs to the reader.
void TWDPStreamChannelSync::CloseChannel() {
    if (TChannel* channel = m_framing.GetInner()) (void)channel->Close();  // wakes the reader; nothing to add
}

BOOL TWDPStreamChannelSync::Close() {
    // Close joins the reader, so calling it from the reader would wait on its own thread.
    ASSERT(!m_reader.CalledOnOwner());
    // Cleared before the channel is closed: the reader, woken by the failing receive, then finds
    // the flag already false, and ReportClosed stays silent.
    m_bRunning = false;
    CloseChannel();
    if (m_hThread != TTHREAD_INVALID) {
        (void)TThread_Join(m_hThread, INFINITE);  // without a time-out the join only ends with the thread
        m_hThread = TTHREAD_INVALID;
    }
    return TRUE;
}

BOOL TWDPStreamChannelSync::Release() {
    ASSERT(!m_reader.CalledOnOwner());
    CloseChannel();
    // The frame buffer belongs to the reader, so it is freed only when no thread handle is held,
    // meaning Close joined the reader or none was started. While a reader may still run, only the
    // channel is closed.
    if (m_hThread == TTHREAD_INVALID) {
        m_frames.Reset();
        m_frames.FreeBuffer();
    }
    return TRUE;
}

BOOL TWDPStreamChannelSync::Send(const BYTE* data, DWORD length, DWORD, DWORD) {
    // Send needs a started reader, not just an open channel. After the peer's close, ReportClosed
    // has cleared the flag, so a later Send fails.
    if (!m_bRunning.load()) return FALSE;
    DWORD sent = 0;
    BeforeSend();
    const BOOL result = m_framing.Send(data, length, &sent) && sent == length;
    if (!result) {
        const DWORD cause = SendFailureCode();
        DEBUG_TRACE(DebugZone_WDPStream, u"TWDPStreamChannelSync::Send: %u of %u bytes sent (%u)\n", sent,
                    length, cause);
        if (TWDPReceiver* receiver = m_pReceiver.load()) receiver->OnTransportAbort(cause);
    }
    return result;
}

void TWDPStreamChannelSync::ReadThread(void* self) {
    static_cast<TWDPStreamChannelSync*>(self)->Run_ReadChannel();
}

// For example, NetTimedOut while running and open gives false, and the loop reads again;
// NetDisconnected, or any error after Close, gives true.
bool TWDPStreamChannelSync::IsBroken(TNetErrorCode error) {
    return !m_bRunning.load() || !m_framing.IsOpen() || error != NetTimedOut;
}

void TWDPStreamChannelSync::ReportClosed(DWORD cause) {
    // The exchange makes the report happen at most once, whichever of the reader's exits or Close
    // clears the flag first.
    if (!m_bRunning.exchange(false)) return;  // Close ended the reader: nobody needs telling
    if (TWDPReceiver* receiver = m_pReceiver.load()) receiver->OnTransportClosed(cause);
}

void TWDPStreamChannelSync::EndReading(bool cutPayload, DWORD cause) {
    if (cutPayload && m_bRunning.load())
        Debug_Print(u"TWDPStreamChannelSync::Run_ReadChannel: Error receiving data\n");
    ReportClosed(cause);
}

void TWDPStreamChannelSync::Run_ReadChannel() {
    // Records this thread as the reader, for the assertions in Close and Release.
    m_reader.Bind();
    // The peer is read once, so every message of this run carries the same address and port.
    const DWORD address = m_framing.GetPeerAddress();
    const DWORD port = m_framing.GetPeerPort();
    // Drops any partial frame left by an earlier run and picks up the current MaxFrameLength.
    m_frames.Reset();
    m_frames.SetMaxLength(MaxFrameLength());
    while (m_bRunning.load()) {
        TChannel* inner = m_framing.GetInner();
        if (!inner) {
            ReportClosed(0);
            break;
        }
        DWORD got = 0;
        // Asks for no more than the frame reader's next region, so a header or payload is never
        // over-read into the next frame.
        if (!inner->Receive(m_frames.NextBuffer(), m_frames.NextLength(), &got)) {
            // The error is this thread's: read before anything else can change it.
            const TNetErrorCode error = m_framing.GetLastError();
            if (!IsBroken(error)) continue;  // a time-out: the rest still comes, however late
            EndReading(m_frames.IsInPayload(), ClosedCode(error));
            break;
        }
        // A successful receive of zero bytes is the peer's orderly close.
        if (got == 0) {  // the peer closed the connection
            EndReading(m_frames.IsInPayload(), ClosedCode(NetDisconnected));
            break;
        }
        const TMOFrameReader::Event event = m_frames.Consume(got);
        // The header announced more than MaxLength. The payload is never allocated: the connection
        // is closed and reported as aborted by this side.
        if (event == TMOFrameReader::Event::TooLong) {
            Debug_Print(
                u"TWDPStreamChannelSync::Run_ReadChannel: a frame of %u bytes is above the maximum of %u: "
                u"connection closed\n",
                m_frames.AnnouncedLength(), m_frames.MaxLength());
            (void)m_framing.Close();  // the reader reports the end itself
            ReportClosed(ClosedCode(NetConnectionAborted));
            break;
        }
        // Other events, such as header progress or part of a payload, just read on.
        if (event != TMOFrameReader::Event::Message) continue;
        // Close may have come while the message was being read; it is then not delivered.
        if (!m_bRunning.load()) break;
        if (TWDPReceiver* receiver = m_pReceiver.load())
            receiver->OnMessage(m_frames.Message(), m_frames.MessageLength(), address, port);
        // Called after delivery, so the message bytes stay valid during OnMessage. This is where a
        // buffer above kKeptCapacity is given back.
        m_frames.Trim();
    }
    m_reader.Detach();
}
