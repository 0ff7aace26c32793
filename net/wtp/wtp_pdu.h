// The protocol data units (PDUs) of the datagram transaction protocol: the octets one datagram (or one entry
// of a concatenated PDU, net/wtp/wtp_concatenated_pdu.h) carries, and the objects the stack builds, parses
// and passes around. Multi-octet fields are big-endian; bit 7 is the most significant bit of an octet.
//
// Octet 0: bit 7 CON (TPIs follow the fixed header, net/wtp/wtp_tpi.h), bits 6-3 the type, bits 2-0 by type
// (bit 0 is RID, set on a retransmission, for types 1, 2, 3, 5, 6, 7). Octets 1-2: the TID. Fixed headers:
//   type 0 concatenated 1 octet  (0x00; then entries: one length octet, that many octets of one PDU)
//   type 1 Invoke       4 octets (0x0E as built: GTR, TTR; octet 3: version 0, bit 5 TIDnew, bit 4 U/P,
//                                 bits 1-0 the transaction class; then the user data)
//   type 2 Result       3 octets (0x16 as built; then the user data)
//   type 3 Ack          3 octets (0x18, + 0x80 with a TPI, + 0x04 for Tve/Tok; then the TPIs)
//   type 4 Abort        4 octets (0x20 + the abort type; octet 3 the reason; never RID)
//   types 5, 6, 7 segmented Invoke, segmented Result, negative Ack: 4 octets, parsed only to be answered
//   types 8 to 15: unparsable
//
// Contract:
// - Create(bytes, length, source address, source port): the PDU object of a received datagram, owning a copy
//   of its octets, keyed by TTransactionKey::FromReceivedTid (a concatenated PDU by the null key: it belongs
//   to no transaction). Null for types 8 to 15, and for fewer octets than the type's fixed header (an empty
//   datagram included): no field is read past what arrived.
// - The constructors of the PDUs to send write the octets above; Only bit 0 of userAck and bits 1-0 of the
//   class are used; the TIDnew bit is set exactly when the key's TID is 0. An Ack copies its TPI's octets.
// - SetRid sets bit 0 of octet 0 on the types that carry RID (nothing on an Abort or a concatenation).
// - GetSendData / GetSendLength: the octets of one datagram (the PDU itself; a concatenation says its own).
// - GetTpi(index, tpi, length): FALSE with length 0 when CON is clear or no whole TPI lies within the PDU;
//   otherwise the TPI reached by moving past `index` TPIs while their more bit is set (an index beyond the
//   last gives the last). A TPI whose length runs past the end ends the walk: no TPI.
// - GetUserData / GetUserDataLength: what follows the header and, with CON, the TPIs up to the first without
//   the more bit; empty (null, 0) when nothing follows or a TPI runs past the end.
// - ShareAnswer(right) / ClaimAnswer(): the PDUs split from one received datagram share one right to
//   answer it, so the datagram draws at most one Abort however many of its entries ask for one (its source
//   may be forged: each answer goes to whoever it names). ClaimAnswer is true the first time for a shared
//   right, and always for a PDU without one. Claims may come from several threads.
// - A PDU object is used by one thread at a time.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "net/tcp/transaction_key.h"
#include "platform/base/types.h"

class TTpi;

class TPdu {
public:
    static constexpr DWORD kConcatenated = 0;
    static constexpr DWORD kInvoke = 1;
    static constexpr DWORD kResult = 2;
    static constexpr DWORD kAck = 3;
    static constexpr DWORD kAbort = 4;
    static constexpr DWORD kSegInvoke = 5;
    static constexpr DWORD kSegResult = 6;
    static constexpr DWORD kNAck = 7;
    static constexpr DWORD kTypeCount = 8;
    static constexpr BYTE kConBit = 0x80;
    static constexpr BYTE kRidBit = 0x01;

    // What a parse constructor receives.
    struct Received {
        const BYTE* bytes;
        DWORD length;  // at least the type's fixed header
        DWORD address;
        DWORD port;
    };

    static std::unique_ptr<TPdu> Create(const BYTE* bytes, DWORD length, DWORD sourceAddress,
                                        DWORD sourcePort);
    static DWORD TypeOf(BYTE octet0) { return (octet0 >> 3) & 0x0F; }
    // The fixed header of a type; 0 for the unparsable types.
    static DWORD HeaderSizeOf(DWORD type);

    TPdu(const TPdu&) = delete;
    TPdu& operator=(const TPdu&) = delete;
    virtual ~TPdu() = default;

    void SetRid();
    const TTransactionKey& GetKey() const { return m_key; }
    DWORD GetType() const { return m_dwType; }
    DWORD GetLength() const { return static_cast<DWORD>(m_bytes.size()); }
    DWORD GetSize() const { return GetLength(); }
    const BYTE* GetBytes() const { return m_bytes.data(); }
    DWORD GetHeaderSize() const { return HeaderSizeOf(m_dwType); }
    DWORD GetSourceAddress() const { return m_dwSourceAddress; }
    DWORD GetSourcePort() const { return m_dwSourcePort; }
    void SetSourceAddress(DWORD address) { m_dwSourceAddress = address; }
    void SetSourcePort(DWORD port) { m_dwSourcePort = port; }

    virtual const BYTE* GetSendData() const { return GetBytes(); }
    virtual DWORD GetSendLength() const { return GetLength(); }

    using AnswerRight = std::shared_ptr<std::atomic<bool>>;  // true once the datagram was answered
    void ShareAnswer(AnswerRight right) { m_answerRight = std::move(right); }
    [[nodiscard]] bool ClaimAnswer() const { return !m_answerRight || !m_answerRight->exchange(true); }

    [[nodiscard]] BOOL GetTpi(DWORD index, const BYTE** tpi, DWORD* length) const;
    const BYTE* GetUserData() const;
    DWORD GetUserDataLength() const;

protected:
    // A PDU to send: octet 0, the key's TID, the rest of the fixed header zero.
    TPdu(const TTransactionKey& key, DWORD type, BYTE octet0, DWORD extra);
    explicit TPdu(DWORD type, const Received& received);
    void Append(const BYTE* data, DWORD length);

    std::vector<BYTE> m_bytes;

private:
    DWORD UserDataOffset() const;

    TTransactionKey m_key;
    DWORD m_dwType;
    DWORD m_dwSourceAddress = 0;
    DWORD m_dwSourcePort = 0;
    AnswerRight m_answerRight;
};

class TInvokePdu final : public TPdu {
public:
    TInvokePdu(const TTransactionKey& key, DWORD invokeClass, const BYTE* data, DWORD length, DWORD userAck,
               DWORD destinationAddress, DWORD destinationPort);
    explicit TInvokePdu(const Received& received) : TPdu(kInvoke, received) {}

    DWORD GetClass() const { return m_bytes[3] & 0x03; }
    DWORD GetUserAck() const { return (m_bytes[3] >> 4) & 0x01; }
    BOOL IsVersionZero() const { return (m_bytes[3] & 0xC0) == 0; }
    DWORD GetDestinationAddress() const { return m_dwDestinationAddress; }
    DWORD GetDestinationPort() const { return m_dwDestinationPort; }

private:
    DWORD m_dwDestinationAddress = 0;
    DWORD m_dwDestinationPort = 0;
};

class TResultPdu final : public TPdu {
public:
    TResultPdu(const TTransactionKey& key, const BYTE* data, DWORD length);
    explicit TResultPdu(const Received& received) : TPdu(kResult, received) {}
};

class TAckPdu final : public TPdu {
public:
    TAckPdu(const TTransactionKey& key, DWORD tidFlag, const TTpi* tpi);
    explicit TAckPdu(const Received& received) : TPdu(kAck, received) {}

    DWORD GetTidFlag() const { return (m_bytes[0] >> 2) & 0x01; }
};

class TAbortPdu final : public TPdu {
public:
    static constexpr DWORD kProvider = 0;
    static constexpr DWORD kUser = 1;

    TAbortPdu(const TTransactionKey& key, DWORD abortType, DWORD reason);
    explicit TAbortPdu(const Received& received) : TPdu(kAbort, received) {}

    DWORD GetAbortType() const { return m_bytes[0] & 0x07; }
    DWORD GetReason() const { return m_bytes[3]; }
};

class TSegInvokePdu final : public TPdu {
public:
    explicit TSegInvokePdu(const Received& received) : TPdu(kSegInvoke, received) {}
};

class TSegResultPdu final : public TPdu {
public:
    explicit TSegResultPdu(const Received& received) : TPdu(kSegResult, received) {}
};

class TNAckPdu final : public TPdu {
public:
    explicit TNAckPdu(const Received& received) : TPdu(kNAck, received) {}
};
