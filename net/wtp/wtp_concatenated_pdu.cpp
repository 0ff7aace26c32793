/*
 * Packs several PDUs into one datagram for sending, and walks the entries of a received one. The
 * send form starts with the single 0x00 octet, and Add appends a length octet plus the PDU's
 * octets, moving the flush timer earlier when the new delay ends sooner. OnFlushTimer hands the
 * whole object to the owner's Flush. A received concatenation is read with NextPdu or GetPdu,
 * which stop at the first entry that runs past the end.
 */
#include "net/wtp/wtp_concatenated_pdu.h"

#include "net/wtp/datagram_service.h"
#include "platform/kernel/clock.h"

// Reserves capacity minus 1 octets beyond the one-octet header; a capacity of 0 or 1 reserves
// nothing extra.
TConcatenatedPdu::TConcatenatedPdu(DWORD capacity, DWORD destinationAddress, DWORD destinationPort)
    : TPdu(TTransactionKey::Null(), kConcatenated, 0x00, capacity > 1 ? capacity - 1 : 0),
      m_dwDestinationAddress(destinationAddress),
      m_dwDestinationPort(destinationPort),
      m_dwCapacity(capacity) {}

TConcatenatedPdu::TConcatenatedPdu(const Received& received)
    : TPdu(kConcatenated, received), m_dwCapacity(received.length) {}

TConcatenatedPdu::~TConcatenatedPdu() {
    if (m_pFlushTimer) TTimer_Delete(m_pFlushTimer);
}

const BYTE* TConcatenatedPdu::GetSendData() const {
    if (m_dwCount == 0) return nullptr;
    // With one entry the datagram is that PDU alone: octet 0 and the length octet are skipped, so
    // an entry of length 5 sends octets 2 to 6.
    return m_dwCount == 1 ? GetBytes() + 2 : GetBytes();
}

DWORD TConcatenatedPdu::GetSendLength() const {
    if (m_dwCount == 0) return 0;
    return m_dwCount == 1 ? GetBytes()[1] : GetLength();
}

BOOL TConcatenatedPdu::NextPdu(DWORD& position, const BYTE** data, DWORD* length) const {
    const DWORD end = GetLength();
    if (position < kFirstEntry || position >= end) return FALSE;
    const DWORD entry = m_bytes[position];
    // Written as end - position - 1 so it cannot wrap, since position < end holds here.
    if (entry > end - position - 1) return FALSE;  // runs past the end: the walk ends here
    *data = m_bytes.data() + position + 1;
    *length = entry;
    position += 1 + entry;
    return TRUE;
}

BOOL TConcatenatedPdu::GetPdu(DWORD index, const BYTE** data, DWORD* length) const {
    if (GetLength() < 2) return FALSE;
    DWORD position = kFirstEntry;
    for (DWORD i = 0;; ++i) {
        if (!NextPdu(position, data, length)) return FALSE;
        if (i == index) return TRUE;
    }
}

BOOL TConcatenatedPdu::Add(const TPdu& pdu, DWORD delay) {
    const DWORD size = pdu.GetLength();
    // Example: with capacity 100, a current length of 89 and a 10-octet PDU, the sum 99 is
    // accepted, and the length octet brings the total to exactly 100. At a length of 90 the same
    // PDU is refused.
    if (size > kMaxEntryLength || GetLength() + size >= m_dwCapacity) return FALSE;
    // Only an armed timer due later than now + delay is restarted, so the earlier deadline wins.
    if (m_pFlushTimer && m_pFlushTimer->m_hTimer != 0 &&
        static_cast<int64_t>(GetTickCount64()) + delay < m_pFlushTimer->m_nDueClock) {
        TTimer_Stop(m_pFlushTimer);
        (void)TTimer_Start(m_pFlushTimer, delay, 0);  // the manager has room: the timer was just taken out
    }
    m_bytes.push_back(static_cast<BYTE>(size));
    Append(pdu.GetBytes(), size);
    ++m_dwCount;
    return TRUE;
}

void TConcatenatedPdu::SetFlushTimer(DatagrmService* owner, TTimer* timer) {
    m_pOwner = owner;
    m_pFlushTimer = timer;
}

void TConcatenatedPdu::OnFlushTimer(uintptr_t concatenation, DWORD) {
    auto* self = reinterpret_cast<TConcatenatedPdu*>(concatenation);
    if (self->m_pOwner) (void)self->m_pOwner->Flush(*self);  // always TRUE
}
