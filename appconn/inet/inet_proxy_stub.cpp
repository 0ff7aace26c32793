#include "appconn/inet/inet_proxy_stub.h"

#include <algorithm>
#include <chrono>

#include "Os/debug.h"
#include "appconn/inet/inet_address.h"
#include "appconn/inet/inet_call_link.h"
#include "appconn/inet/inet_connection_header.h"
#include "appconn/inet/inet_method_ids.h"
#include "appconn/inet/receive_counting_channel.h"
#include "core/entity.h"
#include "core/local_host_info.h"
#include "entities/applications/application_config.h"
#include "net/channels/channel_builder.h"
#include "net/tester/connection_tester_client.h"
#include "platform/kernel/clock.h"
#include "platform/winsock/winsock.h"

namespace {

// The connection test as the connection runs it: mode 2, datagram waits of 1000 ms.
constexpr DWORD kTesterMode = 2;
constexpr DWORD kTesterTimeoutMs = 1000;
// The wait for the test's report is woken by the report and by a give-up; it reads the tick clock again at
// least this often for its bound, as a test may move that clock by hand.
constexpr DWORD kDeadlineLookMs = 500;
constexpr HRESULT kRefusedByDirectory = VexaHr(0x8004000C);
constexpr uint32_t kWithoutTimestamps = 0;

}  // namespace

TINetProxyStub::TINetProxyStub(const TApplicationSinks& sinks, std::shared_ptr<TCallbackBudget> budget)
    : m_budget(std::move(budget)), m_applicationStub(sinks, m_budget) {
    if (!m_activeObject.Start(u"TINetProxyStub")) Debug_Print(u"TINetProxyStub: its thread did not start\n");
}

TINetProxyStub::~TINetProxyStub() {
    Disconnect();
    (void)m_activeObject.Stop(true, INFINITE);  // no time-out: the thread has nothing to do
}

TResult* TINetProxyStub::Connect(const GUID& application, const WCHAR* address) {
    return ConnectEx(application, address, kConnectionTestValue);
}

TResult* TINetProxyStub::ConnectEx(const GUID& application, const WCHAR* address, WORD testValue) {
    Disconnect();
    m_bServiceEnded = false;
    m_serviceEndCause = S_OK;
    m_bProbeUnanswered = false;
    ForgetLoss();
    m_applicationGuid = application;
    // A thread that is being stopped opens no connection.
    if (inet_calls::GivenUp()) return FailConnect(ConnectFailure(kConnectGivenUp));
    TINetAddress target;
    DWORD remoteAddress = 0;
    if (!SplitINetAddress(address, target) ||
        !TChannelBuilder::ResolveAddress(target.host.c_str(), &remoteAddress)) {
        DEBUG_TRACE(DebugZone_TINetProxyStub, u"TINetProxyStub::Connect: no address in \"%s\"\n", address);
        return FailConnect(ConnectFailure(HRESULT_FROM_WIN32(WSAHOST_NOT_FOUND)));
    }
    m_pChannel = TChannelBuilder::CreateChannel(2, TChannelBuilder::kTcpKind, nullptr, 1);
    DWORD localPort = 0;
    // The connect-at-open channel binds no local port; the search only keeps the connection's old order.
    (void)TChannelBuilder::FindFreePort(TChannelBuilder::kUdpKindAlias, &localPort);
    if (!m_pChannel) return FailConnect(ConnectFailure(E_FAIL));
    if (!m_pChannel->Open(0, remoteAddress, localPort, target.port, 0)) {
        const int error = WSAGetLastError();  // the connect's, kept by a failed open
        DEBUG_TRACE(DebugZone_TINetProxyStub, u"TINetProxyStub::Connect: no connection to port %u (%d)\n",
                    target.port, error);
        return FailConnect(
            ConnectFailure(error > 0 ? HRESULT_FROM_WIN32(static_cast<DWORD>(error)) : E_FAIL));
    }
    // A directory that stops reading must not hold a send, and with it the caller, without limit. Set
    // after the open, which forgets the options set before it.
    if (!m_pChannel->SetSendTimeout(kSendTimeoutMs)) return FailConnect(ConnectFailure(E_FAIL));
    m_dwRemoteAddress = remoteAddress;

    TINetHeaderChannel hello(m_pChannel.get());
    TINetConnectionHeader answer;
    const uint64_t helloDeadline = vexa::kernel::DeadlineAfter(kHelloTimeoutMs);
    if (!hello.Send(TINetConnectionHeader(TINetConnectionHeader::kConnectionRequest)))
        return FailConnect(ConnectFailure(kClosedInHello));
    if (!hello.Receive(answer, helloDeadline, &inet_calls::GivenUp)) {
        // Given up, none in time, the connection closed, or an answer of another length.
        const HRESULT cause = inet_calls::GivenUp()                           ? kConnectGivenUp
                              : vexa::kernel::RemainingMs(helloDeadline) == 0 ? kHelloNotAnswered
                              : !m_pChannel->IsOpen()                         ? kClosedInHello
                                                                              : kNoHelloAnswer;
        DEBUG_TRACE(DebugZone_TINetProxyStub, u"TINetProxyStub::Connect: no hello answer (0x%08X)\n",
                    static_cast<DWORD>(cause));
        return FailConnect(ConnectFailure(cause));
    }
    if (answer.GetCode() == TINetConnectionHeader::kRefused) return FailConnect(TResult(kRefusedByDirectory));
    if (answer.GetCode() != TINetConnectionHeader::kAccepted) {
        DEBUG_TRACE(DebugZone_TINetProxyStub, u"TINetProxyStub::Connect: hello answered with code %u\n",
                    answer.GetCode());
        return FailConnect(ConnectFailure(kNoHelloAnswer));
    }

    TINetConnectionHeader identification(TINetConnectionHeader::kIdentification);
    identification.SetGuid(application);
    identification.SetValue(testValue);
    if (!hello.Send(identification)) return FailConnect(ConnectFailure(kClosedInHello));
    if (testValue == kConnectionTestValue) {
        const HRESULT test = RunConnectionTest();
        if (test != S_OK) return FailConnect(ConnectFailure(test));
    }
    if (!OpenRpc()) return FailConnect(ConnectFailure(kServiceNotBound));
    return Answer(kSucceeded);
}

TResult TINetProxyStub::ConnectFailure(HRESULT cause) {
    TResult failure(cause);  // code 8 with the cause
    failure.SetCode(kConnectFailed);
    return failure;
}

bool TINetProxyStub::OpenRpc() {
    m_pProxyStub = TObjectProxyStub::CreateTcpInstance();
    if (!m_pProxyStub || !m_pProxyStub->CreateOnChannel(this, m_pChannel.get()) || !m_pChannel->IsOpen())
        return false;
    m_link.Attach(m_pProxyStub.get());
    m_applicationStub.SetDirectoryAddress(m_dwRemoteAddress.load());
    m_bConnected = true;
    // A loss the service reported before the flag was set would otherwise be missed.
    if (m_bServiceEnded.load()) ReportLoss(m_serviceEndCause.load());
    return true;
}

TResult* TINetProxyStub::FailConnect(const TResult& outcome) {
    if (m_pChannel) (void)m_pChannel->Close();  // always TRUE
    Disconnect();
    Outcome().Assign(outcome);
    return &result;
}

HRESULT TINetProxyStub::RunConnectionTest() {
    // What the test reads is counted: a directory that sent nothing of it never started it. Made first, so
    // it outlives the tester.
    TReceiveCountingChannel watched(*m_pChannel);
    std::unique_ptr<TConnectionTester> tester = CreateTester(*this);
    if (!tester) return kTestNotStarted;
    TLocalHostInfo host;
    (void)host.Refresh();  // a host without a name still has its addresses counted as none
    tester->SetLocalAddress(static_cast<DWORD>(host.GetAddress(m_dwLocalInterfaceIndex)));
    {
        std::lock_guard lock(m_testLock);
        m_bTestReported = false;  // every test waits for its own report
        m_bTestGivenUp = false;
    }
    HRESULT outcome = kTestNotStarted;
    const uint64_t deadline = vexa::kernel::DeadlineAfter(kTestTimeoutMs);
    if (tester->StartTest(&watched)) {
        // Made and ended without the test's lock, which the give-up takes.
        const inet_calls::TGiveUpWatch givingUp([this] {
            std::lock_guard lock(m_testLock);
            m_bTestGivenUp = true;
            m_testDone.notify_all();
        });
        std::unique_lock lock(m_testLock);
        while (!m_bTestReported && !m_bTestGivenUp) {
            const DWORD left = vexa::kernel::RemainingMs(deadline);
            if (left == 0) break;
            m_testDone.wait_for(lock, std::chrono::milliseconds(std::min(left, kDeadlineLookMs)));
        }
        outcome = m_bTestGivenUp           ? kConnectGivenUp
                  : !m_bTestReported       ? kTestTooLong
                  : m_testResult.ok != 0   ? S_OK
                  : watched.Received() > 0 ? kTestBrokeOff
                                           : kTestNotStarted;  // nothing of the test came
    }
    DEBUG_TRACE(DebugZone_TINetProxyStub, u"TINetProxyStub: connection test ended (0x%08X)\n",
                static_cast<DWORD>(outcome));
    (void)tester->EndTest();  // always true
    tester.reset();           // no report comes after this
    return outcome;
}

std::unique_ptr<TConnectionTester> TINetProxyStub::CreateTester(TConnectionTesterOwner& owner) {
    return std::make_unique<TConnectionTesterClient>(&owner, kTesterMode, kTesterTimeoutMs);
}

void TINetProxyStub::OnTestResult(const TGuid&, TChannel*, const TConnectionTestResult* record) {
    std::lock_guard lock(m_testLock);
    if (record) m_testResult = *record;
    m_bTestReported = true;
    m_testDone.notify_all();
}

void TINetProxyStub::Disconnect() {
    m_bConnected = false;
    (void)m_link.Detach();  // returns once the archiver's and player's calls in progress have ended
    if (m_applicationStub.IsRunning()) (void)m_applicationStub.StopThread();  // true: no time-out
    TObjectProxyStub::DestroyInstance(std::move(m_pProxyStub));
    if (m_pChannel) {
        if (m_pChannel->IsOpen()) (void)m_pChannel->Close();  // always TRUE
        m_pChannel.reset();
    }
    m_dwRemoteAddress = 0;
}

TResult* TINetProxyStub::RegisterApplication(const TApplicationConfig& config) {
    if (!m_bConnected.load()) return &Outcome();
    (void)m_applicationStub.StartThread();  // a stub that cannot run only refuses the directory's calls
    TINetArgumentWriter arguments;
    arguments.Stamped(config);
    return Post(inet_method::kRegisterApplication, arguments);
}

TResult* TINetProxyStub::UnregisterApplication(const GUID& application) {
    if (!m_bConnected.load()) return &Outcome();
    (void)m_applicationStub.StopThread();  // true: no time-out
    TINetArgumentWriter arguments;
    arguments.Guid(application);
    return Post(inet_method::kUnregisterApplication, arguments);
}

bool TINetProxyStub::IsAlive() {
    if (!m_bConnected.load()) return false;
    // GetEntity of the null GUID, as GetEntity writes it: every directory answers it (with no entity),
    // while TestConnection is posted and a directory need not answer it.
    const TEntity none(GUID_NULL);
    TINetArgumentWriter arguments;
    arguments.Entity(none, kWithoutTimestamps).Guid(GUID_NULL).Guid(m_applicationGuid);
    TSyncMethodCall call(inet_method::kGetEntity, arguments.GetData(), arguments.GetSize());
    const bool alive = m_link.Sync(call, kAliveProbeTimeoutMs) && m_bConnected.load();
    m_bProbeUnanswered = !alive;
    return alive;
}

TResult TINetProxyStub::GetLossCause() {
    if (!m_bConnected.load() || !m_bProbeUnanswered.load()) return TINetDirectoryProxy::GetLossCause();
    TResult unanswered(kNotAlive);
    unanswered.SetCode(kConnectionLost);
    return unanswered;
}

void TINetProxyStub::OnPostMethodCall(TMethodCall& call, DWORD address, DWORD port) {
    if (m_bConnected.load() && !m_applicationStub.QueueAsyncCall(call, address, port))
        EndOverflowedConnection();
}

bool TINetProxyStub::OnSendMethodCall(TMethodCall& call, DWORD address, DWORD port) {
    if (!m_bConnected.load()) return false;
    if (m_applicationStub.QueueAsyncCall(call, address, port)) return true;
    EndOverflowedConnection();
    return false;
}

void TINetProxyStub::EndOverflowedConnection() {
    // A stub that takes no calls refused the call as stopped (a disconnect or unregistration under way).
    if (!m_bConnected.load() || !m_applicationStub.IsTaking()) return;
    Debug_Print(
        u"TINetProxyStub: the application takes no more of the directory's calls; connection closed\n");
    if (m_budget) m_budget->ReportOverflow();  // told before anyone can see the loss
    ReportLoss(kCallsNotTaken);
    // From inside the RPC layer's indication: the channel stays until a disconnect has waited for it.
    (void)m_pChannel->Close();  // always TRUE
}

void TINetProxyStub::OnSyncMethodCall(TSyncMethodCall& call, DWORD address, DWORD port) {
    if (m_bConnected.load())
        (void)m_applicationStub.RunSyncCall(call, address, port);  // the answer is empty either way
}

void TINetProxyStub::OnServiceAbort(DWORD code) {
    DEBUG_TRACE(DebugZone_TINetProxyStub, u"TINetProxyStub::OnServiceAbort(%u)\n", code);
    EndService(code == WSAETIMEDOUT                                ? kSendBoundReached
               : code == 0 || code == TWDPTransport::kCauseUnknown ? kSendFailed
                                                                   : HRESULT_FROM_WIN32(code));
}

void TINetProxyStub::OnServiceClosed(DWORD code) {
    DEBUG_TRACE(DebugZone_TINetProxyStub, u"TINetProxyStub::OnServiceClosed(%u)\n", code);
    EndService(code == 0                              ? kClosedByDirectory
               : code == TWDPTransport::kCauseUnknown ? E_FAIL
                                                      : HRESULT_FROM_WIN32(code));
}

void TINetProxyStub::EndService(HRESULT cause) {
    // The first end's cause: a reset reported after the send that failed on it tells less.
    HRESULT none = S_OK;
    (void)m_serviceEndCause.compare_exchange_strong(none, cause);
    m_bServiceEnded = true;
    ReportLoss(m_serviceEndCause.load());
}
