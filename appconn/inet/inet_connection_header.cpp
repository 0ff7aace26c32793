/*
 * Builds and parses the 28-byte hello header byte by byte, little-endian whatever the host's byte
 * order, and moves one header over a stream channel. Receive polls the channel in short time-out
 * slices against an absolute tick deadline. It gathers segments into a buffer larger than a
 * header, so an overlong answer is detected rather than cut off.
 */
#include "appconn/inet/inet_connection_header.h"

#include <algorithm>
#include <cstring>

#include "core/net_error_code.h"
#include "platform/kernel/clock.h"

TINetConnectionHeader::TINetConnectionHeader(DWORD code) {
    // Bytes 8 to 27 stay zero from the array's value-initialisation: null GUID, value 0 and
    // padding.
    PutWord32(0, code);
    PutWord32(4, kVersion);
}

bool TINetConnectionHeader::SetData(const BYTE* bytes, DWORD length) {
    // A null or short buffer leaves the header unchanged; longer input is accepted and only its
    // first 28 bytes are copied.
    if (!bytes || length < kSize) return false;
    std::copy_n(bytes, kSize, m_bytes.begin());
    return true;
}

GUID TINetConnectionHeader::GetGuid() const {
    GUID guid;
    guid.Data1 = Word32(8);
    // Data2 and Data3 are built from their two bytes, low byte first; for example, bytes 06 05
    // give 0x0506.
    guid.Data2 = static_cast<uint16_t>(m_bytes[12] | m_bytes[13] << 8);
    guid.Data3 = static_cast<uint16_t>(m_bytes[14] | m_bytes[15] << 8);
    std::copy_n(m_bytes.begin() + 16, 8, guid.Data4);
    return guid;
}

WORD TINetConnectionHeader::GetValue() const {
    return static_cast<WORD>(m_bytes[24] | m_bytes[25] << 8);
}

void TINetConnectionHeader::SetGuid(const GUID& guid) {
    PutWord32(8, guid.Data1);
    m_bytes[12] = static_cast<BYTE>(guid.Data2);
    m_bytes[13] = static_cast<BYTE>(guid.Data2 >> 8);
    m_bytes[14] = static_cast<BYTE>(guid.Data3);
    m_bytes[15] = static_cast<BYTE>(guid.Data3 >> 8);
    std::copy_n(guid.Data4, 8, m_bytes.begin() + 16);
}

void TINetConnectionHeader::SetValue(WORD value) {
    m_bytes[24] = static_cast<BYTE>(value);
    m_bytes[25] = static_cast<BYTE>(value >> 8);
}

DWORD TINetConnectionHeader::Word32(size_t offset) const {
    return static_cast<DWORD>(m_bytes[offset]) | static_cast<DWORD>(m_bytes[offset + 1]) << 8 |
           static_cast<DWORD>(m_bytes[offset + 2]) << 16 | static_cast<DWORD>(m_bytes[offset + 3]) << 24;
}

void TINetConnectionHeader::PutWord32(size_t offset, DWORD value) {
    for (size_t i = 0; i < 4; ++i) m_bytes[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

bool TINetHeaderChannel::Send(const TINetConnectionHeader& header) {
    if (!m_pChannel || !m_pChannel->IsOpen()) return false;
    DWORD sent = 0;
    // A partial send counts as failure, since the header has no framing to resume from.
    return m_pChannel->Send(header.GetData(), header.GetSize(), &sent) && sent == header.GetSize();
}

bool TINetHeaderChannel::Receive(TINetConnectionHeader& header, uint64_t deadline,
                                 const std::function<bool()>& givenUp) {
    if (!m_pChannel || !m_pChannel->IsOpen()) return false;
    BYTE buffer[kReadSize];
    DWORD total = 0;
    bool failed = false;
    while (total < TINetConnectionHeader::kSize && !failed) {
        const DWORD left = vexa::kernel::RemainingMs(deadline);
        // Checked before each slice, so a give-up or an expired deadline ends the wait within one
        // kPollMs slice.
        if (left == 0 || (givenUp && givenUp())) {
            failed = true;
            break;
        }
        // Slices keep the deadline on the tick clock, whatever the socket's own clock does.
        (void)m_pChannel->SetReceiveTimeout(std::min(left, kPollMs));
        DWORD got = 0;
        // Each read asks for the room left in the 256-byte buffer, so bytes beyond the 28th are
        // taken in and counted. total is clamped so a channel reporting more than it was offered
        // cannot push it past the buffer.
        if (m_pChannel->Receive(buffer + total, kReadSize - total, &got)) {
            total += std::min(got, kReadSize - total);
            failed = got == 0;  // the directory closed the connection
        } else {
            // A timed-out slice is only a poll interval and the loop goes on while the channel
            // stays open; any other error ends it.
            failed = m_pChannel->GetLastError() != NetTimedOut || !m_pChannel->IsOpen();
        }
    }
    (void)m_pChannel->SetReceiveTimeout(0);  // the test and the RPC layer read without a limit
    // The time-out is cleared on every path out of the loop. Exactly 28 bytes must have come: 20
    // then 12 leaves total at 32 and fails here, and SetData is reached only on success.
    return !failed && total == TINetConnectionHeader::kSize && header.SetData(buffer, total);
}
