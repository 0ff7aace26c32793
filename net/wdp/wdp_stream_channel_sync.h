// TWDPStreamChannelSync: the stream transport (net/wdp/wdp_transport.h) on systems other than NT 4.x and 5.x:
// a thread of its own ("WDPStraeamChannel") reads framed messages through an embedded SyncMOChannel
// (net/framing/sync_mo_channel.h) with blocking receives.
//
// Contract (beyond net/wdp/wdp_transport.h):
// - Attach(channel): the framing channel's inner channel (not owned); TRUE.
// - Open(receiver): records the receiver; when the framing channel is open and no reader runs, starts the
//   reader; TRUE when the framing channel is open.
// - The reader (net/framing/mo_frame_reader.h, exact growth): an invalid header is traced once per hunt
//   ("TWDPStreamChannelSync::Run_ReadChannel: Invalid MO Header received") and the next magic is looked
//   for. Each message goes to OnMessage with the channel's peer (read when the reader starts). The payload
//   buffer grows with the bytes that arrive, to exactly the longest message, and is reused; one above
//   TMOFrameReader::kKeptCapacity is given back after its message. A length above MaxFrameLength()
//   (net/framing/frame_limit.h) is never allocated: the channel is closed. A receive that times out is waited
//   out, wherever it falls (before a header, inside one, or inside a payload, however late the payload
//   comes). Anything else that ends the connection (the peer's close, a reset, Close) ends the reader, traced
//   ("...: Error receiving data") when it cut a payload; unless Close ended it, the receiver gets
//   OnTransportClosed once, with the cause (net/wdp/wdp_transport.h).
// - Close: closes the attached channel (which wakes the reader) and joins the reader; TRUE. Release: closes
//   the attached channel and frees the payload buffer; TRUE. REQUIRES: neither on the reader thread.
// - Send: FALSE when no reader was started; otherwise one framed message of at most
//   SyncMOChannel::kMaxSendPayload bytes, whose failure also reaches OnTransportAbort.
// - Destruction closes.
#pragma once

#include <atomic>
#include <memory>

#include "Os/posix/thread.h"
#include "Os/thread_affinity.h"
#include "net/framing/mo_frame_reader.h"
#include "net/framing/sync_mo_channel.h"
#include "net/wdp/wdp_transport.h"

class TWDPStreamChannelSync final : public TWDPTransport {
public:
    TWDPStreamChannelSync();
    ~TWDPStreamChannelSync() override;

    BOOL Open(TWDPReceiver* receiver) override;
    BOOL Close() override;
    BOOL Release() override;
    BOOL Attach(TChannel* channel) override;
    BOOL Send(const BYTE* data, DWORD length, DWORD address, DWORD port) override;

    DWORD GetPayloadBufferSize() const { return m_frames.Capacity(); }

private:
    static void ReadThread(void* self);
    void Run_ReadChannel();
    // Whether the failure just seen ended the connection (anything but a receive that timed out).
    bool IsBroken(TNetErrorCode error);
    // Ends the reader: the receiver is told the cause (OnTransportClosed's code) unless Close ended it.
    void EndReading(bool cutPayload, DWORD cause);
    void CloseChannel();
    void ReportClosed(DWORD cause);

    SyncMOChannel m_framing;
    std::atomic<bool> m_bRunning{false};
    std::atomic<TWDPReceiver*> m_pReceiver{nullptr};
    TMOFrameReader m_frames;  // the reader thread's, and Release's once it ended
    TThread m_hThread = TTHREAD_INVALID;
    TThreadAffinity m_reader;
};
