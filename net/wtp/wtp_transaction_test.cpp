// The initiator and responder state machines, through the service, as seen on the wire and by the user.
// Each row is one transaction with a peer at 10.0.0.2:5000 (an in-memory datagram transport) on a frozen tick
// clock that the driver moves from timer to timer: a row covering 40 s of protocol time runs at once.
#include <gtest/gtest.h>

#include "net/wtp/datagram_service.h"
#include "net/wtp/responder.h"
#include "net/wtp/wtp_active_obj.h"
#include "net/wtp/wtp_test_support.h"

namespace {

using wtp_testing::SteppedService;
using wtp_testing::Timed;

// Something the peer or the local user does at a time (ms).
struct Event {
    // UserInvoke starts an initiator and Peer delivers the octets as a datagram from the peer; the
    // other kinds are the local user's primitives on the key the test last recorded.
    enum Kind { UserInvoke, Peer, UserInvokeResponse, UserResult, UserResultResponse, UserAbort } kind;
    ULONGLONG at;
    std::string octets;  // the peer's datagram, or the user's data
    // Abort reuses this field for its abort reason, which the loop hands to AbortRequest.
    DWORD invokeClass = 0;
    // Nonzero sets U/P on the Invoke: in the rows the class 2 octet 0x22 becomes 0x32.
    DWORD userAck = 0;
};

// These helpers only fill an Event; the hex text stays unparsed until the loop reaches the event.
Event Invoke(ULONGLONG at, DWORD invokeClass, DWORD userAck, std::string data = "") {
    return {Event::UserInvoke, at, std::move(data), invokeClass, userAck};
}
Event Peer(ULONGLONG at, std::string datagram) {
    return {Event::Peer, at, std::move(datagram)};
}
Event Answer(ULONGLONG at, std::string exitData) {
    return {Event::UserInvokeResponse, at, std::move(exitData)};
}
Event Result(ULONGLONG at, std::string data) {
    return {Event::UserResult, at, std::move(data)};
}
Event Acknowledge(ULONGLONG at, std::string exitData) {
    return {Event::UserResultResponse, at, std::move(exitData)};
}
Event Abort(ULONGLONG at, DWORD reason) {
    return {Event::UserAbort, at, "", reason};
}

struct Row {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> datagrams;    // "@ms octets", all to the peer
    std::vector<std::string> indications;  // "@ms name arguments"
    // Each interval counts from the previous send: with these, an unanswered class 1 Invoke goes
    // at 0, 1000 and 3000 ms and is abandoned at 13000 ms, 10000 ms after the last send.
    std::vector<LONG> retryIntervals = {1000, 2000, 10000};
    // Transactions still open after the run; only the row with an empty schedule leaves one, its
    // Invoke having no timer to end it.
    size_t openAtEnd = 0;
};

// Initiator rows: TID 0, so the Invoke carries TIDnew and the peer answers with TID 0x8000. Responder rows:
// the peer's TID 5, answered with 0x8005.
const Row kRows[] = {
    // The initiator.
    {"class 0: one Invoke, confirmed and complete at once, no timer",
     {Invoke(0, 0, 0, "41")},
     {"@0 0E 00 00 20 41"},
     {"@0 InvokeConfirm []", "@0 CompleteInd"}},
    {"class 1 acknowledged at 400 ms with exit data: no retransmission",
     {Invoke(0, 1, 0, "41"), Peer(400, "98 80 00 0A 01 02")},
     {"@0 0E 00 00 21 41"},
     {"@400 InvokeConfirm [01 02]", "@400 CompleteInd"}},
    {"class 1 unanswered: Invokes at 0, 1000 and 3000 ms, given up at 13000 ms, the peer not told",
     {Invoke(0, 1, 0)},
     {"@0 0E 00 00 21", "@1000 0F 00 00 21", "@3000 0F 00 00 21"},
     {"@13000 AbortInd 0 1", "@13000 CompleteInd"}},
    {"no retry intervals: the Invoke goes once and waits untimed",
     {Invoke(0, 1, 0)},
     {"@0 0E 00 00 21"},
     {},
     {},
     1},
    {"class 2, Ack at 200 ms (a second one dropped), Result at 5000 ms: acknowledged at once, released 300 "
     "ms later",
     {Invoke(0, 2, 0), Peer(200, "18 80 00"), Peer(700, "18 80 00"), Peer(5000, "16 80 00 52")},
     {"@0 0E 00 00 22", "@5000 18 00 00"},
     {"@200 InvokeConfirm []", "@5000 ResultInd [52]", "@5300 CompleteInd"}},
    {"class 2, Result without an Ack: confirmed and indicated together",
     {Invoke(0, 2, 0), Peer(600, "16 80 00 52")},
     {"@0 0E 00 00 22", "@600 18 00 00"},
     {"@600 InvokeConfirm []", "@600 ResultInd [52]", "@900 CompleteInd"}},
    {"class 2, U/P set, the user never acknowledges: Abort 8 2000 ms after the Result",
     {Invoke(0, 2, 1), Peer(600, "16 80 00 52")},
     {"@0 0E 00 00 32", "@2600 20 00 00 08"},
     {"@600 InvokeConfirm []", "@600 ResultInd [52]", "@2600 AbortInd 0 8", "@2600 CompleteInd"}},
    {"class 2, U/P set, the user acknowledges with exit data; a Result again while deciding is ignored, in "
     "KeepAlive acknowledged again",
     {Invoke(0, 2, 1), Peer(600, "16 80 00 52"), Peer(700, "17 80 00 52"), Acknowledge(800, "07"),
      Peer(1000, "17 80 00 52")},
     {"@0 0E 00 00 32", "@800 98 00 00 09 07", "@1000 98 00 00 09 07"},
     {"@600 InvokeConfirm []", "@600 ResultInd [52]", "@1100 CompleteInd"}},
    {"class 2 acknowledged whose Result never comes: given up after the ack expiry and the retry schedule",
     {Invoke(0, 2, 0), Peer(200, "18 80 00")},
     {"@0 0E 00 00 22"},
     {"@200 InvokeConfirm []", "@15200 AbortInd 0 1", "@15200 CompleteInd"}},
    {"TID verification: the Ack with Tve/Tok goes back at once and replaces the Invoke in the "
     "retransmissions",
     {Invoke(0, 1, 0), Peer(200, "1C 80 00")},
     {"@0 0E 00 00 21", "@200 1C 00 00", "@1200 1D 00 00", "@3200 1D 00 00"},
     {"@13200 AbortInd 0 1", "@13200 CompleteInd"}},
    {"the peer aborts: its type and reason reach the user",
     {Invoke(0, 1, 0), Peer(300, "21 80 00 05")},
     {"@0 0E 00 00 21"},
     {"@300 AbortInd 1 5", "@300 CompleteInd"}},
    {"the user aborts: a user Abort with its reason",
     {Invoke(0, 2, 0), Abort(300, 9)},
     {"@0 0E 00 00 22", "@300 21 00 00 09"},
     {"@300 CompleteInd"}},
    {"class 3 is refused at the request: nothing is sent", {Invoke(0, 3, 0)}, {}, {"@0 AbortInd 0 1"}},

    // The responder.
    {"class 0: indicated and complete, nothing goes back",
     {Peer(0, "0E 00 05 00 41")},
     {},
     {"@0 InvokeInd 0 0 [41]", "@0 CompleteInd"}},
    {"class 1, U/P clear, no answer: the Ack at 500 ms, complete 300 ms later; Tve/Tok ignored; the key is "
     "then free",
     {Peer(0, "0E 00 05 01 41"), Peer(100, "1C 00 05"), Peer(1000, "0E 00 05 01 42")},
     {"@500 18 80 05", "@1500 18 80 05"},
     {"@0 InvokeInd 1 0 [41]", "@800 CompleteInd", "@1000 InvokeInd 1 0 [42]", "@1800 CompleteInd"}},
    {"class 1, U/P set, the user answers with 2 octets; a retransmitted Invoke gets the Ack again",
     {Peer(0, "0E 00 05 11"), Answer(100, "01 02"), Peer(300, "0F 00 05 11")},
     {"@100 98 80 05 0A 01 02", "@300 98 80 05 0A 01 02"},
     {"@0 InvokeInd 1 1 []", "@600 CompleteInd"}},
    {"class 1, U/P set, no answer: Abort 8 at 2000 ms",
     {Peer(0, "0E 00 05 11")},
     {"@2000 20 80 05 08"},
     {"@0 InvokeInd 1 1 []", "@2000 AbortInd 0 8", "@2000 CompleteInd"}},
    {"class 2, U/P clear, Result at 1200 ms: Acks with RID while waiting, the Ack's exit data confirmed",
     {Peer(0, "0E 00 05 02"), Result(1200, "52"), Peer(1500, "98 00 05 09 07")},
     {"@500 19 80 05", "@1000 19 80 05", "@1200 16 80 05 52"},
     {"@0 InvokeInd 2 0 []", "@1500 ResultConfirm [07]", "@1500 CompleteInd"}},
    {"class 2, U/P set, the user answers at 100 ms and gives the Result at 1800 ms",
     {Peer(0, "0E 00 05 12"), Answer(100, "01 02"), Result(1800, "52"), Peer(1900, "18 00 05")},
     {"@100 98 80 05 0A 01 02", "@500 19 80 05", "@1000 19 80 05", "@1500 19 80 05", "@1800 16 80 05 52"},
     {"@0 InvokeInd 2 1 []", "@1900 ResultConfirm []", "@1900 CompleteInd"}},
    {"class 2 whose Result is never acknowledged: Results at t, t + 1000, t + 3000, given up at t + 13000",
     {Peer(0, "0E 00 05 02"), Result(100, "52")},
     {"@100 16 80 05 52", "@1100 17 80 05 52", "@3100 17 80 05 52"},
     {"@0 InvokeInd 2 0 []", "@13100 AbortInd 0 1", "@13100 CompleteInd"}},
    {"class 2 without a Result: Abort 8 at 2000 ms",
     {Peer(0, "0E 00 05 02")},
     {"@500 19 80 05", "@1000 19 80 05", "@1500 19 80 05", "@2000 20 80 05 08"},
     {"@0 InvokeInd 2 0 []", "@2000 AbortInd 0 8", "@2000 CompleteInd"}},
    {"a class 3 Invoke is answered with Abort 1 and kept nowhere",
     {Peer(0, "0E 00 05 03")},
     {"@0 20 80 05 01"},
     {}},
    {"the peer aborts a class 2 transaction",
     {Peer(0, "0E 00 05 02"), Peer(700, "21 00 05 04")},
     {"@500 19 80 05"},
     {"@0 InvokeInd 2 0 []", "@700 AbortInd 1 4", "@700 CompleteInd"}},
};

// Every row gets a fresh stepped service, so no key, timer or record carries over, and
// SCOPED_TRACE puts the row's name into any failure.
TEST(WtpStateMachines, EachRowLeavesItsDatagramsAndIndicationsAtTheirTimes) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // SteppedService puts its memory transport into the configuration, so the null transport
        // here is replaced before the service is built.
        TWTPStackConfig config = TWTPStackConfig::Defaults(nullptr);
        // An empty retryIntervals vector may give a null pointer with count 0, which
        // SetRetryIntervals turns into an empty schedule.
        config.SetRetryIntervals(row.retryIntervals.data(), static_cast<DWORD>(row.retryIntervals.size()));
        SteppedService stepped(config);
        TTransactionKey key;
        // Responder rows learn their key only here, when the peer's Invoke is indicated; the later
        // user events of the row act on it.
        stepped.user.onInvoke = [&](const TTransactionKey& received) { key = received; };
        for (const Event& event : row.events) {
            // Timers due before the event fire first, at their own times. Events must be in rising
            // time order, because RunUntil never moves the clock back.
            stepped.RunUntil(event.at);
            // An empty octet string gives no bytes, so the requests then pass a size of 0.
            const auto data = wtp_testing::FromHex(event.octets);
            const DWORD size = static_cast<DWORD>(data.size());
            TWTPService& service = *stepped.service;
            switch (event.kind) {
                case Event::UserInvoke:
                    // Each UserInvoke takes a fresh key, which the following user events of the
                    // same row reuse.
                    key = service.NewInvokeKey();
                    EXPECT_TRUE(service.InvokeRequest(key, event.invokeClass, wtp_testing::kPeerAddress,
                                                      wtp_testing::kPeerPort, event.userAck, data.data(),
                                                      size));
                    break;
                case Event::Peer:
                    stepped.transport.Deliver(data);
                    break;
                case Event::UserInvokeResponse:
                    EXPECT_TRUE(service.InvokeResponse(key, data.data(), size));
                    break;
                case Event::UserResult:
                    EXPECT_TRUE(service.ResultRequest(key, data.data(), size));
                    break;
                case Event::UserResultResponse:
                    EXPECT_TRUE(service.ResultResponse(key, data.data(), size));
                    break;
                case Event::UserAbort:
                    EXPECT_TRUE(service.AbortRequest(key, event.invokeClass));
                    break;
            }
        }
        // 40000 ms lies past every schedule the rows use (the latest indication is at 15200 ms),
        // so every timer that can fire has fired before the checks.
        stepped.RunUntil(40000);
        // Timed also expects each datagram to be addressed to the peer, and TakeSent empties the
        // record.
        EXPECT_EQ(row.datagrams, Timed(stepped.transport.TakeSent()));
        EXPECT_EQ(row.indications, stepped.user.TakeTexts());
        EXPECT_EQ(row.openAtEnd, stepped.service->GetTransactionCount());
        if (row.openAtEnd == 0) {
            EXPECT_EQ(-1, stepped.service->GetMillisecondsToNextTimer());  // no timer left
        }
    }
}

// Records the states a transaction enters and its retransmissions.
class StateMonitor : public TWTPMonitor {
public:
    void OnPduSent(const TPdu&, DWORD, DWORD) override {}
    void OnPduReceived(const TPdu&, DWORD, DWORD) override {}
    // Each state entered is recorded as its number, in order, so the test compares the whole
    // sequence at once.
    void OnStateChange(const TTransactionKey&, DWORD stateId) override {
        seen.push_back(std::to_string(stateId));
    }
    // Retransmissions appear as r followed by the count the transaction reports, between the
    // states.
    void OnRetransmission(const TTransactionKey&, DWORD count) override {
        seen.push_back(wtp_testing::Join("r", std::to_string(count)));
    }
    std::vector<std::string> seen;
};

TEST(WtpStateMachines, TheMonitorSeesTheStatesEnteredAndTheRetransmissions) {
    // The monitor is declared outside the inner block, so it outlives the service that reports to
    // it.
    StateMonitor monitor;
    {
        TWTPStackConfig config = TWTPStackConfig::Defaults(nullptr);
        SteppedService stepped(config);
        stepped.user.SetMonitor(&monitor);  // the transactions ask their user for it each time
        const TTransactionKey key = stepped.service->NewInvokeKey();
        EXPECT_TRUE(stepped.service->InvokeRequest(key, 2, wtp_testing::kPeerAddress, wtp_testing::kPeerPort,
                                                   0, nullptr, 0));
        // By 1500 ms the first retry interval of 1000 ms has run out, so the class 2 Invoke has
        // been resent once, which gives r1.
        stepped.RunUntil(1500);
        // The peer's Result for TID 0x8000 comes without an Ack, and the expected states go from 1
        // straight to 3.
        stepped.Deliver("16 80 00 52");
        stepped.RunUntil(2000);
        // A class 1 Invoke with U/P set from TID 5 starts a second transaction, a responder, in
        // the same service.
        stepped.Deliver("0E 00 05 11");
        stepped.RunUntil(5000);
    }
    // Initiator: null, waiting (one retransmission), keep-alive; responder: null, waiting for the user's
    // answer.
    EXPECT_EQ((std::vector<std::string>{"0", "1", "r1", "3", "4", "5"}), monitor.seen);
}

// One responder outside a service, on this thread: its timers sit on a manager no thread runs, and its
// removal is only recorded.
class BareHost : public WTPActiveObj {
public:
    // The timer manager is set up here and freed in the destructor, so every timer made through
    // CreateTimer belongs to this host.
    BareHost() : WTPActiveObj(TWTPStackConfig::Defaults(nullptr)) { TActiveObject_Init(&m_timers, 8); }
    ~BareHost() override { TActiveObject_Free(&m_timers); }

    // Nothing steps m_timers' manager, so a timer made here never fires during the test, and only
    // the PDUs fed in drive the responder.
    TTimer* CreateTimer(TTimerCallback callback, uintptr_t argument) override {
        return TTimer_New(&m_timers.m_TimerManager, callback, argument);
    }
    // Recording instead of erasing lets the test check that the responder asked for removal once,
    // with its own key.
    void RemoveTransaction(const TTransactionKey& key) override { removed.push_back(key); }

    std::vector<TTransactionKey> removed;

private:
    TActiveObject m_timers;
};

// Parses the octets as a PDU received from the peer's address and port.
std::unique_ptr<TPdu> Received(const std::string& hex) {
    const auto octets = wtp_testing::FromHex(hex);
    return TPdu::Create(octets.data(), static_cast<DWORD>(octets.size()), wtp_testing::kPeerAddress,
                        wtp_testing::kPeerPort);
}

template <class Pdu>
std::unique_ptr<Pdu> ReceivedAs(const std::string& hex) {
    // The downcast is unchecked, so the hex must parse as a Pdu; a null from Received stays null.
    return std::unique_ptr<Pdu>(static_cast<Pdu*>(Received(hex).release()));
}

// A segmented Invoke or Result or a negative Ack reaching a transaction ends it: Abort 4 to the peer, the
// user's abort and completion, the transaction released.
TEST(WtpStateMachines, ATransactionRejectsWhatItDoesNotSpeak) {
    // Each entry feeds the responder one PDU kind it rejects, all for TID 5: a negative Ack, a
    // segmented Invoke and a segmented Result.
    const std::function<void(Responder&)> rejects[] = {
        [](Responder& r) { r.RejectNAck(ReceivedAs<TNAckPdu>("38 00 05 00")); },
        [](Responder& r) { r.RejectSegInvoke(ReceivedAs<TSegInvokePdu>("28 00 05 01")); },
        [](Responder& r) { r.RejectSegResult(ReceivedAs<TSegResultPdu>("30 00 05 01")); },
    };
    // Every case builds its own transport, user, datagram service, host and responder, so no case
    // sees another's datagrams or indications.
    for (const auto& reject : rejects) {
        wtp_testing::MemoryTransport transport;
        wtp_testing::RecordingUser user;
        DatagrmService datagrams(1024);
        // Started on the memory transport, so what the responder sends through it shows up in
        // transport.TakeSent.
        ASSERT_TRUE(datagrams.Start(&transport, nullptr, nullptr, nullptr));
        BareHost host;
        host.Init(&user, &datagrams, nullptr);
        auto invoke = ReceivedAs<TInvokePdu>("0E 00 05 12 41");  // TID 5, class 2
        const TTransactionKey key = invoke->GetKey();
        // The responder reports its removal to host and its indications to user, both given here.
        Responder responder(TWTPStackConfig::Defaults(nullptr), key, &user, host, datagrams);
        // Feeding the Invoke first gives the rejection a transaction that has already indicated to
        // its user.
        responder.OnInvokePdu(std::move(invoke));
        // Take empties the record, so the counts below cover only what the rejection caused.
        ASSERT_EQ(user.Take().size(), 1u);  // the Invoke's indication

        reject(responder);
        const auto sent = transport.TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        // An Abort for the response TID 0x8005 with reason 4, laid out like the Abort 8 rows
        // above.
        EXPECT_EQ(sent[0].hex, "20 80 05 04");
        EXPECT_EQ(sent[0].address, wtp_testing::kPeerAddress);
        EXPECT_EQ(sent[0].port, wtp_testing::kPeerPort);
        const auto indications = user.Take();
        ASSERT_EQ(indications.size(), 2u);
        EXPECT_NE(indications[0].text.find("AbortInd 0 4"), std::string::npos);
        // The abort must come before the completion, as the index order checks.
        EXPECT_NE(indications[1].text.find("CompleteInd"), std::string::npos);
        EXPECT_TRUE(indications[1].key == key);
        // The host receives exactly one removal, carrying the transaction's own key.
        EXPECT_EQ(host.removed, std::vector<TTransactionKey>{key});
        EXPECT_TRUE(datagrams.Stop());
    }
}

}  // namespace
