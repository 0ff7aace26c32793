/*
 * Frames messages over an inner stream channel. Receive gets a header through ReadHeader, which
 * builds a candidate in m_header across calls (m_dwHave counts its bytes) and hunts past invalid
 * ones. It then reads the payload with ReadExactly. m_bHeaderNeeded keeps a valid header pending
 * between calls until its payload is in. Send puts header and payload into one inner send through
 * SendWhole under m_sendLock. Attach, Open and Close each reset the reader to expect a header.
 */
#include "net/framing/sync_mo_channel.h"

#include "Os/debug.h"
#include "net/framing/frame_limit.h"

// The maximum is taken once, here, so a later change of MaxFrameLength() does not affect this
// object.
SyncMOChannel::SyncMOChannel() : m_dwMaxFrameLength(MaxFrameLength()) {}

BOOL SyncMOChannel::Attach(TChannel* inner, BYTE ownsInner) {
    SetInner(inner, ownsInner);
    m_bHeaderNeeded = true;
    m_dwHave = 0;
    m_bHunting = false;
    return TRUE;
}

BOOL SyncMOChannel::Open(DWORD localAddress, DWORD remoteAddress, DWORD localPort, DWORD remotePort,
                         BYTE flag) {
    if (m_pInner)
        (void)m_pInner->Open(localAddress, remoteAddress, localPort, remotePort, flag);  // IsOpen tells
    m_bHeaderNeeded = true;
    m_dwHave = 0;
    return IsOpen();
}

BOOL SyncMOChannel::Close() {
    if (m_pInner) (void)m_pInner->Close();  // the channel is unusable either way
    m_bHeaderNeeded = true;
    m_dwHave = 0;
    return TRUE;
}

BOOL SyncMOChannel::IsOpen() {
    return m_pInner && m_pInner->IsOpen();
}

BOOL SyncMOChannel::ReadExactly(BYTE* buffer, DWORD n, DWORD* got) {
    DWORD have = 0;
    BOOL result = TRUE;
    while (have < n) {
        DWORD received = 0;
        if (!m_pInner || !m_pInner->Receive(buffer + have, n - have, &received)) {
            // A time-out is retried only once some bytes of this read came, so a started message
            // is not split. With nothing read yet it fails, and the caller can see NetTimedOut
            // through GetLastError.
            if (m_pInner && have > 0 && m_pInner->GetLastError() == NetTimedOut) continue;
            result = FALSE;
            break;
        }
        if (received == 0) {  // the peer closed the connection: nothing more will come
            result = FALSE;
            break;
        }
        have += received;
    }
    if (got) *got = have;
    return result;
}

SyncMOChannel::HeaderRead SyncMOChannel::ReadHeader() {
    DWORD got = 0;
    // Only the missing part of the candidate is read: bytes kept by an earlier failed read or by
    // Resynchronise stay at the front of m_header.
    const BOOL read = ReadExactly(m_header.bytes.data() + m_dwHave, TMOHeader::kSize - m_dwHave, &got);
    // The count grows on failure too, so the partial candidate survives for the next call.
    m_dwHave += got;
    if (!read) return HeaderRead::Failed;
    if (m_header.IsValid()) {
        m_dwHave = 0;
        m_bHunting = false;
        return HeaderRead::Valid;
    }
    // True only for the first invalid candidate of a run, while m_bHunting is still false.
    m_bFirstInvalid = !m_bHunting;
    m_bHunting = true;
    m_dwHave = TMOHeader::Resynchronise(m_header.bytes.data(), m_dwHave);
    return HeaderRead::Invalid;
}

BOOL SyncMOChannel::Receive(BYTE* buffer, DWORD capacity, DWORD* received) {
    if (received) *received = 0;
    if (!IsOpen()) return FALSE;
    bool readNow = false;
    if (m_bHeaderNeeded) {
        switch (ReadHeader()) {
            case HeaderRead::Failed:
                return FALSE;
            case HeaderRead::Invalid:
                DEBUG_TRACE(DebugZone_SyncMOChannel, u"SyncMOChannel::Receive: invalid header\n");
                // TRUE with 0 bytes tells the caller a candidate was skipped, not a failure;
                // m_bHeaderNeeded stays true, so the next call keeps hunting.
                return TRUE;
            case HeaderRead::Valid:
                m_bHeaderNeeded = false;
                readNow = true;
                break;
        }
    }
    const DWORD length = m_header.GetLength();
    if (length > m_dwMaxFrameLength) {
        Debug_Print(
            u"SyncMOChannel::Receive: a frame of %u bytes is above the maximum of %u: connection closed\n",
            length, m_dwMaxFrameLength);
        (void)Close();  // FALSE tells the caller
        return FALSE;
    }
    // For a 10-byte payload and a capacity of 4, the call that read the header answers TRUE and a
    // repeat answers FALSE; the header stays pending either way.
    if (length > capacity) return readNow ? TRUE : FALSE;
    if (length > 0 && !buffer) return FALSE;
    if (!ReadExactly(buffer, length, nullptr)) return FALSE;
    // A header is expected again only after the whole payload has been read.
    m_bHeaderNeeded = true;
    if (received) *received = length;
    return TRUE;
}

BOOL SyncMOChannel::Send(const BYTE* buffer, DWORD length, DWORD* sent) {
    if (sent) *sent = 0;
    // These checks come before the lock, so a refused send writes nothing.
    if (!m_pInner || length > kMaxSendPayload || (length > 0 && !buffer)) return FALSE;
    std::lock_guard<std::mutex> guard(m_sendLock);
    // m_sendBuffer is shared by all senders, so the lock is held for the whole SendWhole.
    return SendWhole(m_sendBuffer.data(), buffer, length, sent);
}
