/*
 * Tests the remote-call layer at three levels: the method-call buffer format and its signalling,
 * the two factories and their configurations, and full calls between two TCP instances on a
 * loopback channel pair for each system family. A service without a network then drives the layer
 * directly, recording every request it is given and, through its onInvoke hook, answering from
 * other threads so completions can race Destroy, aborts and the callers' time-outs. TestUserStub
 * records every arrival and answers by method ID; IdleUserStub serves the client side, which
 * expects no calls.
 */
#include "net/rpc/object_proxy_stub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "net/framing/framing_test_support.h"
#include "net/tcp/tcp_service.h"
#include "net/wtp/wtp_service.h"

namespace {

using namespace std::chrono_literals;
using net_testing::Bytes;
using net_testing::BytesOf;
using net_testing::ChannelPair;
using net_testing::Family;
using net_testing::TextOf;

// Method IDs the test user stub switches on; any other ID is recorded and answered by its class
// alone.
constexpr WORD kEcho = 0x10D;    // class 2: answers "re:" and the arguments
constexpr WORD kSilent = 0x10E;  // class 2: answers with no return data
constexpr WORD kAccept = 0x201;  // class 1: accepted
constexpr WORD kRefuse = 0x202;  // class 1: refused
constexpr WORD kStall = 0x203;   // class 2: answers only once released

// The stub side of a test: records what arrived and answers by method ID.
class TestUserStub : public TUserStub, public net_testing::Recorder {
public:
    // invokeClass is 0, 1 or 2 for the three call kinds and 99 for a service notice, whose text is
    // stored in data.
    struct Arrival {
        DWORD invokeClass;
        WORD methodId;
        std::string data;
    };

    void OnPostMethodCall(TMethodCall& call, DWORD, DWORD) override {
        Add({0, call.GetMethodID(), Data(call)});
    }
    // Refusing only kRefuse lets one stub drive both the invoke response path and the abort path.
    bool OnSendMethodCall(TMethodCall& call, DWORD, DWORD) override {
        Add({1, call.GetMethodID(), Data(call)});
        return call.GetMethodID() != kRefuse;
    }
    void OnSyncMethodCall(TSyncMethodCall& call, DWORD, DWORD) override {
        Add({2, call.GetMethodID(), Data(call)});
        // kStall holds the server's receiving thread until Release, up to 10 seconds, so the
        // client's call times out while its answer is still pending; the predicate guards against
        // spurious wake-ups.
        if (call.GetMethodID() == kStall) {
            std::unique_lock<std::mutex> lock(m_stallMutex);
            m_released.wait_for(lock, 10s, [&] { return m_bReleased; });
        }
        // kEcho answers "re:" plus the arguments, so "args" comes back as "re:args"; the other
        // synchronous IDs leave the return data empty.
        if (call.GetMethodID() == kEcho) {
            const std::string answer = "re:" + Data(call);
            call.SetReturnData(reinterpret_cast<const BYTE*>(answer.data()),
                               static_cast<DWORD>(answer.size()));
        }
    }
    void OnServiceAbort(DWORD code) override { Add({99, 0, "aborted " + std::to_string(code)}); }
    void OnServiceClosed(DWORD code) override { Add({99, 0, "closed " + std::to_string(code)}); }

    // Also called from the fixture destructors: Destroy waits for an indication in progress, so a
    // stalled handler would otherwise hold teardown up to the 10-second cap.
    void Release() {
        std::lock_guard<std::mutex> lock(m_stallMutex);
        m_bReleased = true;
        m_released.notify_all();
    }
    bool WaitFor(size_t count) {
        return WaitUntil([&] { return m_arrivals.size() >= count; });
    }
    // Returns a copy taken under the lock, so callers can index it while the receiving thread
    // keeps adding arrivals.
    std::vector<Arrival> Arrivals() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }

private:
    static std::string Data(const TMethodCall& call) { return TextOf(call.GetData(), call.GetDataSize()); }
    void Add(Arrival arrival) {
        Record([&] { m_arrivals.push_back(std::move(arrival)); });
    }
    std::vector<Arrival> m_arrivals;
    std::mutex m_stallMutex;
    std::condition_variable m_released;
    bool m_bReleased = false;
};

// A user stub that only drops what arrives.
class IdleUserStub : public TUserStub {
public:
    void OnPostMethodCall(TMethodCall&, DWORD, DWORD) override {}
    bool OnSendMethodCall(TMethodCall&, DWORD, DWORD) override { return true; }
    void OnSyncMethodCall(TSyncMethodCall&, DWORD, DWORD) override {}
    void OnServiceAbort(DWORD) override {}
    void OnServiceClosed(DWORD) override {}
};

// Traced: ID 0x10D with four argument bytes gives the six bytes 0x0D, 0x01, 1, 2, 3, 4, low byte
// first. A buffer of 0 or 1 byte parses to ID 0 with no data, and SetMethodID has no bytes to
// write.
TEST(MethodCall, TheMethodIdLeadsTheBufferLittleEndian) {
    const BYTE arguments[] = {1, 2, 3, 4};
    TMethodCall call(0x10D, arguments, 4);
    EXPECT_EQ(0x10D, call.GetMethodID());
    EXPECT_EQ(4u, call.GetDataSize());
    EXPECT_EQ(6u, call.GetSize());
    EXPECT_EQ((Bytes{0x0D, 0x01, 1, 2, 3, 4}), Bytes(call.GetBuffer(), call.GetBuffer() + 6));

    const auto received = TMethodCall::FromBuffer(call.GetBuffer(), 6);
    EXPECT_EQ(0x10D, received->GetMethodID());
    EXPECT_EQ(Bytes({1, 2, 3, 4}), Bytes(received->GetData(), received->GetData() + 4));
    for (const DWORD size : {0u, 1u}) {
        const auto tooShort = TMethodCall::FromBuffer(arguments, size);
        EXPECT_EQ(0, tooShort->GetMethodID());
        EXPECT_EQ(0u, tooShort->GetDataSize());
        EXPECT_EQ(nullptr, tooShort->GetData());
        tooShort->SetMethodID(7);  // nothing to set
        EXPECT_EQ(0, tooShort->GetMethodID());
    }
}

// Complete signals once: the first Wait(0) takes the signal and the second finds none, which is
// what CallAndWait relies on when it drains a leftover signal. A copy made after Complete keeps
// the result and the return data but not the pending signal.
TEST(MethodCall, CompletionWakesTheWaiterOnceAndCopiesAreIndependent) {
    TSyncMethodCall call(1, nullptr, 0);
    EXPECT_FALSE(call.Wait(0));
    call.SetReturnData(reinterpret_cast<const BYTE*>("abc"), 3);
    call.Complete(1);
    TSyncMethodCall copy(call);
    EXPECT_TRUE(call.Wait(0));
    EXPECT_FALSE(call.Wait(0));  // signalled once
    EXPECT_EQ(1, call.GetResult());
    EXPECT_FALSE(copy.Wait(0));  // a copy has its own signal
    EXPECT_EQ(1, copy.GetResult());
    EXPECT_EQ("abc", TextOf(copy.GetReturnData(), copy.GetReturnDataSize()));
    call.SetReturnData(nullptr, 5);
    EXPECT_EQ(0u, call.GetReturnDataSize());
}

// CreateWtpInstance(0, 0) opens an unbound socket, so no peer is needed, and
// DestroyInstance(nullptr) must just return. Changing the copy's retry intervals leaves the
// defaults with their three, so copies are deep.
TEST(ObjectProxyStubFactories, TheTcpFormHasAZeroConfigurationAndTheDatagramFormTheDefaults) {
    const auto tcp = TObjectProxyStub::CreateTcpInstance();
    ASSERT_NE(nullptr, tcp);
    EXPECT_NE(nullptr, dynamic_cast<TTCPService*>(&tcp->GetService()));
    EXPECT_EQ(0u, tcp->GetConfig().datagramSize);
    EXPECT_EQ(0u, tcp->GetConfig().GetRetryIntervalCount());
    auto datagrams = TObjectProxyStub::CreateWtpInstance(0, 0);  // an unbound socket: no traffic
    ASSERT_NE(nullptr, datagrams);
    EXPECT_NE(nullptr, dynamic_cast<TWTPService*>(&datagrams->GetService()));
    EXPECT_EQ(1400u, datagrams->GetConfig().datagramSize);
    TObjectProxyStub::DestroyInstance(std::move(datagrams));
    TObjectProxyStub::DestroyInstance(nullptr);

    const TWTPStackConfig defaults = TWTPStackConfig::Defaults(nullptr);
    EXPECT_EQ(4u, defaults.ackExpiryCount);
    EXPECT_EQ(500u, defaults.ackIntervalMs);
    EXPECT_EQ(300u, defaults.waitIntervalMs);
    EXPECT_EQ(1400u, defaults.datagramSize);
    EXPECT_EQ(10u, defaults.countOfTen);
    EXPECT_EQ(100u, defaults.transactionLimit);
    EXPECT_EQ((std::vector<LONG>{1000, 2000, 10000}), defaults.GetRetryIntervals());
    TWTPStackConfig copy = defaults;
    const LONG other[] = {5};
    copy.SetRetryIntervals(other, 1);
    EXPECT_EQ(3u, defaults.GetRetryIntervalCount());  // copies are deep
}

// Two RPC layers on the two ends of a loopback connection, for each system family.
struct RpcLink : ::testing::TestWithParam<Family> {
    winsock::testing::WinsockSession session;
    // Members are built in declaration order, so the session and the system family exist before
    // the channel pair and the two layers bound to it.
    test_os::FakeOsVersion version{GetParam().platform, GetParam().major, 0};
    ChannelPair channels;
    IdleUserStub clientStub;
    TestUserStub serverStub;
    std::unique_ptr<TObjectProxyStub> client = TObjectProxyStub::CreateTcpInstance();
    std::unique_ptr<TObjectProxyStub> server = TObjectProxyStub::CreateTcpInstance();

    RpcLink() {
        EXPECT_TRUE(client->CreateOnChannel(&clientStub, channels.client.get()));
        EXPECT_TRUE(server->CreateOnChannel(&serverStub, channels.server.get()));
    }
    // Releasing the stall first lets a kStall handler on the server's receiving thread return, so
    // DestroyInstance is not held up by it.
    ~RpcLink() override {
        serverStub.Release();
        TObjectProxyStub::DestroyInstance(std::move(client));
        TObjectProxyStub::DestroyInstance(std::move(server));
    }
    void ExpectNothingWaiting() {
        EXPECT_EQ(0u, client->GetSentWaitingCount());
        EXPECT_EQ(0u, client->GetSyncWaitingCount());
    }
};

// A posted call has no answer, so the test waits for the server's arrival instead of a result.
TEST_P(RpcLink, APostedCallReachesTheStub) {
    TMethodCall call(0x103, reinterpret_cast<const BYTE*>("register"), 8);
    EXPECT_TRUE(client->PostMethodCall(call, 0, 0));
    ASSERT_TRUE(serverStub.WaitFor(1));
    const auto arrival = serverStub.Arrivals()[0];
    EXPECT_EQ(0u, arrival.invokeClass);
    EXPECT_EQ(0x103, arrival.methodId);
    EXPECT_EQ("register", arrival.data);
}

// The accepted call gets 1 through the invoke response; the refused one ends only by its 200 ms
// time-out.
TEST_P(RpcLink, ASentCallIsAnsweredWhenAcceptedAndTimesOutWhenRefused) {
    TMethodCall accepted(kAccept, reinterpret_cast<const BYTE*>("a"), 1);
    EXPECT_EQ(1, client->SendMethodCall(accepted, 8000, 0, 0));
    TMethodCall refused(kRefuse, reinterpret_cast<const BYTE*>("r"), 1);
    EXPECT_EQ(0, client->SendMethodCall(refused, 200, 0, 0));  // TCP sends nothing for a refusal
    ExpectNothingWaiting();
}

// An empty result still completes the call with 1, because CompleteSyncMethod needs only the key;
// the return size stays 0.
TEST_P(RpcLink, ASynchronousCallReturnsThePeersData) {
    TSyncMethodCall echo(kEcho, reinterpret_cast<const BYTE*>("args"), 4);
    EXPECT_EQ(1, client->SyncMethodCall(echo, 8000, 0, 0));
    EXPECT_EQ("re:args", TextOf(echo.GetReturnData(), echo.GetReturnDataSize()));
    TSyncMethodCall silent(kSilent, nullptr, 0);
    EXPECT_EQ(1, client->SyncMethodCall(silent, 8000, 0, 0));  // an empty result is an answer
    EXPECT_EQ(0u, silent.GetReturnDataSize());
    ExpectNothingWaiting();
}

// The 100 ms time-out removes the entry while the server is stalled; the late result then finds no
// key and is dropped, leaving the old call empty while the next call on the same link gets its own
// answer.
TEST_P(RpcLink, ACallThatTimesOutLeavesBothMapsEmptyAndItsLateAnswerIsIgnored) {
    TSyncMethodCall stalled(kStall, nullptr, 0);
    EXPECT_EQ(0, client->SyncMethodCall(stalled, 100, 0, 0));
    ExpectNothingWaiting();
    serverStub.Release();  // the answer now comes, for nobody
    TSyncMethodCall echo(kEcho, reinterpret_cast<const BYTE*>("next"), 4);
    EXPECT_EQ(1, client->SyncMethodCall(echo, 8000, 0, 0));
    EXPECT_EQ("re:next", TextOf(echo.GetReturnData(), echo.GetReturnDataSize()));
    EXPECT_EQ(0u, stalled.GetReturnDataSize());
    ExpectNothingWaiting();
}

// Closing the client channel makes InvokeRequest fail, so both kinds of call return 0 without
// waiting out their 60-second time-outs and leave no entry behind.
TEST_P(RpcLink, AnInvokeThatCannotBeSentFailsAtOnce) {
    ASSERT_TRUE(channels.client->Close());
    const auto start = std::chrono::steady_clock::now();
    TSyncMethodCall call(kEcho, reinterpret_cast<const BYTE*>("x"), 1);
    EXPECT_EQ(0, client->SyncMethodCall(call, 60000, 0, 0));
    TMethodCall sent(kAccept, nullptr, 0);
    EXPECT_EQ(0, client->SendMethodCall(sent, 60000, 0, 0));
    // Not a speed goal: a call that waited out its time-out would take a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    ExpectNothingWaiting();
}

// Eight threads make 25 echo calls each over one client. Each call's arguments are unique, so
// "3/17" must come back as "re:3/17", and an answer handed to the wrong waiter would be counted
// wrong; all 200 must be right.
TEST_P(RpcLink, ManyCallersWaitAtOnceEachForItsOwnAnswer) {
    constexpr int kCallers = 8;
    constexpr int kCalls = 25;
    std::atomic<int> right{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < kCalls; ++i) {
                const std::string args = std::to_string(c) + "/" + std::to_string(i);
                TSyncMethodCall call(kEcho, reinterpret_cast<const BYTE*>(args.data()),
                                     static_cast<DWORD>(args.size()));
                if (client->SyncMethodCall(call, 8000, 0, 0) == 1 &&
                    TextOf(call.GetReturnData(), call.GetReturnDataSize()) == "re:" + args) {
                    ++right;
                }
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(kCallers * kCalls, right.load());
    ExpectNothingWaiting();
}

// Closing the client end reaches the server's user stub as OnServiceClosed with code 0.
TEST_P(RpcLink, ThePeersCloseReachesTheUserStub) {
    ASSERT_TRUE(channels.client->Close());
    ASSERT_TRUE(serverStub.WaitFor(1));
    EXPECT_EQ("closed 0", serverStub.Arrivals()[0].data);
}

INSTANTIATE_TEST_SUITE_P(Families, RpcLink, ::testing::ValuesIn(net_testing::kFamilies),
                         net_testing::FamilyName);

// A transaction service without a network: it records what the RPC layer asks of it and, when told to,
// answers invokes itself from another thread.
class FakeService : public TTransactionService {
public:
    struct Request {
        std::string kind;
        TTransactionKey key;
        DWORD reasonOrClass;
        std::string data;
    };

    // Called from InvokeRequest after the request is recorded and before it returns, and only when
    // sends succeed. Tests use it to answer or abort from another thread, possibly before the
    // caller starts waiting.
    std::function<void(const TTransactionKey&, DWORD invokeClass)> onInvoke;
    // When false, every invoke is still recorded but reported as not sent, and onInvoke is
    // skipped.
    bool sendsSucceed = true;

    BOOL Bind(TServiceUser* user, TChannel*) override {
        m_pUser = user;
        return TRUE;
    }
    BOOL Unbind() override { return TRUE; }
    // Keys differ only in their last field, which counts up masked to 15 bits, so they repeat
    // after 32768 invokes.
    TTransactionKey NewInvokeKey() override { return {0, 0, static_cast<WORD>(m_next++ & 0x7FFF)}; }
    BOOL InvokeRequest(const TTransactionKey& key, DWORD invokeClass, DWORD, DWORD, DWORD, const BYTE* data,
                       DWORD size) override {
        Add({"invoke", key, invokeClass, TextOf(data, size)});
        if (sendsSucceed && onInvoke) onInvoke(key, invokeClass);
        return sendsSucceed;
    }
    BOOL InvokeResponse(const TTransactionKey& key, const BYTE* data, DWORD size) override {
        Add({"invoke response", key, 0, TextOf(data, size)});
        return TRUE;
    }
    BOOL ResultRequest(const TTransactionKey& key, const BYTE* data, DWORD size) override {
        Add({"result", key, 0, TextOf(data, size)});
        return TRUE;
    }
    // Recorded with its reason; the FALSE it returns is ignored by OnInvokeInd.
    BOOL AbortRequest(const TTransactionKey& key, DWORD reason) override {
        Add({"abort", key, reason, ""});
        return FALSE;
    }
    TServiceUser* User() { return m_pUser; }
    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void Add(Request request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(std::move(request));
    }
    std::atomic<DWORD> m_next{0};
    TServiceUser* m_pUser = nullptr;
    std::mutex m_mutex;
    std::vector<Request> m_requests;
};

struct ProxyOverFakeService : ::testing::Test {
    FakeService* service = nullptr;
    std::unique_ptr<TObjectProxyStub> proxy;
    TestUserStub stub;

    ProxyOverFakeService() {
        auto owned = std::make_unique<FakeService>();
        service = owned.get();
        // The proxy owns the service while the fixture keeps a raw pointer to it; no transport is
        // owned and the configuration is default.
        proxy = std::make_unique<TObjectProxyStub>(TWTPStackConfig(), std::move(owned), nullptr);
        EXPECT_TRUE(proxy->Create(&stub));
    }
    ~ProxyOverFakeService() override { stub.Release(); }
    // Feeds an invoke the way the receiving thread would, always under the key {1, 2, 0x8003}, so
    // each answer can be matched to it.
    void Invoke(DWORD invokeClass, BYTE userAck, const Bytes& bytes) {
        proxy->OnInvokeInd({1, 2, 0x8003}, invokeClass, 0, 0, userAck, bytes.data(),
                           static_cast<DWORD>(bytes.size()));
    }
};

// Six invokes give three requests: the echo's result "re:hi", one invoke response for the
// acknowledged accept, and an abort with reason 1 for the refusal. The unacknowledged accept and
// the post send nothing, and class 7 never reaches the stub, so five arrivals are recorded.
TEST_F(ProxyOverFakeService, IncomingCallsAreAnsweredAsTheirClassRequires) {
    const Bytes echo = {0x0D, 0x01, 'h', 'i'};
    const Bytes accept = {0x01, 0x02};
    const Bytes refuse = {0x02, 0x02};
    Invoke(2, 1, echo);
    Invoke(1, 1, accept);
    Invoke(1, 1, refuse);
    Invoke(1, 0, accept);  // no acknowledgement asked: none sent
    Invoke(0, 1, echo);    // posted: no answer
    Invoke(7, 1, echo);    // no such class: nothing
    const auto requests = service->Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("result", requests[0].kind);
    EXPECT_EQ(TTransactionKey(1, 2, 0x8003), requests[0].key);
    EXPECT_EQ("re:hi", requests[0].data);
    EXPECT_EQ("invoke response", requests[1].kind);
    EXPECT_EQ("abort", requests[2].kind);
    EXPECT_EQ(1u, requests[2].reasonOrClass);
    EXPECT_EQ(5u, stub.Arrivals().size());
}

// Buffers of 0 and 1 byte hold no whole method ID, so even class 2 gets no result.
TEST_F(ProxyOverFakeService, AnInvokeWithoutAMethodIdIsDropped) {
    Invoke(2, 1, {});
    Invoke(2, 1, {0x0D});
    Invoke(0, 1, {0x0D});
    EXPECT_TRUE(stub.Arrivals().empty());
    EXPECT_TRUE(service->Requests().empty());  // not even an empty result
}

// The waiting caller is ended by Destroy's Complete(0) long before its 60-second time-out.
// Afterwards an invoke does not reach the stub, and a new call is refused before it is registered
// or sent.
TEST_F(ProxyOverFakeService, AfterDestroyNoCallReachesTheStubAndWaitingCallsEndAtOnce) {
    std::thread caller([&] {
        TSyncMethodCall call(kEcho, nullptr, 0);
        EXPECT_EQ(0, proxy->SyncMethodCall(call, 60000, 0, 0));
    });
    ASSERT_TRUE(net_testing::Eventually([&] { return proxy->GetSyncWaitingCount() == 1; }));
    EXPECT_TRUE(proxy->Destroy());
    caller.join();  // ended by Destroy, not by its minute
    Invoke(0, 1, {0x0D, 0x01});
    EXPECT_TRUE(stub.Arrivals().empty());
    TSyncMethodCall late(kEcho, nullptr, 0);
    EXPECT_EQ(0, proxy->SyncMethodCall(late, 60000, 0, 0));  // refused at once: not created
}

// onInvoke starts the aborting thread while SendMethodCall is still inside InvokeRequest, so the
// abort may come before the caller waits; the entry registered beforehand lets it complete the
// call with 0 either way.
TEST_F(ProxyOverFakeService, AbortsCompleteTheWaitingCallWithZero) {
    std::thread aborter;
    service->onInvoke = [&](const TTransactionKey& key, DWORD) {
        aborter = std::thread([this, key] { proxy->OnAbortInd(key, 0, 7); });
    };
    TMethodCall call(kAccept, nullptr, 0);
    EXPECT_EQ(0, proxy->SendMethodCall(call, 60000, 0, 0));
    aborter.join();
    ASSERT_EQ(1u, stub.Arrivals().size());
    EXPECT_EQ("aborted 0", stub.Arrivals()[0].data);  // a provider abort reaches the stub
    proxy->OnAbortInd({0, 0, 9}, 1, 5);               // a user abort does not, and nothing waits for key 9
    EXPECT_EQ(1u, stub.Arrivals().size());
}

// Answers race the callers' time-outs: each call lives on its caller's stack and is gone as soon as the
// caller returns, so an answer that touched it late would be a use after free (AddressSanitizer) or a race
// (ThreadSanitizer).
TEST_F(ProxyOverFakeService, AnswersArrivingAtTheTimeOutNeverTouchAFinishedCall) {
    std::mutex answersMutex;
    std::vector<std::thread> answers;
    std::mt19937 random(21);
    // Each invoke gets its own thread that answers after 0 to 4 ms against a 2 ms time-out, so
    // answers land on both sides of it; the fixed seed repeats the same delays.
    service->onInvoke = [&](const TTransactionKey& key, DWORD invokeClass) {
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random));
        std::lock_guard<std::mutex> lock(answersMutex);
        answers.emplace_back([this, key, invokeClass, delay] {
            std::this_thread::sleep_for(delay);
            if (invokeClass == TObjectProxyStub::kSync) {
                proxy->OnResultInd(key, reinterpret_cast<const BYTE*>("answer"), 6);
            } else {
                proxy->OnInvokeConfirm(key, nullptr, 0);
            }
        });
    };
    int answered = 0;
    int timedOut = 0;
    // Odd iterations make class 2 calls answered by OnResultInd and even ones class 1 calls
    // answered by OnInvokeConfirm; every call must end either answered or timed out.
    for (int i = 0; i < 400; ++i) {
        if (i % 2) {
            TSyncMethodCall call(kEcho, nullptr, 0);
            const BYTE result = proxy->SyncMethodCall(call, 2, 0, 0);
            // Either the answer won, whole, or the time-out did and the call holds nothing.
            EXPECT_EQ(result ? "answer" : "", TextOf(call.GetReturnData(), call.GetReturnDataSize()));
            (result ? answered : timedOut)++;
        } else {
            TMethodCall call(kAccept, nullptr, 0);
            (proxy->SendMethodCall(call, 2, 0, 0) ? answered : timedOut)++;
        }
    }
    // All answer threads are joined first, so every late answer has met an empty map before the
    // counts are checked.
    for (std::thread& t : answers) t.join();
    EXPECT_EQ(400, answered + timedOut);
    EXPECT_EQ(0u, proxy->GetSentWaitingCount());
    EXPECT_EQ(0u, proxy->GetSyncWaitingCount());
}

}  // namespace
