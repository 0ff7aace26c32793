// TMOFrameReader: finds framed messages (net/framing/mo_header.h) in a stream that arrives in receives of any
// size. It says where the next receive goes and how much it may take, and is told what each receive brought;
// the asynchronous framing (net/framing/async_mo_channel.h) drives it from its completions, and fuzzing
// drives it directly.
//
// Contract:
// - NextBuffer()/NextLength(): where the next receive writes and the most it may take (always at least 1).
//   A receive never takes more than the current header or payload still lacks, so no byte of the next
//   message is ever read into this one.
// - Consume(bytes), REQUIRES 1 <= bytes <= NextLength(): the receive brought that many bytes. Answers:
//   - NeedMore: receive again.
//   - Message: a whole message is in; Message()/MessageLength() hold it until the next Consume. An empty
//     frame is a message of 0 bytes (Message() is still a valid pointer).
//   - BadHeader: the header was invalid; the reader hunts for the next magic (net/framing/mo_header.h) and
//   answers
//     BadHeader once per hunt, NeedMore for the candidates it rejects meanwhile. Skipped bytes are lost.
//   - TooLong: a valid header announced more than the maximum (net/framing/frame_limit.h); nothing was
//   allocated.
//     The caller ends the connection; the reader must be Reset before further use.
// - The payload buffer grows with the bytes that really arrive, never with the length a header announces
//   alone: a message's target capacity is given by the growth rule of the construction (HalfAgain: length +
//   length / 2, at most the maximum, at least the length, exact integer arithmetic; Exact: the length). A
//   target of at most kFirstRoom is allocated when the header comes; a larger one starts with kFirstRoom
//   and doubles (keeping what came, never past the target) each time the bytes received fill it. When it
//   replaces a buffer, "resized" (if not null) is traced. Between messages the buffer is kept and reused.
// - Trim(): after the user is done with a message, a buffer above kKeptCapacity is given back (one large
//   frame does not hold its memory for the connection's life). FreeBuffer(): gives it back whatever its
//   size. Both do nothing in the middle of a message.
// - Capacity(): the buffer's size now; any thread may read it.
// - Reset(): header phase, nothing received, not hunting; the buffer stays. SetMaxLength: the maximum for
//   the headers from now on.
// - One thread at a time (the completions of one connection are serialised).
#pragma once

#include <atomic>
#include <memory>

#include "net/framing/mo_header.h"
#include "platform/base/types.h"

class TMOFrameReader {
public:
    static constexpr DWORD kFirstRoom = 64 * 1024;
    static constexpr DWORD kKeptCapacity = 1024 * 1024;

    enum class Growth { HalfAgain, Exact };
    enum class Event { NeedMore, Message, BadHeader, TooLong };

    struct Traces {
        const WCHAR* invalidHeader;
        const WCHAR* resized;
    };

    TMOFrameReader(Growth growth, DWORD maxLength, Traces traces = {});

    void Reset();
    void SetMaxLength(DWORD maxLength);
    void Trim();
    void FreeBuffer();
    BYTE* NextBuffer();
    DWORD NextLength() const;
    [[nodiscard]] Event Consume(DWORD bytes);

    const BYTE* Message() const;
    DWORD MessageLength() const { return m_dwMessageLength; }
    // The length of the last valid header (the one a TooLong refused, too).
    DWORD AnnouncedLength() const { return m_dwLength; }
    DWORD Capacity() const { return m_dwCapacity.load(std::memory_order_relaxed); }
    DWORD MaxLength() const { return m_dwMaxLength; }
    // A valid header came and its payload is being read.
    bool IsInPayload() const { return !m_bInHeader; }

private:
    Event HeaderComplete();
    DWORD Target(DWORD length) const;
    // A buffer of `capacity` bytes holding the first `keep` bytes of the current one.
    void Replace(DWORD capacity, DWORD keep);

    const Growth m_growth;
    DWORD m_dwMaxLength;
    const Traces m_traces;
    TMOHeader m_header;
    bool m_bInHeader = true;
    bool m_bHunting = false;
    DWORD m_dwHave = 0;
    DWORD m_dwLength = 0;
    DWORD m_dwMessageLength = 0;
    std::unique_ptr<BYTE[]> m_pPayload;
    std::atomic<DWORD> m_dwCapacity{0};  // written by the reading thread only
};
