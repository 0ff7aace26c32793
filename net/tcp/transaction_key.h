// TTransactionKey: names one transaction of a transaction service on both sides of a connection. The TCP
// transaction service (net/tcp/tcp_service.h) and the datagram transaction protocol key their transactions
// with it, and the RPC layer (net/rpc/object_proxy_stub.h) keeps its waiting calls in maps ordered by it.
//
// Contract:
// - Fields: port (the peer's UDP port, host order), address (the peer's IPv4 address, host order), TID (the
//   transaction identifier written unchanged into what this side sends). Default: {0, 0, 0}, also Null().
// - Initiator keys (transactions this side started) are {0, 0, t} with t in 0..0x7FFF. Responder keys
//   (transactions a peer started over datagrams) are {peer port, peer address, t | 0x8000}.
// - FromReceivedTid(tid, address, port), for a received datagram PDU: bit 15 set (the sender answers one of
//   our transactions) gives {0, 0, tid & 0x7FFF}; clear (the sender started it) gives
//   {port, address, tid | 0x8000}.
// - NextTid(tid): (tid + 1) & 0x7FFF, so 0x7FFF is followed by 0.
// - Order (operator<): by port, then address, then TID, each unsigned. Two keys are the same key when neither
//   orders before the other (operator== says the same).
#pragma once

#include <compare>

#include "platform/base/types.h"

struct TTransactionKey {
    DWORD port = 0;
    DWORD address = 0;
    WORD tid = 0;

    static constexpr WORD kResponderBit = 0x8000;
    static constexpr WORD kTidMask = 0x7FFF;

    constexpr TTransactionKey() = default;
    constexpr TTransactionKey(DWORD keyPort, DWORD keyAddress, WORD keyTid)
        : port(keyPort), address(keyAddress), tid(keyTid) {}

    static constexpr TTransactionKey Null() { return {}; }
    static constexpr TTransactionKey FromReceivedTid(WORD receivedTid, DWORD sourceAddress,
                                                     DWORD sourcePort) {
        if (receivedTid & kResponderBit) return {0, 0, static_cast<WORD>(receivedTid & kTidMask)};
        return {sourcePort, sourceAddress, static_cast<WORD>(receivedTid | kResponderBit)};
    }
    static constexpr WORD NextTid(WORD current) { return static_cast<WORD>((current + 1) & kTidMask); }

    constexpr WORD GetTid() const { return tid; }
    constexpr bool IsTidZero() const { return tid == 0; }

    constexpr auto operator<=>(const TTransactionKey&) const = default;
};
