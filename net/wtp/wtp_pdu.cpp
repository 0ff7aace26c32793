/*
 * Builds the PDUs to send and parses received datagrams into PDU objects. Create takes the type
 * from octet 0, checks the length against that type's fixed header in kKinds, and calls the
 * matching parse constructor. That constructor copies the octets and derives the key from the TID
 * and the source. The send constructors lay out the header through the protected TPdu constructor,
 * then append user data or a TPI. GetTpi and UserDataOffset walk the TPI chain with
 * TTpi::ParseLength.
 */
#include "net/wtp/wtp_pdu.h"

#include <new>

#include "net/wtp/wtp_concatenated_pdu.h"
#include "net/wtp/wtp_tpi.h"

namespace {

constexpr BYTE kInvokeOctet0 = 0x0E;  // type 1, GTR, TTR
constexpr BYTE kResultOctet0 = 0x16;  // type 2, GTR, TTR
constexpr BYTE kAckOctet0 = 0x18;     // type 3
constexpr BYTE kAbortOctet0 = 0x20;   // type 4
// The Tve/Tok bit of an Ack's octet 0, set from tidFlag.
constexpr BYTE kTveTok = 0x04;

template <class Pdu>
std::unique_ptr<TPdu> Parse(const TPdu::Received& received) {
    return std::make_unique<Pdu>(received);
}

// By type: the fixed header and the parse constructor; types 8 to 15 have neither.
struct PduKind {
    DWORD headerSize;
    bool hasRid;
    std::unique_ptr<TPdu> (*parse)(const TPdu::Received&);
};
// Indexed by type, so the order must match kConcatenated to kNAck. headerSize is the minimum
// length Create accepts; an Ack, for example, needs 3 octets.
constexpr PduKind kKinds[TPdu::kTypeCount] = {
    {1, false, &Parse<TConcatenatedPdu>}, {4, true, &Parse<TInvokePdu>}, {3, true, &Parse<TResultPdu>},
    {3, true, &Parse<TAckPdu>},           {4, false, &Parse<TAbortPdu>}, {4, true, &Parse<TSegInvokePdu>},
    {4, true, &Parse<TSegResultPdu>},     {4, true, &Parse<TNAckPdu>},
};

// Reads the TID big-endian from octets 1 and 2, so 0x12, 0x34 gives 0x1234. KeyOf calls it only
// for types whose header has at least 3 octets.
WORD ReadTid(const BYTE* bytes) {
    return static_cast<WORD>((bytes[1] << 8) | bytes[2]);
}

TTransactionKey KeyOf(DWORD type, const TPdu::Received& received) {
    if (type == TPdu::kConcatenated) return TTransactionKey::Null();
    return TTransactionKey::FromReceivedTid(ReadTid(received.bytes), received.address, received.port);
}

}  // namespace

// TypeOf yields 0 to 15, so types 8 to 15 fail the kTypeCount check before any header is read. An
// allocation failure during parsing becomes null instead of an exception.
std::unique_ptr<TPdu> TPdu::Create(const BYTE* bytes, DWORD length, DWORD sourceAddress, DWORD sourcePort) {
    if (length < 1) return nullptr;
    const DWORD type = TypeOf(bytes[0]);
    if (type >= kTypeCount || length < kKinds[type].headerSize) return nullptr;
    try {
        return kKinds[type].parse({bytes, length, sourceAddress, sourcePort});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

DWORD TPdu::HeaderSizeOf(DWORD type) {
    return type < kTypeCount ? kKinds[type].headerSize : 0;
}

// The header is zero-filled, then octet 0 and the big-endian TID are written; extra only reserves
// room for what the subclass appends. The 1-octet concatenated header gets no TID.
TPdu::TPdu(const TTransactionKey& key, DWORD type, BYTE octet0, DWORD extra) : m_key(key), m_dwType(type) {
    const DWORD header = HeaderSizeOf(type);
    m_bytes.reserve(header + extra);
    m_bytes.assign(header, 0);
    m_bytes[0] = octet0;
    if (header >= 3) {
        m_bytes[1] = static_cast<BYTE>(key.tid >> 8);
        m_bytes[2] = static_cast<BYTE>(key.tid);
    }
}

TPdu::TPdu(DWORD type, const Received& received)
    : m_bytes(received.bytes, received.bytes + received.length),
      m_key(KeyOf(type, received)),
      m_dwType(type),
      m_dwSourceAddress(received.address),
      m_dwSourcePort(received.port) {}

void TPdu::Append(const BYTE* data, DWORD length) {
    if (data && length) m_bytes.insert(m_bytes.end(), data, data + length);
}

// Only types whose kKinds entry has hasRid get the bit.
void TPdu::SetRid() {
    if (kKinds[m_dwType].hasRid) m_bytes[0] |= kRidBit;
}

// Walks from the end of the header and stops at the index-th TPI or at the last one (more bit
// clear), so index 5 on a two-TPI chain returns the second. A zero or overlong length returns
// FALSE.
BOOL TPdu::GetTpi(DWORD index, const BYTE** tpi, DWORD* length) const {
    *length = 0;
    if (!(m_bytes[0] & kConBit)) return FALSE;
    const DWORD end = GetLength();
    DWORD position = GetHeaderSize();
    for (DWORD i = 0;; ++i) {
        DWORD total = 0;
        const BOOL more = TTpi::ParseLength(m_bytes.data() + position, end - position, &total);
        if (total == 0 || total > end - position) return FALSE;
        if (i == index || !more) {
            *tpi = m_bytes.data() + position;
            *length = total;
            return TRUE;
        }
        position += total;
    }
}

// With CON clear, the data starts right after the header; otherwise it starts after the last TPI.
// A broken TPI returns end, which leaves the user data empty.
DWORD TPdu::UserDataOffset() const {
    const DWORD end = GetLength();
    DWORD position = GetHeaderSize();
    if (!(m_bytes[0] & kConBit)) return position;
    for (;;) {
        DWORD total = 0;
        const BOOL more = TTpi::ParseLength(m_bytes.data() + position, end - position, &total);
        if (total == 0 || total > end - position) return end;
        position += total;
        if (!more) return position;
    }
}

const BYTE* TPdu::GetUserData() const {
    const DWORD offset = UserDataOffset();
    // Null rather than a pointer to the end when no octet follows.
    return offset < GetLength() ? m_bytes.data() + offset : nullptr;
}

DWORD TPdu::GetUserDataLength() const {
    return GetLength() - UserDataOffset();
}

TInvokePdu::TInvokePdu(const TTransactionKey& key, DWORD invokeClass, const BYTE* data, DWORD length,
                       DWORD userAck, DWORD destinationAddress, DWORD destinationPort)
    : TPdu(key, kInvoke, kInvokeOctet0, length),
      m_dwDestinationAddress(destinationAddress),
      m_dwDestinationPort(destinationPort) {
    // TIDnew goes to bit 5 of octet 3 only for a zero TID; U/P goes to bit 4 and the class to bits
    // 1-0.
    const BYTE tidNew = key.IsTidZero() ? 0x20 : 0x00;
    m_bytes[3] = static_cast<BYTE>(tidNew | ((userAck & 1) << 4) | (invokeClass & 3));
    Append(data, length);
}

TResultPdu::TResultPdu(const TTransactionKey& key, const BYTE* data, DWORD length)
    : TPdu(key, kResult, kResultOctet0, length) {
    Append(data, length);
}

// CON is set exactly when a TPI is appended.
TAckPdu::TAckPdu(const TTransactionKey& key, DWORD tidFlag, const TTpi* tpi)
    : TPdu(key, kAck, static_cast<BYTE>(kAckOctet0 | (tpi ? kConBit : 0) | ((tidFlag & 1) ? kTveTok : 0)),
           tpi ? tpi->GetLength() : 0) {
    if (tpi) Append(tpi->GetBytes(), tpi->GetLength());
}

TAbortPdu::TAbortPdu(const TTransactionKey& key, DWORD abortType, DWORD reason)
    : TPdu(key, kAbort, static_cast<BYTE>(kAbortOctet0 | (abortType & 7)), 0) {
    // Only the low octet of reason is kept.
    m_bytes[3] = static_cast<BYTE>(reason);
}
