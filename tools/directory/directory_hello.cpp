/*
 * Builds the 28-byte header across partial receives and steps from request to answer to
 * identification to over. Each complete header's code decides the event.
 */
#include "tools/directory/directory_hello.h"

#include <algorithm>

TDirectoryHello::Event TDirectoryHello::Consume(DWORD bytes) {
    if (!IsReading()) return Event::kNeedMore;
    // The count is clamped to what the header lacks. Example: 10 bytes then 18 complete it. m_have
    // then resets so the next header fills from the start.
    m_have += std::min(bytes, NextLength());
    if (m_have < TINetConnectionHeader::kSize) return Event::kNeedMore;
    m_have = 0;
    TINetConnectionHeader header;
    (void)header.SetData(m_bytes, TINetConnectionHeader::kSize);  // all 28 bytes are there
    if (m_step == Step::kRequest) {
        const bool request = header.GetCode() == TINetConnectionHeader::kConnectionRequest;
        m_step = request ? Step::kAnswer : Step::kOver;
        return request ? Event::kRequest : Event::kNotARequest;
    }
    m_step = Step::kOver;
    if (header.GetCode() != TINetConnectionHeader::kIdentification) return Event::kNotAnIdentification;
    m_identification = header;
    return Event::kIdentified;
}

// Only a pending answer moves on; in any other step this changes nothing.
void TDirectoryHello::Accepted() {
    if (m_step == Step::kAnswer) m_step = Step::kIdentification;
}
