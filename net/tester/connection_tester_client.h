// TConnectionTesterClient: the side of the network connection test that is started on a connection and
// drives it, under the peer's control, in five steps on the tester's thread:
// 1. parameters: a type-2 message with status n > 0 (group address, test port), then n bytes of suffix;
// 2. round trip: type 3 out, type 3 back; a round trip above the time-out raises it to 1.1 times the trip;
// 3. multicast (type 4 out): the receive test, then the send test, on the group and test port;
// 4. unicast (type 5 out): the same to and from the peer's address of the control connection;
// 5. end (type 10 out), and the report with ok 1.
// Any failed exchange of steps 1, 2 and 5, and a failed send of type 4 or 5, ends the test with a report
// with ok 0. A datagram that does not get through only leaves its bit clear.
//
// A suffix that does not arrive whole within kSuffixWaitMs of its message is not kept: the test goes on,
// with no suffix, on the same connection.
//
// Contract (beyond net/tester/connection_tester.h):
// - Construction (owner, mode (selects nothing), time-out ms): the thread "TConnectionTesterClient".
//   The time-out bounds each datagram test's wait for its datagram (and the test channels' own receive
//   and send time-outs); every control read waits at most kControlTimeoutMs (15000 ms).
// - StartTest(control channel): false, with nothing reported, for a null channel or one that does not
//   report itself open; otherwise resets the record (ok 0, bits 12), posts step 1 and answers true. One
//   report follows, unless the tester is destroyed first.
// - EndTest: true; nothing else (destroying the tester ends a test in progress).
// - Receive test (ready type, verdict type, channel kind, address): a channel on the test port; the ready
//   message; datagrams read until one begins with the expected text or the time-out since the ready
//   message passed (foreign datagrams do not extend it); the verdict (value1 1 or 0). Send test: the
//   peer's ready message (of that type, status 0) or nothing at all; one datagram; the peer's verdict.
// - Threads: StartTest from any thread; everything else on the tester's thread.
#pragma once

#include <string_view>

#include "net/tester/connection_tester.h"

class TConnectionTesterClient final : public TConnectionTester {
public:
    // The peer sends the suffix right behind its message; a wait this long only passes when bytes are
    // missing.
    static constexpr DWORD kSuffixWaitMs = 2000;

    TConnectionTesterClient(TConnectionTesterOwner* owner, DWORD mode, DWORD timeoutMs);
    ~TConnectionTesterClient() override;

    [[nodiscard]] bool StartTest(TChannel* controlChannel) override;
    bool EndTest() override;

    [[nodiscard]] bool SendControlType(WORD type);
    [[nodiscard]] bool SendControlValues(WORD type, DWORD value1, DWORD value2);
    void ReportResult(BYTE ok);

    DWORD GetMode() const { return m_dwMode; }

private:
    using Step = void (TConnectionTesterClient::*)();

    void PostStep(Step step);
    void StepParameters();
    void StepRoundTrip();
    void StepMulticast();
    void StepUnicast();
    void StepEnd();
    void StepFailure();

    // True when the expected datagram arrived and the verdict went out.
    bool ReceiveTest(WORD readyType, WORD verdictType, DWORD kind, DWORD address, std::string_view prefix);
    // True when the datagram went out and the peer said it arrived.
    bool SendTest(WORD readyType, WORD verdictType, DWORD kind, DWORD address, std::string_view prefix);
    bool AwaitTestDatagram(TChannel& channel, std::string_view prefix);

    const DWORD m_dwMode;
    DWORD m_dwTimeout;  // on the tester's thread
};
