// TMOFrameReader: finds framed messages (net/mo_header.h) in a stream that arrives in receives of any size.
// It says where the next receive goes and how much it may take, and is told what each receive brought; the
// asynchronous framing (net/async_mo_channel.h) drives it from its completions, and fuzzing drives it
// directly.
//
// Contract:
// - NextBuffer()/NextLength(): where the next receive writes and the most it may take (always at least 1).
//   A receive never takes more than the current header or payload still lacks, so no byte of the next
//   message is ever read into this one.
// - Consume(bytes), REQUIRES 1 <= bytes <= NextLength(): the receive brought that many bytes. Answers:
//   - NeedMore: receive again.
//   - Message: a whole message is in; Message()/MessageLength() hold it until the next Consume. An empty
//     frame is a message of 0 bytes (Message() is still a valid pointer).
//   - BadHeader: the header was invalid; the reader hunts for the next magic (net/mo_header.h) and answers
//     BadHeader once per hunt, NeedMore for the candidates it rejects meanwhile. Skipped bytes are lost.
//   - TooLong: a valid header announced more than the maximum (net/frame_limit.h); nothing was allocated.
//     The caller ends the connection; the reader must be Reset before further use.
// - The payload buffer is kept and reused; it only grows, by the growth rule given at construction:
//   HalfAgain gives length + length / 2 (at most the maximum, at least the length; exact integer arithmetic),
//   Exact gives the length. When it replaces a buffer, "resized" (if not null) is traced.
// - Reset(): header phase, nothing received, not hunting; the buffer stays.
// - One thread at a time (the completions of one connection are serialised).
#pragma once

#include <memory>

#include "net/mo_header.h"
#include "platform/base/types.h"

class TMOFrameReader {
public:
    enum class Growth { HalfAgain, Exact };
    enum class Event { NeedMore, Message, BadHeader, TooLong };

    struct Traces {
        const WCHAR* invalidHeader;
        const WCHAR* resized;
    };

    TMOFrameReader(Growth growth, DWORD maxLength, Traces traces = {});

    void Reset();
    BYTE* NextBuffer();
    DWORD NextLength() const;
    [[nodiscard]] Event Consume(DWORD bytes);

    const BYTE* Message() const;
    DWORD MessageLength() const { return m_dwMessageLength; }
    // The length of the last valid header (the one a TooLong refused, too).
    DWORD AnnouncedLength() const { return m_dwLength; }
    DWORD Capacity() const { return m_dwCapacity; }
    DWORD MaxLength() const { return m_dwMaxLength; }

private:
    Event HeaderComplete();
    void Grow(DWORD length);

    const Growth m_growth;
    const DWORD m_dwMaxLength;
    const Traces m_traces;
    TMOHeader m_header;
    bool m_bInHeader = true;
    bool m_bHunting = false;
    DWORD m_dwHave = 0;
    DWORD m_dwLength = 0;
    DWORD m_dwMessageLength = 0;
    std::unique_ptr<BYTE[]> m_pPayload;
    DWORD m_dwCapacity = 0;
};
