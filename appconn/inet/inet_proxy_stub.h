// TINetProxyStub: the application's end of the INet protocol to its directory (connection mode 2 of the
// connection core): the directory interface (inet_directory_proxy.h) over one TCP connection, with the
// archiver and player proxies it owns (sharing its RPC link) and the application stub that receives the
// directory's calls (inet_application_stub.h).
//
// Connect(application, address) is ConnectEx with test value kConnectionTestValue, so the connection test
// always runs. ConnectEx(application, address, test value):
//  1. Disconnect; the address is split (inet_address.h) and resolved: failure gives 0x301, no traffic.
//  2. A TCP stream channel (connect at open, overlapped) connects to it: failure 0x301.
//  3. Hello (inet_connection_header.h): the request (code 16) goes out; the answer must come, 28 bytes
//     whole across any segments, within kHelloTimeoutMs. Code 33: the directory refused the application,
//     result code 8 with HRESULT 0x8004000C. Any other code but 32, a short, long or missing answer: 0x301.
//  4. Accepted: the identification (code 17, the application GUID, the test value) goes out. With test value
//     kConnectionTestValue the network connection test (net/tester/connection_tester_client.h) runs on the
//     same connection: it must report ok within kTestTimeoutMs (on the tick clock), else 0x301.
//  5. The RPC layer (net/rpc/object_proxy_stub.h) is bound on the channel: failure 0x301. Connected, code 0.
//  Every failure leaves neither channel nor RPC layer behind.
//
// Contract:
// - Disconnect: not connected from its first moment; the proxies' calls in progress end first; the
//   application stub's queued calls run and its thread ends; the RPC layer is destroyed; the channel is
//   closed and destroyed; remote address 0. The result is not changed.
// - RegisterApplication(config) (0x103: the stamp and the configuration's body, no GUID): starts the
//   application stub, then posts; code 0 when it went, 1 when not. UnregisterApplication(GUID) (0x104: the
//   GUID): stops the stub first (its queued calls run), then posts; 0 or 1. Both do nothing, result
//   unchanged, when not connected.
// - The RPC layer's calls (its threads): posted and sent calls are queued on the application stub, a
//   synchronous call runs there at once (empty answer), all only while connected; the loss of the
//   service (closed or aborted) while connected clears the connected flag and leaves code 0x302 for the
//   caller's next look at the result (the channel and the RPC layer stay until the next disconnect).
//   The RPC layer's thread never waits for the application: answers to its own calls are read whatever
//   the directory's calls wait for. A call the running stub did not take (the connection's budget of
//   waiting calls is spent, callback_budget.h) is not dropped quietly: the connection ends there, closed and
//   reported lost the same way, the budget reports the overflow (once per connection), what was queued
//   before is still delivered, and the next connection's bulk list brings the application in step.
// - IsAlive: whether traffic still goes both ways: connected, and a GetEntity of the null GUID (written as
//   GetEntity writes it) answered within kAliveProbeTimeoutMs, whatever the answer holds. Every directory
//   answers GetEntity; TestConnection (0x10B) is posted, and a directory need not answer it.
// - Every send on the connection (hello, connection test, calls, answers) is bounded by kSendTimeoutMs: a
//   directory that stops reading fails the send once the socket's buffers are full; a failed or short
//   send is a lost connection (0x302), as the RPC layer reports it.
// - The cause of a failed connect rides in the HRESULT of its 0x301 result: the connect's Winsock error
//   (HRESULT_FROM_WIN32: WSAECONNREFUSED, WSAETIMEDOUT, WSAEHOSTUNREACH, ...), WSAHOST_NOT_FOUND for an
//   address that does not resolve, kHelloNotAnswered when no answer came within kHelloTimeoutMs,
//   kClosedInHello when the directory closed the connection before its answer (or a hello could not be
//   sent on it), kNoHelloAnswer for an answer of another length or code, kTestNotStarted (no tester, or
//   nothing of the test came from the directory), kTestBrokeOff (the test's sequence ended without its
//   end after some of it came), kTestTooLong (no report within kTestTimeoutMs),
//   kServiceNotBound (the RPC layer could not be bound on the connection), kConnectGivenUp when the
//   caller's thread was stopped (inet_calls::AbandonCallsOf) before or while it waited for the hello or the
//   test; E_FAIL otherwise.
// - The cause of a loss rides in the HRESULT of its 0x302 result (GetLossCause): kClosedByDirectory (the
//   directory closed the connection), HRESULT_FROM_WIN32 of the reception's Winsock error (WSAECONNRESET
//   for a reset, WSAECONNABORTED when this side closed it on a frame above the maximum length, ...),
//   kSendBoundReached (a send ran into kSendTimeoutMs), kSendFailed (a send failed with no error known),
//   kCallsNotTaken (closed by this side: the application took no more of the directory's calls); while
//   still connected after IsAlive's probe went unanswered, kNotAlive (the connection stays, as IsAlive
//   says nothing of it; its user gives it up).
// - The connection test's tester is made by CreateTester (a TConnectionTesterClient with mode 2 and
//   time-out 1000 unless a derived class makes another), on the local interface SetLocalInterfaceIndex names
//   (0xFFFFFFFF, the default, and any index past the host's addresses give the address 0xFFFFFFFF).
//   Every test waits afresh: a report that came after an earlier test's wait ended is not taken.
// - Threads: Connect, Disconnect, registration and the directory methods on the caller's thread, one at a
//   time (the directory forwarder serialises them); the archiver and player calls on their own
//   forwarders' threads. The object's own thread "TINetProxyStub" runs from construction to destruction;
//   no operation posts work to it. The destructor disconnects.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Os/active_object_imp.h"
#include "appconn/inet/inet_application_stub.h"
#include "appconn/inet/inet_archiver_proxy.h"
#include "appconn/inet/inet_directory_proxy.h"
#include "appconn/inet/inet_player_proxy.h"
#include "appconn/interfaces/application_callbacks.h"
#include "net/channels/channel.h"
#include "net/rpc/object_proxy_stub.h"
#include "net/rpc/user_stub.h"
#include "net/tester/connection_tester.h"
#include "net/wdp/wdp_transport.h"
#include "platform/base/hresult.h"
#include "platform/base/win_error.h"
#include "platform/winsock/wsa_error.h"

class TINetProxyStub : public TINetDirectoryProxy, private TConnectionTesterOwner, private TUserStub {
public:
    static constexpr WORD kConnectionTestValue = 255;
    static constexpr DWORD kHelloTimeoutMs = 10000;
    static constexpr DWORD kTestTimeoutMs = 30000;
    static constexpr DWORD kAliveProbeTimeoutMs = 3000;
    static constexpr DWORD kSendTimeoutMs = 8000;
    static constexpr DWORD kNoInterface = 0xFFFFFFFF;
    // Causes of a failed connect (see above).
    static constexpr HRESULT kHelloNotAnswered = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    static constexpr HRESULT kClosedInHello = HRESULT_FROM_WIN32(WSAECONNRESET);
    static constexpr HRESULT kNoHelloAnswer = VexaHr(0x80040310);
    static constexpr HRESULT kTestNotStarted = VexaHr(0x80040311);
    static constexpr HRESULT kTestBrokeOff = VexaHr(0x80040312);
    static constexpr HRESULT kTestTooLong = VexaHr(0x80040313);
    static constexpr HRESULT kServiceNotBound = VexaHr(0x80040314);
    static constexpr HRESULT kConnectGivenUp = E_ABORT;
    // Causes of a lost connection (see above).
    static constexpr HRESULT kClosedByDirectory = VexaHr(0x80040320);
    static constexpr HRESULT kSendBoundReached = VexaHr(0x80040321);
    static constexpr HRESULT kSendFailed = VexaHr(0x80040322);
    static constexpr HRESULT kNotAlive = VexaHr(0x80040323);
    static constexpr HRESULT kCallsNotTaken = VexaHr(0x80040324);

    // sinks: the interfaces the application stub calls (in the connection, the synchronizer's); budget:
    // what the calls waiting for them may weigh (the synchronizer's; null: no bound).
    explicit TINetProxyStub(const TApplicationSinks& sinks,
                            std::shared_ptr<TCallbackBudget> budget = nullptr);
    ~TINetProxyStub() override;

    TResult* Connect(const GUID& application, const WCHAR* address) override;
    TResult* ConnectEx(const GUID& application, const WCHAR* address, WORD testValue);
    void Disconnect() override;
    TResult* RegisterApplication(const TApplicationConfig& config) override;
    TResult* UnregisterApplication(const GUID& application) override;
    bool IsAlive() override;
    TResult GetLossCause() override;

    void SetLocalInterfaceIndex(DWORD index) { m_dwLocalInterfaceIndex = index; }
    TArchiverProxy& GetArchiver() { return m_archiver; }
    TPlayerProxy& GetPlayer() { return m_player; }
    TINetApplicationStub& GetApplicationStub() { return m_applicationStub; }
    // The directory's IPv4 address (host order) while a channel exists; 0 otherwise.
    DWORD GetRemoteAddress() const { return m_dwRemoteAddress.load(); }
    // Whether the connection's channel still exists (it outlives a loss until the next disconnect).
    bool HasChannel() const { return m_pChannel != nullptr; }

protected:
    virtual std::unique_ptr<TConnectionTester> CreateTester(TConnectionTesterOwner& owner);

private:
    // The failure exit of a connect: everything torn down, then the code (or the result) set.
    TResult* FailConnect(const TResult& outcome);
    // A 0x301 result whose HRESULT tells the cause.
    static TResult ConnectFailure(HRESULT cause);
    // S_OK when the test passed, else its cause.
    HRESULT RunConnectionTest();
    bool OpenRpc();
    // The stub did not take a call: the connection ends rather than lose it.
    void EndOverflowedConnection();

    void OnTestResult(const TGuid& testGuid, TChannel* controlChannel,
                      const TConnectionTestResult* result) override;
    void OnPostMethodCall(TMethodCall& call, DWORD address, DWORD port) override;
    bool OnSendMethodCall(TMethodCall& call, DWORD address, DWORD port) override;
    void OnSyncMethodCall(TSyncMethodCall& call, DWORD address, DWORD port) override;
    void OnServiceAbort(DWORD code) override;
    void OnServiceClosed(DWORD code) override;
    // The service lost the peer for that cause: the loss is reported (now, or when the RPC layer is bound).
    void EndService(HRESULT cause);

    INetArchiverProxy m_archiver{m_link};
    INetPlayerProxy m_player{m_link};
    const std::shared_ptr<TCallbackBudget> m_budget;
    TINetApplicationStub m_applicationStub;
    std::unique_ptr<TChannel> m_pChannel;
    std::unique_ptr<TObjectProxyStub> m_pProxyStub;
    std::atomic<DWORD> m_dwRemoteAddress{0};
    std::atomic<bool> m_bServiceEnded{false};
    std::atomic<HRESULT> m_serviceEndCause{S_OK};
    std::atomic<bool> m_bProbeUnanswered{false};  // IsAlive's last probe
    DWORD m_dwLocalInterfaceIndex = kNoInterface;
    GUID m_applicationGuid = GUID_NULL;

    // The test of the connect in progress: reset before each test, set by the tester's one report.
    std::mutex m_testLock;
    std::condition_variable m_testDone;  // a report, or the connecting thread given up
    bool m_bTestReported = false;
    bool m_bTestGivenUp = false;
    TConnectionTestResult m_testResult;

    TActiveObjectImp<10> m_activeObject;
};
