// TWTPStackConfig: the settings of the datagram transaction protocol under the RPC layer. The TCP form of
// the RPC layer carries one with every field 0; Defaults gives the values the datagram factory sets.
//
// Contract:
// - Fields (defaults): ackExpiryCount 4 (a transaction restarts its acknowledgement timer only while fewer
//   expiries have occurred), ackIntervalMs 500, waitIntervalMs 300, datagramSize 1400 (the concatenation
//   limit), countOfTen 10 (copied into every transaction), transactionLimit 100 (concurrent transactions; the
//   service's queue holds twice this), the retry intervals {1000, 2000, 10000} ms, and the transport (not
//   owned by the configuration).
// - SetRetryIntervals(array, count) copies them; GetRetryIntervalCount is their number. Copies are deep.
#pragma once

#include <vector>

#include "platform/base/types.h"

class TWDPTransport;

class TWTPStackConfig {
public:
    TWTPStackConfig() = default;
    TWTPStackConfig(const TWTPStackConfig&) = default;
    TWTPStackConfig& operator=(const TWTPStackConfig&) = default;
    virtual ~TWTPStackConfig() = default;

    static TWTPStackConfig Defaults(TWDPTransport* transport);

    void SetRetryIntervals(const LONG* intervals, DWORD count);
    const std::vector<LONG>& GetRetryIntervals() const { return m_retryIntervals; }
    DWORD GetRetryIntervalCount() const { return static_cast<DWORD>(m_retryIntervals.size()); }

    DWORD ackExpiryCount = 0;
    DWORD ackIntervalMs = 0;
    DWORD waitIntervalMs = 0;
    DWORD datagramSize = 0;
    DWORD countOfTen = 0;
    DWORD transactionLimit = 0;
    TWDPTransport* transport = nullptr;

private:
    std::vector<LONG> m_retryIntervals;
};
