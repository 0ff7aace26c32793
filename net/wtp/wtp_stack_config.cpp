/*
 * Builds the datagram stack's default settings, and copies a retry schedule into the
 * configuration's own vector, so the caller's array need not outlive it.
 */
#include "net/wtp/wtp_stack_config.h"

TWTPStackConfig TWTPStackConfig::Defaults(TWDPTransport* transport) {
    static constexpr LONG kRetryIntervals[] = {1000, 2000, 10000};
    TWTPStackConfig config;
    config.ackExpiryCount = 4;
    config.ackIntervalMs = 500;
    config.waitIntervalMs = 300;
    config.datagramSize = 1400;
    config.countOfTen = 10;
    config.transactionLimit = 100;
    config.transport = transport;
    config.SetRetryIntervals(kRetryIntervals, 3);
    return config;
}

void TWTPStackConfig::SetRetryIntervals(const LONG* intervals, DWORD count) {
    // A null array or a count of 0 gives an empty schedule, because both iterators are then the
    // same pointer.
    m_retryIntervals.assign(intervals, intervals && count ? intervals + count : intervals);
}
