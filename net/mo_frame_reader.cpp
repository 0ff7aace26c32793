/*
 * Splits a received byte stream into framed messages in two phases. The header phase fills a fixed
 * header buffer, and once the header is valid, the payload phase fills a reused payload buffer of
 * the announced length. Consume advances the count of bytes held. HeaderComplete checks the header
 * and either hunts for the next one or sizes the buffer. Grow enlarges the buffer only when it is
 * too small.
 */
#include "net/mo_frame_reader.h"

#include <algorithm>

#include "Os/debug.h"

TMOFrameReader::TMOFrameReader(Growth growth, DWORD maxLength, Traces traces)
    : m_growth(growth), m_dwMaxLength(maxLength), m_traces(traces) {}

void TMOFrameReader::Reset() {
    m_bInHeader = true;
    m_bHunting = false;
    m_dwHave = 0;
    m_dwMessageLength = 0;
}

BYTE* TMOFrameReader::NextBuffer() {
    return m_bInHeader ? m_header.bytes.data() + m_dwHave : m_pPayload.get() + m_dwHave;
}

DWORD TMOFrameReader::NextLength() const {
    return (m_bInHeader ? TMOHeader::kSize : m_dwLength) - m_dwHave;
}

const BYTE* TMOFrameReader::Message() const {
    // An empty message still points somewhere valid.
    return m_pPayload ? m_pPayload.get() : m_header.bytes.data();
}

TMOFrameReader::Event TMOFrameReader::Consume(DWORD bytes) {
    // Clamping to NextLength keeps m_dwHave within the current header or payload.
    m_dwHave += std::min(bytes, NextLength());
    if (m_bInHeader) {
        return m_dwHave < TMOHeader::kSize ? Event::NeedMore : HeaderComplete();
    }
    if (m_dwHave < m_dwLength) return Event::NeedMore;
    m_dwMessageLength = m_dwLength;
    m_bInHeader = true;
    m_dwHave = 0;
    return Event::Message;
}

TMOFrameReader::Event TMOFrameReader::HeaderComplete() {
    if (!m_header.IsValid()) {
        const bool first = !m_bHunting;
        m_bHunting = true;
        // The count of header bytes kept comes from Resynchronise. Only the first invalid header
        // of a hunt is reported; the later ones answer NeedMore.
        m_dwHave = TMOHeader::Resynchronise(m_header.bytes.data(), m_dwHave);
        if (!first) return Event::NeedMore;
        if (m_traces.invalidHeader) Debug_Print(m_traces.invalidHeader);
        return Event::BadHeader;
    }
    m_bHunting = false;
    m_dwHave = 0;
    m_dwLength = m_header.GetLength();
    if (m_dwLength > m_dwMaxLength) return Event::TooLong;
    // A frame of length 0 completes at once, with no payload phase and no allocation.
    if (m_dwLength == 0) {
        m_dwMessageLength = 0;
        return Event::Message;
    }
    Grow(m_dwLength);
    m_bInHeader = false;
    return Event::NeedMore;
}

void TMOFrameReader::Grow(DWORD length) {
    if (m_dwCapacity >= length) return;
    DWORD capacity = length;
    if (m_growth == Growth::HalfAgain) {
        // The sum is computed in 64 bits so length + length / 2 cannot overflow. For example,
        // length 1000 with a maximum of 1200 gives min(1500, 1200) = 1200, and the outer max keeps
        // the capacity at least length.
        const ULONGLONG wanted = ULONGLONG{length} + length / 2;
        capacity =
            static_cast<DWORD>(std::max<ULONGLONG>(length, std::min<ULONGLONG>(wanted, m_dwMaxLength)));
    }
    if (m_pPayload && m_traces.resized) Debug_Print(m_traces.resized);
    m_pPayload.reset();  // the old buffer goes before the new one is taken
    m_pPayload = std::make_unique_for_overwrite<BYTE[]>(capacity);
    m_dwCapacity = capacity;
}
