// SyncMOChannel: the message framing (net/framing/mo_header.h) over a stream channel with blocking calls:
// whole messages are read into the caller's buffer and sent from a 64 KiB buffer of the object. Made by
// TChannelBuilder::CreateMOChannel (no receiver, no async flag); the synchronous stream transport
// (net/wdp/wdp_stream_channel_sync.h) embeds one and reads through ReadHeader and ReadExactly.
//
// Contract (beyond net/channels/channel.h):
// - Attach(inner, ownsInner): records them; TRUE. With ownsInner the inner channel is destroyed with this
// one.
// - Open(five arguments): the inner channel's Open (its answer is not used); then IsOpen. Close: the inner
//   channel's Close; TRUE. Both start reading at a header again. IsOpen: the inner channel exists and is
//   open.
// - Receive(buffer, capacity, received): one message into the caller's buffer.
//   - FALSE, 0 bytes: not open, or the header or payload could not be read (see ReadExactly).
//   - TRUE, 0 bytes: the header was invalid; the channel hunts for the next magic (net/framing/mo_header.h),
//   and the
//     next call goes on from there. Skipped bytes are lost.
//   - A length above MaxFrameLength() (net/framing/frame_limit.h) closes the inner channel: FALSE.
//   - A length above the capacity: nothing more is read and the header stays pending for a later call with a
//     buffer large enough (TRUE with 0 bytes when this call read the header, FALSE when an earlier one did).
//   - Otherwise TRUE with the whole payload. An empty frame is TRUE with 0 bytes too.
// - Send(buffer, length, sent): one message; FALSE without an inner channel or when length + 8 exceeds
//   65535 (kMaxSendPayload = 65527); otherwise header and payload go in one inner Send under the send lock
//   (so concurrent senders never interleave); TRUE only when all went; `sent` is the payload bytes that went.
// - ReadExactly(buffer, n, got): reads until n bytes are in. A failed receive after at least one byte of this
//   read, when the inner error is NetTimedOut, is ignored and reading goes on; any other failure, and the
//   peer's close, answer FALSE. `got` is the bytes read, on failure too.
// - ReadHeader(): the next valid header, with the hunt described under Receive. Answers Valid (Header()
//   holds it), Invalid (an invalid candidate; the first of a hunt has IsFirstInvalid() true) or Failed (a
//   read failed; the bytes of a partly read candidate are kept for the next call).
// - Options, Nagle, GetLastError and the peer: net/framing/framing_channel.h. One thread receives; any thread
// may
//   send.
#pragma once

#include <array>
#include <mutex>

#include "net/framing/framing_channel.h"
#include "net/framing/mo_header.h"

class SyncMOChannel : public TFramingChannel {
public:
    static constexpr DWORD kSendBufferSize = 65536;
    static constexpr DWORD kMaxSendPayload = 65535 - TMOHeader::kSize;

    enum class HeaderRead { Valid, Invalid, Failed };

    SyncMOChannel();

    BOOL Attach(TChannel* inner, BYTE ownsInner);

    BOOL Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort, BYTE flag) override;
    BOOL Close() override;
    BOOL IsOpen() override;
    BOOL Receive(BYTE* buffer, DWORD capacity, DWORD* received) override;
    BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent) override;

    [[nodiscard]] BOOL ReadExactly(BYTE* buffer, DWORD n, DWORD* got);
    [[nodiscard]] HeaderRead ReadHeader();
    const TMOHeader& Header() const { return m_header; }
    bool IsFirstInvalid() const { return m_bFirstInvalid; }

private:
    const DWORD m_dwMaxFrameLength;
    bool m_bHeaderNeeded = true;
    TMOHeader m_header;
    DWORD m_dwHave = 0;  // bytes of a header candidate already read
    bool m_bHunting = false;
    bool m_bFirstInvalid = false;
    std::mutex m_sendLock;
    std::array<BYTE, kSendBufferSize> m_sendBuffer{};  // under m_sendLock
};
