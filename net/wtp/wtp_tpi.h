// Transport information items (TPIs) of the datagram transaction protocol: items a PDU (net/wtp/wtp_pdu.h)
// may carry after its fixed header. Octet 0: bit 7 more (another TPI follows), bits 6-3 identity, bit 2 long
// form. Short form: bits 1-0 are the data length (0..3), the data follows octet 0. Long form: octet 1 is the
// data length (0..255), the data follows octet 1. The stack reads identity 1 (info: the exit data of an Ack)
// and recognises identity 0 (error); it builds only info TPIs, without the more bit.
//
// Contract:
// - ParseLength(bytes, available, total): writes the TPI's total length (header octets + data) and answers
//   its more bit. When the header itself is not within `available` (no octet, or a long form without its
//   length octet) total is 0 and the answer FALSE. The caller checks total against what remains.
// - Create(bytes, length): the TPI of exactly `length` octets: identity 0 an error TPI, 1 an info TPI whose
//   data is what follows its one or two header octets; null for other identities and for fewer octets than
//   its header.
// - TInfoTpi(data, length): the info TPI of that exit data: short form for 0 to 3 octets (octet 0 = 0x08 +
//   length), long form above (0x0C, length). REQUIRES: length <= kMaxDataLength (checked by the requests
//   that take exit data; more does not fit one TPI).
// - The TPI owns a copy of its octets.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/types.h"

class TTpi {
public:
    static constexpr DWORD kErrorIdentity = 0;
    static constexpr DWORD kInfoIdentity = 1;
    static constexpr DWORD kOptionIdentity = 2;
    static constexpr BYTE kMoreBit = 0x80;
    static constexpr BYTE kLongBit = 0x04;

    virtual ~TTpi() = default;

    static BOOL ParseLength(const BYTE* bytes, DWORD available, DWORD* total);
    static std::unique_ptr<TTpi> Create(const BYTE* bytes, DWORD length);

    const BYTE* GetBytes() const { return m_bytes.data(); }
    DWORD GetLength() const { return static_cast<DWORD>(m_bytes.size()); }
    DWORD GetIdentity() const { return m_dwIdentity; }
    BOOL IsLong() const { return m_bLong; }

protected:
    TTpi(const BYTE* bytes, DWORD length);
    TTpi() = default;

    std::vector<BYTE> m_bytes;
    DWORD m_dwIdentity = 0;
    BOOL m_bLong = FALSE;
};

class TInfoTpi final : public TTpi {
public:
    static constexpr DWORD kMaxDataLength = 255;

    TInfoTpi(const BYTE* data, DWORD length);

    const BYTE* GetData() const { return GetDataLength() ? m_bytes.data() + HeaderLength() : nullptr; }
    DWORD GetDataLength() const { return GetLength() - HeaderLength(); }

private:
    friend class TTpi;
    struct ParsedTag {};
    TInfoTpi(ParsedTag, const BYTE* bytes, DWORD length) : TTpi(bytes, length) {}
    DWORD HeaderLength() const { return m_bLong ? 2 : 1; }
};

class TErrorTpi final : public TTpi {
private:
    friend class TTpi;
    TErrorTpi(const BYTE* bytes, DWORD length) : TTpi(bytes, length) {}
};
