// TConcatenatedPdu: several PDUs (net/wtp/wtp_pdu.h) in one datagram: octet 0x00, then entries of one length
// octet L (0..255) and L octets holding one PDU. The datagram service (net/wtp/datagram_service.h) builds one
// per peer to pack PDUs sent with a delay, and splits received ones.
//
// Contract:
// - TConcatenatedPdu(capacity, destination address, port): empty (octet 0 only), no flush timer; the
//   datagram never grows beyond `capacity` octets. The parse form keeps the received octets.
// - Add(pdu, delay): FALSE, nothing changed, unless the PDU has at most 255 octets and the current length
//   plus its length is below the capacity. Brings an armed flush timer forward to now + delay when that comes
//   first (one shot). Appends the length octet and a copy of the PDU's octets; the PDU stays the caller's.
// - GetSendData / GetSendLength: nothing (null, 0) with no entry; the one entry's PDU alone; the whole
//   concatenation from two entries on.
// - NextPdu(position, data, length): the linear walk over the entries; position starts at kFirstEntry and
//   moves past each entry found. FALSE at the end, and at an entry whose length runs past the end (the walk
//   ends there). An entry of length 0 is found (an empty PDU the reader must refuse). GetPdu(index, ...):
//   the index-th entry of the same walk; FALSE below 2 octets.
// - SetFlushTimer(owner, timer): takes the timer (made on the owner's timer manager with OnFlushTimer and
//   this concatenation as argument); the destructor stops and deletes it. OnFlushTimer asks the owner to
//   flush the concatenation (DatagrmService::Flush), which then owns what happens to it.
// - REQUIRES: used on the thread that runs the flush timer's manager.
#pragma once

#include "Os/timer.h"
#include "net/wtp/wtp_pdu.h"

class DatagrmService;

class TConcatenatedPdu final : public TPdu {
public:
    static constexpr DWORD kMaxEntryLength = 255;
    static constexpr DWORD kFirstEntry = 1;

    TConcatenatedPdu(DWORD capacity, DWORD destinationAddress, DWORD destinationPort);
    explicit TConcatenatedPdu(const Received& received);
    ~TConcatenatedPdu() override;

    const BYTE* GetSendData() const override;
    DWORD GetSendLength() const override;

    [[nodiscard]] BOOL NextPdu(DWORD& position, const BYTE** data, DWORD* length) const;
    [[nodiscard]] BOOL GetPdu(DWORD index, const BYTE** data, DWORD* length) const;
    [[nodiscard]] BOOL Add(const TPdu& pdu, DWORD delay);

    void SetFlushTimer(DatagrmService* owner, TTimer* timer);
    static void OnFlushTimer(uintptr_t concatenation, DWORD hTimer);
    const TTimer* GetFlushTimer() const { return m_pFlushTimer; }

    DWORD GetCapacity() const { return m_dwCapacity; }
    DWORD GetCount() const { return m_dwCount; }
    DWORD GetDestinationAddress() const { return m_dwDestinationAddress; }
    DWORD GetDestinationPort() const { return m_dwDestinationPort; }

private:
    DWORD m_dwDestinationAddress = 0;
    DWORD m_dwDestinationPort = 0;
    TTimer* m_pFlushTimer = nullptr;  // owned
    DatagrmService* m_pOwner = nullptr;
    DWORD m_dwCapacity;
    DWORD m_dwCount = 0;
};
