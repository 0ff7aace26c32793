/*
 * Measures, reads and builds the transport information items that follow a PDU's fixed header.
 * ParseLength sizes one item from its first one or two octets. Create copies exactly that many
 * octets into an error or info item, chosen by the identity bits. The data constructor writes an
 * info item's header in the short or long form.
 */
#include "net/wtp/wtp_tpi.h"

#include "Os/debug.h"

namespace {

constexpr DWORD kInfoShortForm = 0x08;  // identity 1 in bits 6-3

DWORD IdentityOf(BYTE octet0) {
    return (octet0 >> 3) & 0x0F;
}
DWORD HeaderLengthOf(BYTE octet0) {
    return (octet0 & TTpi::kLongBit) ? 2 : 1;
}

}  // namespace

BOOL TTpi::ParseLength(const BYTE* bytes, DWORD available, DWORD* total) {
    *total = 0;
    if (available < 1) return FALSE;
    const BYTE octet0 = bytes[0];
    if (octet0 & kLongBit) {
        if (available < 2) return FALSE;
        *total = 2 + bytes[1];
    } else {
        *total = 1 + (octet0 & 0x03);
    }
    // The more bit is answered even when total exceeds available, so the caller must compare total
    // with what remains.
    return (octet0 & kMoreBit) ? TRUE : FALSE;
}

std::unique_ptr<TTpi> TTpi::Create(const BYTE* bytes, DWORD length) {
    // The header must be there before its identity means anything: a length below it would underflow.
    if (length < 1 || length < HeaderLengthOf(bytes[0])) return nullptr;
    switch (IdentityOf(bytes[0])) {
        case kErrorIdentity:
            return std::unique_ptr<TTpi>(new TErrorTpi(bytes, length));
        case kInfoIdentity:
            return std::unique_ptr<TTpi>(new TInfoTpi(TInfoTpi::ParsedTag{}, bytes, length));
        default:
            return nullptr;
    }
}

TTpi::TTpi(const BYTE* bytes, DWORD length)
    : m_bytes(bytes, bytes + length),
      m_dwIdentity(IdentityOf(bytes[0])),
      m_bLong((bytes[0] & kLongBit) != 0) {}

TInfoTpi::TInfoTpi(const BYTE* data, DWORD length) {
    ASSERT(length <= kMaxDataLength);
    if (length > kMaxDataLength) length = kMaxDataLength;  // never a wrong length octet
    m_dwIdentity = kInfoIdentity;
    // Example: 5 octets of data give the header 0x0C 0x05 and then the data; 2 octets give the
    // single header octet 0x0A.
    m_bLong = length > 3;
    if (m_bLong) {
        m_bytes = {static_cast<BYTE>(kInfoShortForm | kLongBit), static_cast<BYTE>(length)};
    } else {
        m_bytes = {static_cast<BYTE>(kInfoShortForm | length)};
    }
    if (length) m_bytes.insert(m_bytes.end(), data, data + length);
}
