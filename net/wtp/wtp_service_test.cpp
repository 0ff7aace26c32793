/*
 * Tests the transaction service end to end. Most tests use the SteppedService fixture, whose
 * service is driven by RunUntil at a given tick while a MemoryTransport records what is sent. The
 * others bind a real thread and poll with WaitUntil. The tests cover TID allocation and wrap,
 * refusals at the limit or for a key in use, answers to PDUs of no transaction, a single Abort per
 * concatenated datagram, release indications, the bound on exit data, Unbind and rebind,
 * notifications, bind preconditions, and requests made while the queue is full.
 */
#include "net/wtp/wtp_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "net/wtp/wtp_test_support.h"

namespace {

using namespace std::chrono_literals;
using wtp_testing::kPeerAddress;
using wtp_testing::kPeerPort;
using wtp_testing::MemoryTransport;
using wtp_testing::RecordingUser;
using wtp_testing::SteppedService;
using Strings = std::vector<std::string>;

constexpr DWORD kOtherAddress = 0x0A000003;  // 10.0.0.3
constexpr DWORD kOtherPort = 7000;

// Sends an Invoke with user ack 0 and no data to the fixture's peer.
BOOL Invoke(TWTPService& service, const TTransactionKey& key, DWORD invokeClass) {
    return service.InvokeRequest(key, invokeClass, kPeerAddress, kPeerPort, 0, nullptr, 0);
}

Strings SentHex(MemoryTransport& transport) {
    Strings out;
    for (const auto& sent : transport.TakeSent()) out.push_back(sent.hex);
    return out;
}

// Polls every millisecond for up to 10 seconds, for tests whose service runs its own thread.
template <class Predicate>
bool WaitUntil(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(WTPService, TidsCountFromZeroAndWrapAfter7FFFWithTIDnewOnEveryZero) {
    SteppedService stepped;
    TWTPService& service = *stepped.service;
    const TTransactionKey first = service.NewInvokeKey();
    const TTransactionKey second = service.NewInvokeKey();
    EXPECT_EQ(TTransactionKey(0, 0, 0), first);
    EXPECT_EQ(TTransactionKey(0, 0, 1), second);
    EXPECT_TRUE(Invoke(service, first, 0));
    EXPECT_TRUE(Invoke(service, second, 0));
    stepped.RunUntil(0);
    // Only TID 0 carries TIDnew (0x20), and class 0 leaves the rest of that octet clear.
    EXPECT_EQ((Strings{"0E 00 00 20", "0E 00 01 00"}), SentHex(stepped.transport));
    TTransactionKey key;
    do {
        key = service.NewInvokeKey();
    } while (key.tid != 0x7FFF);
    const TTransactionKey wrapped = service.NewInvokeKey();
    EXPECT_EQ(0, wrapped.tid);
    EXPECT_TRUE(Invoke(service, wrapped, 0));
    stepped.RunUntil(0);
    // The wrapped TID 0 carries TIDnew again.
    EXPECT_EQ((Strings{"0E 00 00 20"}), SentHex(stepped.transport));
}

TEST(WTPService, AtTheLimitOfOneHundredRequestsAndInvokesAreRefusedWithReasonSeven) {
    SteppedService stepped;
    TWTPService& service = *stepped.service;
    // Class 1 transactions stay open, so all 100 are held at once.
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(Invoke(service, service.NewInvokeKey(), 1));
    stepped.RunUntil(0);
    EXPECT_EQ(100u, stepped.transport.TakeSent().size());
    EXPECT_EQ(100u, service.GetTransactionCount());

    const TTransactionKey refused = service.NewInvokeKey();
    EXPECT_TRUE(Invoke(service, refused, 1));  // the key is the caller's all the same
    stepped.RunUntil(0);
    EXPECT_TRUE(stepped.transport.TakeSent().empty());
    // A peer Invoke past the limit is refused to its sender with reason 7. The Abort's TID 80 09
    // has bit 15 set, because it answers the sender's own transaction.
    stepped.Deliver("0E 00 09 01");
    EXPECT_EQ((Strings{"20 80 09 07"}), SentHex(stepped.transport));
    const auto indications = stepped.user.Take();
    ASSERT_EQ(2u, indications.size());
    EXPECT_EQ("@0 AbortInd 0 7", indications[0].text);
    EXPECT_EQ(refused, indications[0].key);
    EXPECT_EQ("@0 AbortInd 0 7", indications[1].text);
    EXPECT_EQ(TTransactionKey(kPeerPort, kPeerAddress, 0x8009), indications[1].key);
    // Neither refusal opened a transaction.
    EXPECT_EQ(100u, service.GetTransactionCount());
}

TEST(WTPService, AKeyStillInUseIsRefusedAndNothingIsSentForIt) {
    SteppedService stepped;
    TWTPService& service = *stepped.service;
    const TTransactionKey key = service.NewInvokeKey();
    EXPECT_TRUE(Invoke(service, key, 1));
    EXPECT_TRUE(Invoke(service, key, 1));
    stepped.RunUntil(0);
    // Only the first Invoke goes out; the second, for the same key, is refused with reason 7.
    EXPECT_EQ((Strings{"0E 00 00 21"}), SentHex(stepped.transport));
    EXPECT_EQ((Strings{"@0 AbortInd 0 7"}), stepped.user.TakeTexts());
}

TEST(WTPService, PdusOfNoTransactionAreAnsweredToTheirSender) {
    SteppedService stepped;
    struct Case {
        const char* name;
        const char* datagram;
        Strings answer;
    };
    const Case cases[] = {
        {"a Result: reason 2, the TID's bit 15 cleared", "16 80 05 41", {"20 00 05 02"}},
        {"an Ack: reason 2", "18 00 06", {"20 80 06 02"}},
        {"an Abort: dropped", "21 80 05 01", {}},
        {"a segmented Invoke: reason 4", "28 00 05 00", {"20 80 05 04"}},
        {"a segmented Result: reason 4", "30 80 05 00", {"20 00 05 04"}},
        {"a negative Ack: reason 4", "38 00 05 00", {"20 80 05 04"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stepped.Deliver(c.datagram, kOtherAddress, kOtherPort);
        const auto sent = stepped.transport.TakeSent();
        Strings hex;
        for (const auto& s : sent) {
            // Answers go to the datagram's source, not to the fixture's peer.
            EXPECT_EQ(kOtherAddress, s.address);
            EXPECT_EQ(kOtherPort, s.port);
            hex.push_back(s.hex);
        }
        EXPECT_EQ(c.answer, hex);
        // No transaction is opened and the user hears nothing.
        EXPECT_EQ(0u, stepped.service->GetTransactionCount());
        EXPECT_EQ(0u, stepped.user.Count());
    }
}

// The source of a datagram may be forged: however many of its entries call for an Abort, the datagram draws
// one, wherever its entries are answered (here or in the datagram service).
TEST(WTPService, AConcatenationOfEntriesOfNoTransactionDrawsOneAbort) {
    MemoryTransport transport;
    RecordingUser user;
    TWTPService service(TWTPStackConfig::Defaults(&transport));
    ASSERT_TRUE(service.Bind(&user, nullptr));
    // Builds a datagram body by repeating one entry.
    const auto repeated = [](const std::string& entry, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += entry;
        return out;
    };
    struct Case {
        const char* name;
        std::string datagram;
        const char* abort;
    };
    const Case cases[] = {
        {"1,000 Results of no transaction", "00" + repeated(" 03 16 80 05", 1000), "20 00 05 02"},
        {"segmented Invokes", "00" + repeated(" 04 28 00 06 00", 300), "20 80 06 04"},
        {"unparsable entries before Results", "00" + repeated(" 01 48", 50) + repeated(" 03 16 80 05", 50),
         "20 00 00 01"},
        {"nested concatenations", "00 0A 00 03 16 80 07 04 28 00 07 00" + repeated(" 03 16 80 07", 100),
         "20 00 07 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport.Deliver(c.datagram, kOtherAddress, kOtherPort);
        // A Result of its own after it: its answer comes once the datagram was handled.
        transport.Deliver("16 80 99", kOtherAddress, kOtherPort);
        // Exactly two sends are expected: one Abort for the datagram, then the marker's answer. A
        // second Abort would take the marker's place and fail the comparison.
        ASSERT_TRUE(WaitUntil([&] { return transport.SentCount() >= 2; }));
        EXPECT_EQ((Strings{c.abort, "20 00 99 02"}), SentHex(transport));
    }
    EXPECT_TRUE(service.Unbind());
    // Answers to strangers never reach the user.
    EXPECT_EQ(0u, user.Count());
}

TEST(WTPService, RequestsForAKeyWithoutATransactionRaiseOnReleaseInd) {
    SteppedService stepped;
    TWTPService& service = *stepped.service;
    // A peer-started key, with bit 15 set, for which no transaction was ever opened.
    const TTransactionKey key(kPeerPort, kPeerAddress, 0x8004);
    EXPECT_TRUE(service.ResultRequest(key, nullptr, 0));
    EXPECT_TRUE(service.InvokeResponse(key, nullptr, 0));
    EXPECT_TRUE(service.ResultResponse(key, nullptr, 0));
    EXPECT_TRUE(service.AbortRequest(key, 1));
    stepped.RunUntil(0);
    const auto indications = stepped.user.Take();
    ASSERT_EQ(4u, indications.size());
    for (const auto& indication : indications) {
        EXPECT_EQ("@0 ReleaseInd", indication.text);
        EXPECT_EQ(key, indication.key);
    }
    // Requests for an unknown key send nothing.
    EXPECT_TRUE(stepped.transport.TakeSent().empty());
}

TEST(WTPService, ExitDataBeyondOneTpiIsRefusedAtTheRequest) {
    SteppedService stepped;
    const std::vector<BYTE> data(256, 0x5A);
    const TTransactionKey key(kPeerPort, kPeerAddress, 0x8004);
    EXPECT_FALSE(stepped.service->InvokeResponse(key, data.data(), 256));
    EXPECT_FALSE(stepped.service->ResultResponse(key, data.data(), 256));
    // 255 octets is accepted and queued, and then released because no transaction has the key.
    EXPECT_TRUE(stepped.service->InvokeResponse(key, data.data(), 255));
    stepped.RunUntil(0);
    EXPECT_EQ((Strings{"@0 ReleaseInd"}), stepped.user.TakeTexts());
}

TEST(WTPService, UnbindDeletesOpenTransactionsSilentlyAndABindStartsAfresh) {
    SteppedService stepped;
    TWTPService& service = *stepped.service;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Invoke(service, service.NewInvokeKey(), 1));
    // A peer's class 2 Invoke opens a fourth transaction.
    stepped.Deliver("0E 00 05 02");
    EXPECT_EQ(4u, service.GetTransactionCount());
    (void)stepped.user.Take();
    (void)stepped.transport.TakeSent();

    EXPECT_TRUE(service.Unbind());
    EXPECT_EQ(0u, service.GetTransactionCount());
    EXPECT_FALSE(Invoke(service, service.NewInvokeKey(), 1));  // not bound
    stepped.transport.Deliver("0E 00 06 02");                  // not listened to
    // After Unbind no timer fires and no delivery is handled, however far the clock runs.
    stepped.RunUntil(20000);
    EXPECT_EQ(0u, stepped.user.Count());
    EXPECT_TRUE(stepped.transport.TakeSent().empty());

    // Rebinding in stepped mode starts with no transactions.
    ASSERT_TRUE(service.BindStepped(&stepped.user));
    EXPECT_EQ(0u, service.GetTransactionCount());
    EXPECT_TRUE(Invoke(service, service.NewInvokeKey(), 1));
    stepped.RunUntil(40000);
    EXPECT_EQ(3u, stepped.transport.TakeSent().size());  // sent, then twice again
    // After the retries run out, the user gets AbortInd with reason 1 and then CompleteInd at the
    // same tick.
    EXPECT_EQ((Strings{"@33000 AbortInd 0 1", "@33000 CompleteInd"}), stepped.user.TakeTexts());
}

TEST(WTPService, TransportNotificationsReachTheUserOnTheCallingThread) {
    SteppedService stepped;
    stepped.service->NotifyClosed(5);
    stepped.service->NotifyAbort(6);
    stepped.transport.Receiver()->OnTransportClosed(10054);  // through the datagram service, without its code
    // All three arrive synchronously, in the order of the calls.
    EXPECT_EQ((Strings{"@0 ServiceClosed 5", "@0 ServiceAbort 6", "@0 ServiceClosed 0"}),
              stepped.user.TakeTexts());
}

TEST(WTPService, BindNeedsAUserAndATransportThatTakesTheService) {
    RecordingUser user;
    TWTPService noTransport(TWTPStackConfig::Defaults(nullptr));
    EXPECT_FALSE(noTransport.Bind(&user, nullptr));

    MemoryTransport closed;
    closed.SetOpen(FALSE);
    TWTPService refused(TWTPStackConfig::Defaults(&closed));
    // A closed transport refuses the service, and no receiver is registered.
    EXPECT_FALSE(refused.Bind(&user, nullptr));
    EXPECT_EQ(nullptr, closed.Receiver());

    MemoryTransport open;
    TWTPService service(TWTPStackConfig::Defaults(&open));
    EXPECT_FALSE(service.Bind(nullptr, nullptr));
    EXPECT_TRUE(service.Bind(&user, nullptr));
    // A second Bind while bound is refused.
    EXPECT_FALSE(service.Bind(&user, nullptr));
    EXPECT_TRUE(service.Unbind());
    // Unbind removes the service as the transport's receiver, so a later Bind succeeds.
    EXPECT_EQ(nullptr, open.Receiver());
    EXPECT_TRUE(service.Bind(&user, nullptr));
}

// A user answering inside an indication runs on the service's own thread: its requests must not wait for room
// in the queue that thread alone empties.
TEST(WTPService, RequestsFromInsideAnIndicationNeverWaitForTheFullQueue) {
    MemoryTransport transport;
    RecordingUser user;
    TWTPService service(TWTPStackConfig::Defaults(&transport));
    const size_t many = 3 * 200;  // three times what the queue holds
    user.onInvoke = [&](const TTransactionKey& key) {
        // Key {1, 2, 3} has no transaction, so each request raises a ReleaseInd. All are posted
        // from the service's thread and must not wait.
        for (size_t i = 0; i < many; ++i) EXPECT_TRUE(service.ResultRequest({1, 2, 3}, nullptr, 0));
        EXPECT_TRUE(service.ResultRequest(key, reinterpret_cast<const BYTE*>("R"), 1));
    };
    ASSERT_TRUE(service.Bind(&user, nullptr));
    transport.Deliver("0E 00 05 02");
    // The expected count is 600 ReleaseInds plus the InvokeInd.
    EXPECT_TRUE(WaitUntil([&] { return transport.SentCount() >= 1 && user.Count() == many + 1; }));
    // The Result answers TID 5 with bit 15 set and carries "R".
    EXPECT_EQ("16 80 05 52", transport.TakeSent().at(0).hex);
    EXPECT_TRUE(service.Unbind());
}

// Limit 1, so the queue holds 2: the first transaction is released while two requests fill the queue. Its
// removal must not be lost, or the other two are refused for a transaction that no longer exists.
TEST(WTPService, AReleasedTransactionIsRemovedEvenWhenTheQueueIsFull) {
    MemoryTransport transport;
    RecordingUser user;
    TWTPStackConfig config = TWTPStackConfig::Defaults(&transport);
    // Limit 1 gives a queue of 2.
    config.transactionLimit = 1;
    TWTPService service(config);
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool proceed = false;
    // Holds the service thread inside transaction 0's completion until the test allows it to go
    // on.
    user.onComplete = [&](const TTransactionKey& key) {
        if (key.tid != 0) return;
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return proceed; });
    };
    ASSERT_TRUE(service.Bind(&user, nullptr));
    EXPECT_TRUE(Invoke(service, service.NewInvokeKey(), 0));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return inside; }));
    }
    // These two requests fill the queue of 2 while the thread is held.
    EXPECT_TRUE(Invoke(service, service.NewInvokeKey(), 0));
    EXPECT_TRUE(Invoke(service, service.NewInvokeKey(), 0));
    {
        std::lock_guard<std::mutex> lock(mutex);
        proceed = true;
        changed.notify_all();
    }
    // Six indications, and afterwards none of them may be an AbortInd.
    EXPECT_TRUE(WaitUntil([&] { return user.Count() == 6; }));
    EXPECT_TRUE(service.Unbind());
    for (const auto& indication : user.Take()) EXPECT_EQ(std::string::npos, indication.text.find("AbortInd"));
    // All three Invokes were sent.
    EXPECT_EQ(3u, transport.TakeSent().size());
}

}  // namespace
