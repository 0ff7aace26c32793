/*
 * Follows a byte stream as it alternates between header and payload, counting frames without
 * keeping any payload. Header bytes gather in m_header until kSize are held. An invalid header
 * goes to Resynchronise, whose answer becomes the number of header bytes held. A valid header
 * either starts its payload or counts as an empty frame. Once a length past the maximum is seen,
 * the loop consumes nothing more, ever.
 */
#include "tools/directory/frame_progress.h"

#include <algorithm>
#include <cstring>

DWORD TFrameProgress::Consume(const BYTE* bytes, DWORD count) {
    DWORD frames = 0;
    while (count > 0 && !m_bTooLong) {
        if (!m_bInHeader) {
            // Payload bytes are only counted down; a receive that ends mid-payload leaves
            // m_dwPayloadLeft for the next call.
            const DWORD taken = std::min(count, m_dwPayloadLeft);
            bytes += taken;
            count -= taken;
            m_dwPayloadLeft -= taken;
            if (m_dwPayloadLeft == 0) {
                m_bInHeader = true;
                ++frames;
            }
            continue;
        }
        const DWORD taken = std::min(count, TMOHeader::kSize - m_dwHave);
        std::memcpy(m_header.bytes.data() + m_dwHave, bytes, taken);
        bytes += taken;
        count -= taken;
        m_dwHave += taken;
        // A partial header waits for the next receive, with m_dwHave keeping its place.
        if (m_dwHave < TMOHeader::kSize) continue;
        if (!m_header.IsValid()) {
            // m_dwHave becomes the count of header bytes that Resynchronise leaves held, and the
            // loop goes on filling the header from the bytes that remain.
            m_dwHave = TMOHeader::Resynchronise(m_header.bytes.data(), m_dwHave);
            continue;
        }
        m_dwHave = 0;
        const DWORD length = m_header.GetLength();
        // Frames completed earlier in this same call are still counted in the return value when a
        // later header is too long.
        if (length > m_dwMaxLength) {
            m_bTooLong = true;
        } else if (length == 0) {
            ++frames;
        } else {
            m_dwPayloadLeft = length;
            m_bInHeader = false;
        }
    }
    return frames;
}
