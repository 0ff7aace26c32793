/*
 * Tests DatagrmService between a MemoryTransport and a RecordingService, with a CountingMonitor
 * watching both directions and a timer manager driven by a fake tick count. The fixture starts the
 * service in its constructor and stops it before freeing the timers. Test datagrams go in through
 * the transport. The tests check what reaches the service, which answers and concatenations leave
 * through the transport, and when delayed PDUs leave as the fake clock advances.
 */
#include "net/wtp/datagram_service.h"

#include <gtest/gtest.h>

#include "Os/timer_manager.h"
#include "net/wtp/wtp_test_support.h"

namespace {

using wtp_testing::FromHex;
using wtp_testing::Hex;
using wtp_testing::kPeerAddress;
using wtp_testing::kPeerPort;
using wtp_testing::MemoryTransport;

// The service side of a datagram service: records each PDU handed over and the transport's notifications.
class RecordingService : public TTransactionService {
public:
    BOOL Bind(TServiceUser*, TChannel*) override { return TRUE; }
    BOOL Unbind() override { return TRUE; }
    void OnNAckPdu(std::unique_ptr<TPdu> pdu) override { Add("NAck", *pdu); }
    void OnSegInvokePdu(std::unique_ptr<TPdu> pdu) override { Add("SegInvoke", *pdu); }
    void OnSegResultPdu(std::unique_ptr<TPdu> pdu) override { Add("SegResult", *pdu); }
    void OnAbortPdu(std::unique_ptr<TPdu> pdu) override { Add("Abort", *pdu); }
    void OnAckPdu(std::unique_ptr<TPdu> pdu) override { Add("Ack", *pdu); }
    void OnResultPdu(std::unique_ptr<TPdu> pdu) override { Add("Result", *pdu); }
    void OnInvokePdu(std::unique_ptr<TPdu> pdu) override { Add("Invoke", *pdu); }
    void NotifyClosed(DWORD code) override {
        received.push_back(wtp_testing::Join("Closed ", std::to_string(code)));
    }
    void NotifyAbort(DWORD code) override {
        received.push_back(wtp_testing::Join("Abort ", std::to_string(code)));
    }

    std::vector<std::string> received;

private:
    // Every delivered PDU, including each entry split out of a concatenation, must carry the
    // sender of the datagram it came in.
    void Add(const std::string& kind, const TPdu& pdu) {
        EXPECT_EQ(kPeerAddress, pdu.GetSourceAddress());
        EXPECT_EQ(kPeerPort, pdu.GetSourcePort());
        received.push_back(kind + " " + Hex(pdu));
    }
};

class CountingMonitor : public TWTPMonitor {
public:
    void OnPduSent(const TPdu& pdu, DWORD, DWORD) override { sent.push_back(wtp_testing::SendHex(pdu)); }
    void OnPduReceived(const TPdu& pdu, DWORD, DWORD) override { received.push_back(Hex(pdu)); }
    void OnStateChange(const TTransactionKey&, DWORD) override {}
    void OnRetransmission(const TTransactionKey&, DWORD) override {}

    std::vector<std::string> sent;
    std::vector<std::string> received;
};

// The fields are built in order, so the clock and transport exist before the service binds itself
// to the transport in the constructor.
struct DatagramServiceTest : ::testing::Test {
    test_clock::FakeTickCount clock{wtp_testing::kClockStart};
    MemoryTransport transport;
    RecordingService service;
    CountingMonitor monitor;
    TTimerManager timers{};
    // 1400 is the capacity of each concatenation this service builds.
    DatagrmService datagrams{1400};

    DatagramServiceTest() {
        TTimerManager_Init(&timers, 16);
        EXPECT_TRUE(datagrams.Start(&transport, &service, &timers, &monitor));
    }
    ~DatagramServiceTest() override {
        (void)datagrams.Stop();  // drops what is pending while the timers still exist
        TTimerManager_Free(&timers);
    }
    std::vector<std::string> SentHex() {
        std::vector<std::string> out;
        for (const auto& sent : transport.TakeSent()) {
            EXPECT_EQ(kPeerAddress, sent.address);
            EXPECT_EQ(kPeerPort, sent.port);
            out.push_back(sent.hex);
        }
        return out;
    }
    // Runs each timer due at or before `at`, first moving the clock to its due time, then leaves
    // the clock at `at`. A negative wait ends the loop. Example: a timer due at 30 does not run
    // under RunTimersUntil(29) and runs with the clock at 30 under RunTimersUntil(30).
    void RunTimersUntil(ULONGLONG at) {
        while (TTimerManager_ComputeWait(&timers) >= 0 &&
               wtp_testing::Elapsed() + TTimerManager_ComputeWait(&timers) <= at) {
            clock.Advance(TTimerManager_ComputeWait(&timers));
            TTimerManager_Run(&timers);
        }
        clock.Advance(at - wtp_testing::Elapsed());
    }
};

TEST_F(DatagramServiceTest, ReceivedDatagramsAreSplitAndWhatDoesNotParseIsAnsweredOnce) {
    struct Case {
        const char* name;
        const char* datagram;
        std::vector<std::string> delivered;
        std::vector<std::string> answered;
        // Counts the concatenation itself as well as each parsed entry. An Ack and an Abort in one
        // concatenation give 3, and a concatenation nested in another gives 3 too.
        size_t shown;  // PDUs the monitor saw
    };
    const std::string unparsable = "20 00 00 01";
    const Case cases[] = {
        {"type 9", "48", {}, {unparsable}, 0},
        {"an Ack and an Abort, in order",
         "00 03 18 80 07 04 21 80 07 05",
         {"Ack 18 80 07", "Abort 21 80 07 05"},
         {},
         3},
        {"a concatenation of nothing", "00", {}, {}, 1},
        {"an empty datagram", "", {}, {unparsable}, 0},
        {"an Invoke cut in its header", "0E 00 05", {}, {unparsable}, 0},
        {"an Abort cut in its header", "20 00 05", {}, {unparsable}, 0},
        {"many entries that do not parse get one answer",
         "00 00 01 48 02 18 00 01 78 03 18 80 07",
         {"Ack 18 80 07"},
         {unparsable},
         2},
        {"an entry running past the end ends the walk", "00 03 18 80 07 09 21", {"Ack 18 80 07"}, {}, 2},
        {"a nested concatenation", "00 06 00 04 21 80 07 05", {"Abort 21 80 07 05"}, {}, 3},
        {"segmented and negative Acks go up to be refused",
         "00 04 28 00 01 00 04 30 00 01 00 04 38 00 01 00",
         {"SegInvoke 28 00 01 00", "SegResult 30 00 01 00", "NAck 38 00 01 00"},
         {},
         4},
        {"an Invoke with user data", "0E 00 05 01 41 42", {"Invoke 0E 00 05 01 41 42"}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture, so everything recorded is cleared after each one.
        transport.Deliver(c.datagram);
        EXPECT_EQ(c.delivered, service.received);
        EXPECT_EQ(c.answered, SentHex());
        EXPECT_EQ(c.shown, monitor.received.size());
        // An answer reaches the monitor only because the transport accepted it.
        EXPECT_EQ(c.answered, monitor.sent);
        service.received.clear();
        monitor.received.clear();
        monitor.sent.clear();
    }
}

TEST_F(DatagramServiceTest, TransportFailuresReachTheServiceWithoutTheirCode) {
    // The Winsock code given to the receiver is dropped; the service gets 0 for both
    // notifications.
    transport.Receiver()->OnTransportClosed(10054);
    transport.Receiver()->OnTransportAbort(0xFFFFFFFF);
    EXPECT_EQ((std::vector<std::string>{"Closed 0", "Abort 0"}), service.received);
}

TEST_F(DatagramServiceTest, SendWithoutAPendingConcatenationSendsThePduAlone) {
    const TAbortPdu abort({0, 0, 3}, 1, 5);
    EXPECT_TRUE(datagrams.Send(abort, kPeerAddress, kPeerPort));
    EXPECT_EQ((std::vector<std::string>{"21 00 03 05"}), SentHex());
    // With sends refused, Send answers FALSE and the monitor hears nothing, so only the first send
    // is recorded.
    transport.SetAccept(FALSE);
    EXPECT_FALSE(datagrams.Send(abort, kPeerAddress, kPeerPort));
    EXPECT_EQ((std::vector<std::string>{"21 00 03 05"}), monitor.sent);  // only what went
}

TEST_F(DatagramServiceTest, SendTakesThePendingConcatenationAlongSoNothingOvertakesIt) {
    EXPECT_TRUE(datagrams.SendDelayed(TAckPdu({0, 0, 1}, 0, nullptr), 50, kPeerAddress, kPeerPort));
    EXPECT_TRUE(datagrams.SendDelayed(TAckPdu({0, 0, 2}, 0, nullptr), 50, kPeerAddress, kPeerPort));
    EXPECT_TRUE(SentHex().empty());
    // The two queued Acks and this Abort leave as one datagram, in the order they were given.
    EXPECT_TRUE(datagrams.Send(TAbortPdu({0, 0, 3}, 0, 4), kPeerAddress, kPeerPort));
    EXPECT_EQ((std::vector<std::string>{"00 03 18 00 01 03 18 00 02 04 20 00 03 04"}), SentHex());
    EXPECT_EQ(0u, datagrams.GetPendingCount());
    // The flushed concatenation took its timer with it, so nothing else leaves even well past the
    // 50 ms delay.
    RunTimersUntil(200);
    EXPECT_TRUE(SentHex().empty());  // its timer went with it

    // A PDU that does not fit follows the concatenation.
    EXPECT_TRUE(datagrams.SendDelayed(TAckPdu({0, 0, 1}, 0, nullptr), 50, kPeerAddress, kPeerPort));
    const std::vector<BYTE> big(300, 0x11);
    // This Result does not join the pending concatenation. The concatenation goes first, holding
    // one Ack, and the test expects that Ack to go out alone, with the Result following it.
    EXPECT_TRUE(datagrams.Send(TResultPdu({0, 0, 9}, big.data(), 300), kPeerAddress, kPeerPort));
    const auto sent = SentHex();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("18 00 01", sent[0]);
    EXPECT_EQ(0u, sent[1].find("16 00 09 11"));
}

TEST_F(DatagramServiceTest, ADelayedSendLeavesByTheSmallestDelayAskedOfItsConcatenation) {
    const std::vector<BYTE> seven(7, 0x77);
    const TResultPdu first({0, 0, 1}, seven.data(), 7);
    const TResultPdu second({0, 0, 2}, seven.data(), 7);
    EXPECT_TRUE(datagrams.SendDelayed(first, 50, kPeerAddress, kPeerPort));
    RunTimersUntil(10);
    // Joining at 10 with a delay of 20 moves the concatenation's deadline from 50 to 30.
    EXPECT_TRUE(datagrams.SendDelayed(second, 20, kPeerAddress, kPeerPort));
    RunTimersUntil(29);
    EXPECT_TRUE(transport.TakeSent().empty());
    RunTimersUntil(30);
    const auto sent = transport.TakeSent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(30u, sent[0].at);
    // Each entry is preceded by its length, 0A for the 10 bytes of each Result.
    EXPECT_EQ("00 0A " + Hex(first) + " 0A " + Hex(second), sent[0].hex);
    EXPECT_EQ(0u, datagrams.GetPendingCount());
    RunTimersUntil(100);
    EXPECT_TRUE(transport.TakeSent().empty());

    const std::vector<BYTE> big(300, 0x11);
    // A PDU that fits no concatenation is refused, and no empty concatenation stays pending for
    // the peer.
    EXPECT_FALSE(datagrams.SendDelayed(TResultPdu({0, 0, 9}, big.data(), 300), 10, kPeerAddress, kPeerPort));
    EXPECT_EQ(0u, datagrams.GetPendingCount());  // nothing left waiting for it
}

}  // namespace
