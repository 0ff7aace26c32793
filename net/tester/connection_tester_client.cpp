/*
 * Runs the client side of the connection test as a chain of member-function messages posted to the
 * tester's own thread. StartTest resets the result record and queues StepParameters; each step
 * then queues the next through PostStep, or queues StepFailure when a control exchange fails. The
 * steps share m_Result, m_Suffix, m_dwGroupAddress, m_wTestPort and m_dwTimeout, which only the
 * tester's thread touches once the test runs. ReceiveTest and SendTest carry out the datagram
 * halves of the multicast and unicast steps, and a missed datagram only leaves its bit clear.
 * StepEnd and StepFailure both end in ReportResult.
 */
#include "net/tester/connection_tester_client.h"

#include <vector>

#include "Os/member_fn_message.h"
#include "net/channels/channel_builder.h"
#include "platform/kernel/clock.h"

namespace {

// A control message counts only when its type matches and its status is 0. The parameters message
// uses its status for the suffix length, so StepParameters checks it separately.
bool IsMessage(const TConnectionTestMessage& message, WORD type, WORD status) {
    return message.GetType() == type && status == 0;
}

}  // namespace

// The time-out starts as given and can only grow, in StepRoundTrip. The mode is only stored for
// GetMode.
TConnectionTesterClient::TConnectionTesterClient(TConnectionTesterOwner* owner, DWORD mode, DWORD timeoutMs)
    : TConnectionTester(u"TConnectionTesterClient", owner), m_dwMode(mode), m_dwTimeout(timeoutMs) {
    StartThread();
}

TConnectionTesterClient::~TConnectionTesterClient() {
    Shutdown();
}

bool TConnectionTesterClient::StartTest(TChannel* controlChannel) {
    // A null or closed channel returns before anything is reset or queued, so no report follows.
    if (!controlChannel || !controlChannel->IsOpen()) return false;
    m_Result.ok = 0;
    // Both bit sets start at kBitsAtStart (12). The multicast and unicast bits are ORed in later;
    // with both set, the tests expect 15.
    m_Result.receivedBits = TConnectionTestResult::kBitsAtStart;
    m_Result.sentBits = TConnectionTestResult::kBitsAtStart;
    m_pControlChannel = controlChannel;
    // The return value only says whether the first step could be queued; the steps themselves run
    // later on the tester's thread.
    return Post(MakeMemberFnMessage(this, &TConnectionTesterClient::StepParameters), 0);
}

bool TConnectionTesterClient::EndTest() {
    return true;
}

void TConnectionTesterClient::PostStep(Step step) {
    ASSERT(IsOwnThread());
    // Once shutdown has begun, no step is queued, not even StepFailure, so a test cut short this
    // way ends with no report.
    if (IsShuttingDown()) return;
    // One step is queued at a time, so the queue of ten has room; should it refuse, the test fails here.
    if (!Post(MakeMemberFnMessage(this, step), 0)) StepFailure();
}

bool TConnectionTesterClient::SendControlType(WORD type) {
    return SendControl(TConnectionTestMessage(type, 0));
}

bool TConnectionTesterClient::SendControlValues(WORD type, DWORD value1, DWORD value2) {
    TConnectionTestMessage message(type, 0);
    message.SetValue1(value1);
    message.SetValue2(value2);
    return SendControl(message);
}

void TConnectionTesterClient::ReportResult(BYTE ok) {
    // Once m_bReported is set, later calls change nothing, so the ok of an earlier report is never
    // overwritten.
    if (m_bReported) return;
    m_Result.ok = ok;
    Report();
}

void TConnectionTesterClient::StepParameters() {
    ASSERT(IsOwnThread());
    TConnectionTestMessage message;
    WORD status = 0;
    // Here the status carries the suffix length, so a status of 0 fails the test. For example, the
    // suffix "-vexa" comes with status 5.
    if (!ReceiveControl(message, status, kControlTimeoutMs) || message.GetType() != kTestParameters ||
        status == 0) {
        Trace(u"no parameters");
        return PostStep(&TConnectionTesterClient::StepFailure);
    }
    // Value1 carries the group address; value2 carries the test port, cut to its low 16 bits.
    m_dwGroupAddress = message.GetValue1();
    m_wTestPort = static_cast<WORD>(message.GetValue2());
    // The length is 16 bits wide: at most 65535 bytes. A suffix that does not all come is not kept; the
    // test goes on without one, on the same connection.
    std::vector<BYTE> suffix(status);
    DWORD received = 0;
    m_Suffix.clear();
    // Example: status 5 with only 3 bytes arriving within kSuffixWaitMs gives received 3 and a
    // false return. m_Suffix then stays empty, and the later test datagrams carry just their
    // prefix.
    if (ReceiveBytesWithin(suffix.data(), status, received, kSuffixWaitMs))
        m_Suffix = SuffixText(suffix.data(), received);
    else
        Trace(u"%u of %u suffix bytes came; the test goes on without a suffix", received, DWORD{status});
    PostStep(&TConnectionTesterClient::StepRoundTrip);
}

void TConnectionTesterClient::StepRoundTrip() {
    ASSERT(IsOwnThread());
    // The time is taken before the send, so the trip includes the peer's turnaround as well as
    // both transits.
    const ULONGLONG start = GetTickCount64();
    TConnectionTestMessage message;
    WORD status = 0;
    if (!SendControlType(kTestRoundTrip) || !ReceiveControl(message, status, kControlTimeoutMs) ||
        message.GetType() != kTestRoundTrip) {
        Trace(u"no round trip");
        return PostStep(&TConnectionTesterClient::StepFailure);
    }
    const ULONGLONG trip = GetTickCount64() - start;
    // Example: a time-out of 1000 ms and a trip of 1234 ms give (13574 + 9) / 10 = 1358 ms. A trip
    // at or below the time-out leaves it unchanged, so the time-out never shrinks.
    if (trip > m_dwTimeout) m_dwTimeout = static_cast<DWORD>((trip * 11 + 9) / 10);  // ceil(1.1 x trip)
    PostStep(&TConnectionTesterClient::StepMulticast);
}

void TConnectionTesterClient::StepMulticast() {
    ASSERT(IsOwnThread());
    // Only a failed send of the start message fails the test. Either datagram test below can fail
    // and merely leave its bit clear; the step moves on regardless.
    if (!SendControlType(kTestMulticastStart)) return PostStep(&TConnectionTesterClient::StepFailure);
    // The client receives first and sends second, the same order the peer's session follows, so
    // both sides agree on which control message comes next.
    if (ReceiveTest(kTestMulticastReady, kTestMulticastVerdict, TChannelBuilder::kMulticastKind,
                    m_dwGroupAddress, kMulticastPrefix)) {
        m_Result.receivedBits |= TConnectionTestResult::kMulticastBit;
    }
    if (SendTest(kTestMulticastReady, kTestMulticastVerdict, TChannelBuilder::kMulticastKind,
                 m_dwGroupAddress, kMulticastPrefix)) {
        m_Result.sentBits |= TConnectionTestResult::kMulticastBit;
    }
    PostStep(&TConnectionTesterClient::StepUnicast);
}

void TConnectionTesterClient::StepUnicast() {
    ASSERT(IsOwnThread());
    if (!SendControlType(kTestUnicastStart)) return PostStep(&TConnectionTesterClient::StepFailure);
    // The unicast tests use the far address of the control connection, so their datagrams go to
    // and come from the host at the other end of the control stream.
    const DWORD peer = m_pControlChannel->GetPeerAddress();
    if (ReceiveTest(kTestUnicastReady, kTestUnicastVerdict, TChannelBuilder::kUdpKind, peer,
                    kUnicastPrefix)) {
        m_Result.receivedBits |= TConnectionTestResult::kUnicastBit;
    }
    if (SendTest(kTestUnicastReady, kTestUnicastVerdict, TChannelBuilder::kUdpKind, peer, kUnicastPrefix)) {
        m_Result.sentBits |= TConnectionTestResult::kUnicastBit;
    }
    PostStep(&TConnectionTesterClient::StepEnd);
}

void TConnectionTesterClient::StepEnd() {
    ASSERT(IsOwnThread());
    if (!SendControlType(kTestEnd)) return PostStep(&TConnectionTesterClient::StepFailure);
    // Reaching this point means every control exchange succeeded, so ok is 1 whatever datagram
    // bits were set.
    ReportResult(1);
}

void TConnectionTesterClient::StepFailure() {
    ASSERT(IsOwnThread());
    ReportResult(0);
}

bool TConnectionTesterClient::ReceiveTest(WORD readyType, WORD verdictType, DWORD kind, DWORD address,
                                          std::string_view prefix) {
    DWORD freePort = 0;
    (void)TChannelBuilder::FindFreePort(TChannelBuilder::kUdpKind,
                                        &freePort);  // only where this channel would send
    // Each test gets a new channel of the given kind, and it is closed again before returning,
    // whether or not it opened.
    std::unique_ptr<TChannel> channel = TChannelBuilder::CreateChannel(0, kind, nullptr, 0);
    bool arrived = false;
    if (channel) {
        (void)channel->SetReceiveTimeout(m_dwTimeout);
        // The channel listens on the test port at the local address. The ready message goes out
        // only after the channel has opened, so the peer sends its datagram only toward a
        // listening socket.
        if (channel->Open(m_dwLocalAddress, address, m_wTestPort, freePort, 1) &&
            m_pControlChannel->IsOpen() && SendControlType(readyType)) {
            arrived = AwaitTestDatagram(*channel, prefix);
        }
    }
    // The verdict is sent in every case, with 0 when the channel could not be made or opened. The
    // peer takes a verdict in place of a ready message as the end of that test.
    const bool told = SendControlValues(verdictType, arrived ? 1 : 0, 0);
    if (channel) (void)channel->Close();  // it goes either way
    // True only when the datagram came and the verdict was sent.
    return told && arrived;
}

bool TConnectionTesterClient::AwaitTestDatagram(TChannel& channel, std::string_view prefix) {
    // One deadline for the whole wait: datagrams that are not the expected one do not extend it.
    const ULONGLONG deadline = GetTickCount64() + m_dwTimeout;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        BYTE datagram[kTestDatagramCapacity];
        DWORD received = 0;
        // Each read waits only for what is left before the deadline.
        if (!ReceiveBytesOn(channel, datagram, sizeof(datagram), received,
                            static_cast<DWORD>(deadline - now))) {
            return false;
        }
        // IsTestDatagram judges the bytes against the prefix and m_Suffix. With an empty m_Suffix,
        // the peer's suffixed datagram still passes, as a test shows.
        if (IsTestDatagram(prefix, m_Suffix, datagram, received)) return true;
        Trace(u"a foreign datagram of %u bytes", received);
    }
}

bool TConnectionTesterClient::SendTest(WORD readyType, WORD verdictType, DWORD kind, DWORD address,
                                       std::string_view prefix) {
    TConnectionTestMessage message;
    WORD status = 0;
    // Without the peer's ready message (the right type, status 0), no channel is made and no
    // verdict is read. The peer starts listening before it sends that message.
    if (!ReceiveControl(message, status, kControlTimeoutMs) || !IsMessage(message, readyType, status))
        return false;
    std::unique_ptr<TChannel> channel = TChannelBuilder::CreateChannel(0, kind, nullptr, 0);
    bool sent = false;
    if (channel) {
        (void)channel->SetSendTimeout(m_dwTimeout);
        // Local port 0 lets the stack choose; the datagram goes to the test port at the group or
        // peer address.
        if (channel->Open(m_dwLocalAddress, address, 0, m_wTestPort, 1) && channel->IsOpen()) {
            const std::string datagram = MakeTestDatagram(prefix, m_Suffix);
            sent = SendBytesOn(*channel, reinterpret_cast<const BYTE*>(datagram.data()),
                               static_cast<DWORD>(datagram.size()));
        }
    }
    bool heard = false;
    // The verdict is read even when this side could not send, because the peer sends it after its
    // own wait either way. A non-zero value1 means the peer heard the datagram.
    if (ReceiveControl(message, status, kControlTimeoutMs) && IsMessage(message, verdictType, status)) {
        heard = message.GetValue1() != 0;
    }
    if (channel) (void)channel->Close();
    return sent && heard;
}
