// Two RPC layers built by the datagram factory call each other over UDP on 127.0.0.1: the whole datagram
// transaction protocol under real sockets and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/rpc/object_proxy_stub.h"
#include "net/wtp/wtp_service.h"
#include "platform/winsock/winsock_test_support.h"

namespace {

using namespace std::chrono_literals;
using winsock::testing::kLoopback;

// The stub dispatches on these IDs: kEcho gets an answer, kAccept and kRefuse decide what
// OnSendMethodCall returns, and only kPost is counted by OnPostMethodCall.
constexpr WORD kEcho = 0x10D;    // class 2: answers "re:" and the arguments
constexpr WORD kAccept = 0x201;  // class 1: accepted
constexpr WORD kRefuse = 0x202;  // class 1: refused
constexpr WORD kPost = 0x301;    // class 0

// Null data reads as an empty string, so an echo of "" returns data that reads "re:".
std::string TextOf(const BYTE* data, DWORD size) {
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// The counters are atomic because the handlers run on the service's receiving thread while the
// test thread reads them.
class EchoStub : public TUserStub {
public:
    void OnPostMethodCall(TMethodCall& call, DWORD, DWORD) override {
        if (call.GetMethodID() == kPost) ++posted;
    }
    bool OnSendMethodCall(TMethodCall& call, DWORD, DWORD) override {
        ++sent;
        // Every class-1 call is counted, but only kAccept is acknowledged; kRefuse and any other
        // ID are refused.
        return call.GetMethodID() == kAccept;
    }
    void OnSyncMethodCall(TSyncMethodCall& call, DWORD, DWORD) override {
        if (call.GetMethodID() != kEcho) return;
        const std::string answer = "re:" + TextOf(call.GetData(), call.GetDataSize());
        call.SetReturnData(reinterpret_cast<const BYTE*>(answer.data()), static_cast<DWORD>(answer.size()));
    }
    void OnServiceAbort(DWORD) override { ++aborted; }
    void OnServiceClosed(DWORD) override {}

    std::atomic<int> posted{0};
    std::atomic<int> sent{0};
    std::atomic<int> aborted{0};
};

// The layer's socket on a loopback port the system gave out a moment ago (tried again when taken meanwhile).
std::unique_ptr<TObjectProxyStub> CreateOnLoopback(DWORD& port) {
    // Binding a probe socket to port 0 makes the system pick a free port, and the probe is closed
    // so the layer can take that port. Another socket may take the port in between, so the attempt
    // is repeated up to 20 times before giving up with null.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const SOCKET probe = winsock::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = winsock::testing::LoopbackAddress(0);
        int length = sizeof(address);
        EXPECT_EQ(0, winsock::bind(probe, winsock::testing::AsSockaddr(address), sizeof(address)));
        winsock::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        winsock::closesocket(probe);
        // getsockname reports the port in network order, and ntohs converts it to host order.
        port = ntohs(address.sin_port);
        if (auto instance = TObjectProxyStub::CreateWtpInstance(kLoopback, port)) return instance;
    }
    return nullptr;
}

struct WtpRpcPair : ::testing::Test {
    winsock::testing::WinsockSession session;
    EchoStub stubA;
    EchoStub stubB;
    DWORD portA = 0;
    DWORD portB = 0;
    // Members are initialised in declaration order, so the session starts before any socket is
    // made and the ports exist before CreateOnLoopback writes them.
    std::unique_ptr<TObjectProxyStub> a = CreateOnLoopback(portA);
    std::unique_ptr<TObjectProxyStub> b = CreateOnLoopback(portB);

    WtpRpcPair() {
        // EXPECT is used because a constructor cannot return through a fatal gtest assertion; each
        // test then asserts that both layers exist.
        EXPECT_TRUE(a && a->Create(&stubA));
        EXPECT_TRUE(b && b->Create(&stubB));
    }
    ~WtpRpcPair() override {
        // The destructor body runs before the members are destroyed, so both layers are destroyed
        // while the stubs they call still exist.
        TObjectProxyStub::DestroyInstance(std::move(a));
        TObjectProxyStub::DestroyInstance(std::move(b));
    }
    static std::string Echo(TObjectProxyStub& from, DWORD toPort, const std::string& text) {
        TSyncMethodCall call(kEcho, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(text.size()));
        // Any result other than 1 yields a marker string, so a failed call shows up in the
        // comparison of the text.
        if (from.SyncMethodCall(call, 8000, kLoopback, toPort) != 1) return "(no answer)";
        return TextOf(call.GetReturnData(), call.GetReturnDataSize());
    }
};

TEST_F(WtpRpcPair, TheDatagramFactoryBuildsTheServiceWithTheDefaultConfiguration) {
    ASSERT_NE(nullptr, a);
    EXPECT_NE(nullptr, dynamic_cast<TWTPService*>(&a->GetService()));
    EXPECT_EQ(1400u, a->GetConfig().datagramSize);
    EXPECT_NE(nullptr, a->GetConfig().transport);
    // A second layer on portA cannot be created while a holds that port.
    EXPECT_EQ(nullptr, TObjectProxyStub::CreateWtpInstance(kLoopback, portA));  // the port is taken
}

TEST_F(WtpRpcPair, EachSideCallsTheOtherWithAndWithoutAResult) {
    ASSERT_TRUE(a && b);
    EXPECT_EQ("re:hello", Echo(*a, portB, "hello"));
    EXPECT_EQ("re:", Echo(*b, portA, ""));
    const std::string large(1000, 'x');
    // A 1000-character argument must come back as "re:" followed by the same 1000 characters, 1003
    // bytes in all.
    EXPECT_EQ("re:" + large, Echo(*b, portA, large));

    TMethodCall accepted(kAccept, nullptr, 0);
    // b calls a, and stubA acknowledges kAccept, so the call returns 1.
    EXPECT_EQ(1, b->SendMethodCall(accepted, 8000, kLoopback, portA));
    // A refusal aborts the transaction: the caller ends at once, not at its time-out.
    TMethodCall refused(kRefuse, nullptr, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, a->SendMethodCall(refused, 60000, kLoopback, portB));
    // The bound is well below the 60000 time-out passed to the call, so the check passes only if
    // the refusal ended the call before its time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // Each stub saw exactly one class-1 call: stubA the accepted call from b, and stubB the
    // refused call from a.
    EXPECT_EQ(1, stubA.sent.load());
    EXPECT_EQ(1, stubB.sent.load());

    TMethodCall posted(kPost, nullptr, 0);
    EXPECT_TRUE(a->PostMethodCall(posted, kLoopback, portB));
    // A post gets no answer, so the test polls stubB's counter for up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (stubB.posted.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(1, stubB.posted.load());
    EXPECT_EQ(0, stubA.aborted.load() + stubB.aborted.load());
    // Once every call has finished, a must have no send or sync call still waiting.
    EXPECT_EQ(0u, a->GetSentWaitingCount() + a->GetSyncWaitingCount());
}

TEST_F(WtpRpcPair, CallersOnBothSidesAtOnceEachGetTheirOwnAnswer) {
    ASSERT_TRUE(a && b);
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    // Odd threads call from a to b and even threads from b to a, so both sides send and receive at
    // once. Each text is unique, for example thread 3, iteration 7 sends "3/7" and expects
    // "re:3/7", so any answer delivered to the wrong caller counts as wrong.
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            TObjectProxyStub& from = t % 2 ? *a : *b;
            const DWORD to = t % 2 ? portB : portA;
            for (int i = 0; i < 20; ++i) {
                const std::string text = std::to_string(t) + "/" + std::to_string(i);
                if (Echo(from, to, text) != "re:" + text) ++wrong;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(0, wrong.load());
}

}  // namespace
