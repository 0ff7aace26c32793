// TFrameProgress: follows the message framing (net/framing/mo_header.h) of a byte stream without keeping any
// payload, to tell whether the bytes so far end between two frames. It reads the stream as the framing's
// reader does (net/framing/mo_frame_reader.h): an invalid header makes it hunt for the next magic the same
// way, and a frame announcing more than the framing's maximum is never read (the framing ends the
// connection).
//
// Contract:
// - Consume(bytes, count): the next bytes of the stream, in receives of any size; answers how many frames
//   they completed (empty frames included).
// - IsBetweenFrames(): nothing of a frame is pending: no byte of a header or payload is waiting for the
//   rest (bytes skipped while hunting are lost, as the framing loses them). True at the start.
// - IsTooLong(): a valid header announced more than the maximum; every later byte is ignored.
// - One thread at a time.
#pragma once

#include "net/framing/mo_header.h"
#include "platform/base/types.h"

class TFrameProgress {
public:
    explicit TFrameProgress(DWORD maxLength) : m_dwMaxLength(maxLength) {}

    DWORD Consume(const BYTE* bytes, DWORD count);
    bool IsBetweenFrames() const { return !m_bTooLong && m_bInHeader && m_dwHave == 0; }
    bool IsTooLong() const { return m_bTooLong; }

private:
    const DWORD m_dwMaxLength;
    TMOHeader m_header;
    bool m_bInHeader = true;
    bool m_bTooLong = false;
    DWORD m_dwHave = 0;         // header bytes held
    DWORD m_dwPayloadLeft = 0;  // payload bytes still to come
};
