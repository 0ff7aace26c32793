/*
 * Implements the reader as a two-phase state machine: m_bInHeader chooses whether receives fill
 * the 8-byte m_header or the heap payload buffer, and m_dwHave counts the bytes of the current
 * phase. Consume adds each receive and hands a complete header to HeaderComplete, which validates
 * it, starts a hunt on failure, or sizes the buffer and switches to the payload phase. The buffer
 * changes only in Replace and FreeBuffer.
 */
#include "net/framing/mo_frame_reader.h"

#include <algorithm>
#include <cstring>

#include "Os/debug.h"

TMOFrameReader::TMOFrameReader(Growth growth, DWORD maxLength, Traces traces)
    : m_growth(growth), m_dwMaxLength(maxLength), m_traces(traces) {}

void TMOFrameReader::Reset() {
    m_bInHeader = true;
    m_bHunting = false;
    m_dwHave = 0;
    m_dwMessageLength = 0;
}

void TMOFrameReader::SetMaxLength(DWORD maxLength) {
    m_dwMaxLength = maxLength;
}

void TMOFrameReader::Trim() {
    if (Capacity() > kKeptCapacity) FreeBuffer();
}

void TMOFrameReader::FreeBuffer() {
    if (!m_bInHeader) return;  // the payload under way lives there
    m_pPayload.reset();
    m_dwCapacity = 0;
    m_dwMessageLength = 0;  // Message() no longer points at it
}

BYTE* TMOFrameReader::NextBuffer() {
    return m_bInHeader ? m_header.bytes.data() + m_dwHave : m_pPayload.get() + m_dwHave;
}

DWORD TMOFrameReader::NextLength() const {
    if (m_bInHeader) return TMOHeader::kSize - m_dwHave;
    // Capacity is never below m_dwHave, and Consume replaces a full buffer before answering
    // NeedMore, so this stays at least 1 until the payload is complete.
    return std::min(m_dwLength, Capacity()) - m_dwHave;
}

const BYTE* TMOFrameReader::Message() const {
    // An empty message still points somewhere valid.
    return m_pPayload ? m_pPayload.get() : m_header.bytes.data();
}

TMOFrameReader::Event TMOFrameReader::Consume(DWORD bytes) {
    // Clamping to NextLength keeps an oversized count from pushing m_dwHave past the header or the
    // buffer.
    m_dwHave += std::min(bytes, NextLength());
    if (m_bInHeader) {
        return m_dwHave < TMOHeader::kSize ? Event::NeedMore : HeaderComplete();
    }
    // Example: with a 64 KiB first room and a larger target, the buffer is full once 65536 bytes
    // are in; it becomes 131072 bytes holding them, and the last step is capped at the target.
    if (m_dwHave < m_dwLength) {
        // The buffer is full of what came: room for more, twice as much at most.
        if (m_dwHave == Capacity())
            Replace(static_cast<DWORD>(std::min<ULONGLONG>(Target(m_dwLength), ULONGLONG{m_dwHave} * 2)),
                    m_dwHave);
        return Event::NeedMore;
    }
    m_dwMessageLength = m_dwLength;
    m_bInHeader = true;
    m_dwHave = 0;
    return Event::Message;
}

TMOFrameReader::Event TMOFrameReader::HeaderComplete() {
    if (!m_header.IsValid()) {
        // Only the first rejected candidate of a hunt traces and answers BadHeader; later ones
        // answer NeedMore. The tail that Resynchronise moved to the front becomes the start of the
        // next candidate.
        const bool first = !m_bHunting;
        m_bHunting = true;
        m_dwHave = TMOHeader::Resynchronise(m_header.bytes.data(), m_dwHave);
        if (!first) return Event::NeedMore;
        if (m_traces.invalidHeader) Debug_Print(m_traces.invalidHeader);
        return Event::BadHeader;
    }
    m_bHunting = false;
    m_dwHave = 0;
    m_dwLength = m_header.GetLength();
    // Refused before any allocation; m_dwLength keeps the refused value for AnnouncedLength.
    if (m_dwLength > m_dwMaxLength) return Event::TooLong;
    // No payload receive follows an empty frame, so the reader stays in the header phase.
    if (m_dwLength == 0) {
        m_dwMessageLength = 0;
        return Event::Message;
    }
    // A header alone is a promise: a large payload gets room as its bytes come.
    const DWORD target = Target(m_dwLength);
    // A buffer already as large as the length is reused. A large target over a buffer of at least
    // kFirstRoom keeps that buffer and lets Consume grow it.
    if (Capacity() < m_dwLength) {
        if (target <= kFirstRoom)
            Replace(target, 0);
        else if (Capacity() < kFirstRoom)
            Replace(kFirstRoom, 0);
    }
    m_bInHeader = false;
    return Event::NeedMore;
}

DWORD TMOFrameReader::Target(DWORD length) const {
    // HalfAgain example: 1000 gives 1500, or 1200 under a maximum of 1200. The 64-bit sum cannot
    // overflow, and the max keeps the target at least the length.
    if (m_growth == Growth::Exact) return length;
    const ULONGLONG wanted = ULONGLONG{length} + length / 2;
    return static_cast<DWORD>(std::max<ULONGLONG>(length, std::min<ULONGLONG>(wanted, m_dwMaxLength)));
}

void TMOFrameReader::Replace(DWORD capacity, DWORD keep) {
    if (m_pPayload && m_traces.resized) Debug_Print(m_traces.resized);
    // With nothing to copy, the old and new buffers are never held at the same time.
    if (keep == 0) m_pPayload.reset();  // nothing to carry over: the old buffer goes first
    // The new bytes start uninitialised: memcpy fills the first `keep` of them, and receives fill
    // the rest.
    auto grown = std::make_unique_for_overwrite<BYTE[]>(capacity);
    if (keep > 0) std::memcpy(grown.get(), m_pPayload.get(), keep);
    m_pPayload = std::move(grown);
    m_dwCapacity = capacity;
}
