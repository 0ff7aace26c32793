// TConnectionTester: the network connection test over an open TCP control connection: whether multicast and
// unicast UDP datagrams get through between this machine and the peer, in both directions. It holds the
// control-message protocol (net/tester/connection_test_message.h), the reads under a watchdog
// (net/tester/read_watchdog.h), the datagram tests' channels and the one report to its owner. The sequence of
// steps is its derived class's (net/tester/connection_tester_client.h).
//
// Contract:
// - Construction (thread name, owner): starts the watchdog's thread ("TConnectionTester_Timer"); the
//   tester's own thread, under the given name, is started by the most derived constructor (StartThread),
//   since a thread started here would meet the object half-built. The owner is borrowed; it must outlive
//   the tester.
// - SetLocalAddress(address, host order): the local interface the datagram channels are opened on (their
//   multicast interface). REQUIRES: set before StartTest.
// - StartTest(control channel) / EndTest: the derived class's sequence.
// - SendControl(message) / SendBytes: one send on the control channel, which must report itself open.
// - ReceiveControl(message, status, time-out ms): reads exactly 14 bytes, across as many segments as they
//   come in, within the time-out (the watchdog closes the control channel when it passes); true only when
//   all arrived and the check matches; status is the message's status. ReceiveBytes(buffer, count,
//   received, time-out): the same for `count` raw bytes; true when all of them arrived.
// - ReceiveBytesWithin(buffer, count, received, wait ms): up to `count` raw bytes on the control channel,
//   waiting at most `wait` for them and leaving the channel open when they do not all come (bytes that come
//   later stay unread); true when all arrived. The watchdog still ends it at once on destruction.
// - ReceiveBytesOn(channel, ...) / SendBytesOn(channel, ...): one receive (one datagram) under the watchdog
//   / one send, on another channel.
// - Report: the first one of a test goes to the owner's OnTestResult (test GUID, control channel, record) on
//   the tester's thread; later ones are dropped (the reported flag stays set: a second test on the same
//   tester reports nothing). None once destruction began.
// - Destruction: a read in progress is ended at once (its channel closed, as its watchdog would have done
//   later), the steps still queued are discarded, and both threads are joined: the destructor waits no
//   longer than the step in progress takes to notice. REQUIRES: not on the tester's own thread; a derived
//   class calls Shutdown first in its own destructor.
// - Threads: the steps, the tests and the report run on the tester's thread; the watchdog closes channels
//   on its own thread.
#pragma once

#include <atomic>
#include <string>

#include "Os/active_object_imp.h"
#include "Os/debug.h"
#include "core/guid.h"
#include "net/channels/channel.h"
#include "net/tester/connection_test_message.h"
#include "net/tester/read_watchdog.h"

class TConnectionTesterOwner {
public:
    virtual void OnTestResult(const TGuid& testGuid, TChannel* controlChannel,
                              const TConnectionTestResult* result) = 0;

protected:
    ~TConnectionTesterOwner() = default;
};

class TConnectionTester : public TActiveObjectImp<10> {
public:
    static constexpr DWORD kControlTimeoutMs = 15000;

    TConnectionTester(const WCHAR* threadName, TConnectionTesterOwner* owner);
    ~TConnectionTester() override;

    [[nodiscard]] virtual bool StartTest(TChannel* controlChannel) = 0;
    virtual bool EndTest() = 0;

    const TReadWatchdog& GetWatchdog() const { return m_Watchdog; }  // for tests

    void SetLocalAddress(DWORD address) { m_dwLocalAddress = address; }
    DWORD GetLocalAddress() const { return m_dwLocalAddress; }

    [[nodiscard]] bool SendControl(const TConnectionTestMessage& message);
    [[nodiscard]] bool ReceiveControl(TConnectionTestMessage& message, WORD& status, DWORD timeoutMs);
    [[nodiscard]] bool ReceiveBytes(BYTE* buffer, DWORD count, DWORD& received, DWORD timeoutMs);
    [[nodiscard]] bool ReceiveBytesWithin(BYTE* buffer, DWORD count, DWORD& received, DWORD waitMs);
    [[nodiscard]] bool SendBytes(const BYTE* buffer, DWORD count);
    [[nodiscard]] bool ReceiveBytesOn(TChannel& channel, BYTE* buffer, DWORD count, DWORD& received,
                                      DWORD timeoutMs);
    [[nodiscard]] bool SendBytesOn(TChannel& channel, const BYTE* buffer, DWORD count);

    // "0x%x-ConnectionTester: %s" with the calling thread's id and the formatted message (256 characters at
    // most), traced while the "ConnectionTester" zone is on.
    template <class... Args>
    void Trace(const WCHAR* format, const Args&... args) {
        if (!Debug_ZoneOn(DebugZone_ConnectionTester)) return;
        WCHAR message[kDebugTraceBufferSize] = {};
        FormatText(message, kDebugTraceBufferSize, format, args...);
        Debug_Print(u"0x%x-ConnectionTester: %s\n", TThread_GetCurrentId(), message);
    }

protected:
    // Starts the tester's thread under the name given to the constructor. REQUIRES: called once, by the
    // most derived constructor.
    void StartThread();
    // Ends a read in progress, discards the queued steps and stops the tester's thread; reports stop.
    void Shutdown();
    bool IsShuttingDown() const { return m_bShuttingDown.load(); }
    // The first report of a test; nothing later, nothing once shutting down.
    void Report();

    TConnectionTesterOwner* m_pOwner;
    TConnectionTestResult m_Result;
    TGuid m_TestGuid;
    std::string m_Suffix;  // 8-bit text from the parameters message
    TChannel* m_pControlChannel = nullptr;
    DWORD m_dwLocalAddress = 0;
    DWORD m_dwGroupAddress = 0;
    WORD m_wTestPort = 0;
    bool m_bReported = false;

private:
    // Runs the read under the watchdog on the channel; false without running it once shutting down.
    template <class Read>
    bool Watched(TChannel& channel, DWORD timeoutMs, Read read);

    const std::u16string m_ThreadName;
    std::atomic<bool> m_bShuttingDown{false};
    TReadWatchdog m_Watchdog;
};
