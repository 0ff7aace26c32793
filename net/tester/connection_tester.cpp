/*
 * Shared machinery of the connection test. Each read runs under the read watchdog, which closes
 * the channel of a read that runs over. Each send must go out whole, and one report reaches the
 * owner.
 */
#include "net/tester/connection_tester.h"

#include <algorithm>

TConnectionTester::TConnectionTester(const WCHAR* threadName, TConnectionTesterOwner* owner)
    : m_pOwner(owner), m_ThreadName(threadName ? threadName : u"") {}

void TConnectionTester::StartThread() {
    if (!Start(m_ThreadName.c_str())) Debug_Print(u"TConnectionTester: the thread cannot be started\n");
}

TConnectionTester::~TConnectionTester() {
    Shutdown();
}

void TConnectionTester::Shutdown() {
    ASSERT(!IsOwnThread());
    // The flag is set first, so a step still running reports nothing. The watchdog is shut before
    // the join, so a read in progress ends instead of holding the join for its whole time-out.
    m_bShuttingDown = true;
    m_Watchdog.Shut();
    (void)Stop(true, INFINITE);  // without a time limit it returns once the thread has ended
}

void TConnectionTester::Report() {
    ASSERT(IsOwnThread());
    if (m_bReported) return;
    m_bReported = true;
    if (m_pOwner && !IsShuttingDown()) m_pOwner->OnTestResult(m_TestGuid, m_pControlChannel, &m_Result);
}

template <class Read>
bool TConnectionTester::Watched(TChannel& channel, DWORD timeoutMs, Read read) {
    if (!m_Watchdog.Arm(&channel, timeoutMs)) return false;
    const bool done = read();
    // True from Disarm means the time ran out and the watchdog has already closed the channel; the
    // read's own result is still what is returned.
    if (m_Watchdog.Disarm()) Trace(u"a read ran over %u ms; its channel is closed", timeoutMs);
    return done;
}

bool TConnectionTester::SendControl(const TConnectionTestMessage& message) {
    return SendBytes(message.GetData(), TConnectionTestMessage::kSize);
}

bool TConnectionTester::SendBytes(const BYTE* buffer, DWORD count) {
    if (!m_pControlChannel || !m_pControlChannel->IsOpen()) return false;
    DWORD sent = 0;
    // A partial send counts as failure.
    return m_pControlChannel->Send(buffer, count, &sent) && sent == count;
}

bool TConnectionTester::ReceiveControl(TConnectionTestMessage& message, WORD& status, DWORD timeoutMs) {
    BYTE bytes[TConnectionTestMessage::kSize];
    DWORD received = 0;
    if (!ReceiveBytes(bytes, sizeof(bytes), received, timeoutMs)) return false;
    message = TConnectionTestMessage::FromBytes(bytes);
    // The status is set even when the check fails, so a caller can see what a corrupt message
    // claimed.
    status = message.GetStatus();
    return message.IsValid();
}

bool TConnectionTester::ReceiveBytes(BYTE* buffer, DWORD count, DWORD& received, DWORD timeoutMs) {
    received = 0;
    if (!m_pControlChannel) return false;
    TChannel& channel = *m_pControlChannel;
    return Watched(channel, timeoutMs,
                   [&] { return ReceiveExactly(channel, buffer, count, &received) != FALSE; });
}

bool TConnectionTester::ReceiveBytesWithin(BYTE* buffer, DWORD count, DWORD& received, DWORD waitMs) {
    received = 0;
    if (!m_pControlChannel) return false;
    TChannel& channel = *m_pControlChannel;
    // The wait is capped at 15000 ms. With a wait of 3000 ms the watchdog gets 18000 ms, so
    // ReceiveWithin normally returns first, and the watchdog only cuts it short once destruction
    // shuts it.
    const DWORD wait = std::min(waitMs, kControlTimeoutMs);
    // The watchdog's bound lies beyond the wait's own: it only serves destruction.
    return Watched(channel, kControlTimeoutMs + wait,
                   [&] { return ReceiveWithin(channel, buffer, count, &received, wait) != FALSE; });
}

bool TConnectionTester::ReceiveBytesOn(TChannel& channel, BYTE* buffer, DWORD count, DWORD& received,
                                       DWORD timeoutMs) {
    received = 0;
    // A single Receive rather than ReceiveExactly: on a datagram channel it takes one datagram,
    // however short it is.
    return Watched(channel, timeoutMs, [&] { return channel.Receive(buffer, count, &received) != FALSE; });
}

bool TConnectionTester::SendBytesOn(TChannel& channel, const BYTE* buffer, DWORD count) {
    DWORD sent = 0;
    return channel.Send(buffer, count, &sent) && sent == count;
}
