#include "failover/directory_connection_tester.h"

#include <utility>

#include "Os/debug.h"
#include "Os/member_fn_message.h"
#include "core/guid.h"
#include "core/local_host_info.h"
#include "entities/application_entity.h"
#include "failover/server_module.h"
#include "platform/com/owned_bstr.h"
#include "platform/com/task_memory_array.h"

namespace {

constexpr const WCHAR* kThreadName = u"CDirectoryConnectionTester::Run";
constexpr const WCHAR* kFailedLog = u"CDirectoryConnectionTester : Connection failed\r\n";
constexpr const WCHAR* kSuccessLog = u"CDirectoryConnectionTester : Connection success\r\n";
// The application type under which the tester presents itself to the directory.
constexpr uint8_t kTesterApplicationType = 13;

const WCHAR* TextOf(const WCHAR* text) {
    return text ? text : u"";
}

void FreeRecord(Appstruct& record) {
    SysFreeString(record.bstrAppName);
}

}  // namespace

CDirectoryConnectionTester::CDirectoryConnectionTester()
    : TActiveObjectImp<500>(true), m_testTimer(this, &CDirectoryConnectionTester::RunTest, kTestPeriodMs, 0) {
    if (!Start(kThreadName)) Debug_Print(u"CDirectoryConnectionTester: the thread could not be started\n");
}

CDirectoryConnectionTester::~CDirectoryConnectionTester() {
    // A try may be calling into this thread's apartment: the wait dispatches its messages. Should a quit
    // message cut it short, the thread is still waited for, since its last step uses the members.
    if (!StopAndJoin(false, INFINITE, true)) (void)StopAndJoin(false, INFINITE, false);
    (void)CancelTimer(&m_testTimer);  // nothing fires any more: this only forgets it
}

HRESULT CDirectoryConnectionTester::Initialize(IUnknown* host) {
    com::Ref<IHostServices> services;
    // A host object without IHostServices leaves the tester without a host and a manager.
    if (host) (void)com::Query(host, services.Put());
    PostToThread(MakeMemberFnMessage(this, &CDirectoryConnectionTester::CreateClient,
                                     TApartmentHandOver::Make(services.get(), IID_IHostServices)),
                 u"client creation");
    return S_OK;
}

HRESULT CDirectoryConnectionTester::StartTest(BSTR systemId) {
    {
        std::lock_guard hold(m_stateLock);
        m_testing = true;
    }
    PostToThread(MakeMemberFnMessage(this, &CDirectoryConnectionTester::BeginTest,
                                     TStringEx(TextOf(systemId), SysStringLen(systemId))),
                 u"test");
    return S_OK;
}

HRESULT CDirectoryConnectionTester::StopTest() {
    {
        std::lock_guard hold(m_stateLock);
        m_testing = false;
        (void)CancelTimer(&m_testTimer);  // not armed is fine
    }
    // The client goes on its own thread, after any try under way.
    PostToThread(MakeMemberFnMessage(this, &CDirectoryConnectionTester::DropClient), u"clean-up");
    return S_OK;
}

void CDirectoryConnectionTester::ThreadLoop() {
    TActiveObjectImp<500>::ThreadLoop();
    DropClient();
}

void CDirectoryConnectionTester::CreateClient(std::shared_ptr<TApartmentHandOver> host) {
    ASSERT(IsOwnThread());
    m_host = host ? host->Take<IHostServices>() : com::Ref<IHostServices>();
    m_configMgr.Reset();
    if (m_host) {
        com::Ref<IUnknown> manager;
        if (SUCCEEDED(m_host->GetConfigurationMgr(manager.Put())) && manager)
            (void)manager.Query(m_configMgr);
    }
    TLocalHostInfo localHost;
    (void)localHost.Refresh();  // without a host name the application is named by its suffix alone
    TGuid guid;
    (void)guid.NewGuid();
    TApplicationEntity application(*guid.GetGuid(), kTesterApplicationType);
    TStringEx name;
    TStringEx::Format(name, u"%s - NORVDirectoryConnectionTester", TextOf(localHost.GetHostName()));
    application.SetName(name);
    // A client made by an earlier Initialize goes first.
    m_client.reset();
    m_client = CreateDirectoryConnectionClient(application, ServerModule().Instance(), this);
}

void CDirectoryConnectionTester::BeginTest(TStringEx systemId) {
    ASSERT(IsOwnThread());
    m_systemId = std::move(systemId);
    if (!m_configMgr) {
        Debug_Print(u"CDirectoryConnectionTester: no configuration manager to report to; nothing is tried\n");
        return;
    }
    DWORD type = 0;
    if (FAILED(m_configMgr->GetConnectionType(com::Bstr(TextOf(m_systemId)).get(), &type))) {
        type = 0;
        TStringEx line;
        TStringEx::Format(line,
                          u"CDirectoryConnectionTester : no priority list entry has the address %s; "
                          u"connecting over DCOM\r\n",
                          TextOf(m_systemId));
        LogToHost(line);
    }
    TDirectoryAddress where = DirectoryAddressOf(m_systemId, type);
    m_connectionKind = where.kind;
    m_directoryAddress = std::move(where.address);
    RunTest(&m_testTimer);
}

void CDirectoryConnectionTester::RunTest(TTimerEvent*) {
    ASSERT(IsOwnThread());
    if (!m_client || !m_configMgr) return;
    (void)CancelTimer(&m_testTimer);
    if (!IsTesting()) return;
    const TResult result = m_client->TryConnect(m_directoryAddress, m_connectionKind);
    // Stopped while trying: whoever stopped the tester has decided the state already.
    if (!IsTesting()) return;
    if (result.GetCode() != 0) {
        ReportFailure();
        std::lock_guard hold(m_stateLock);
        if (m_testing) (void)SetTimer(&m_testTimer);
        return;
    }
    LogToHost(kSuccessLog);
    // The manager stops the tester from inside this call; the client goes after this try.
    (void)m_configMgr->SetSoftBroken(0);
}

void CDirectoryConnectionTester::ReportFailure() {
    com::Ref<IConfigurationMgr> manager;
    Appstruct* received = nullptr;
    DWORD count = 0;
    if (SUCCEEDED(m_configMgr.Query(manager)) && SUCCEEDED(manager->GetAppInstanceName(&received, &count))) {
        com::TaskMemArray<Appstruct> applications(&FreeRecord);
        applications.Attach(received, count);
        for (size_t i = 0; i < applications.size(); ++i) {
            LONG answer = 0;
            if (m_host)
                (void)m_host->ControlApplication(applications[i].bstrAppName, &answer);  // answer ignored
        }
    }
    LogToHost(kFailedLog);
}

void CDirectoryConnectionTester::DropClient() {
    ASSERT(IsOwnThread());
    (void)CancelTimer(&m_testTimer);
    if (m_client) {
        (void)m_client->Disconnect();  // always true
        m_client.reset();
    }
    m_configMgr.Reset();
    m_host.Reset();
}

void CDirectoryConnectionTester::LogToHost(const WCHAR* text) {
    if (m_host) (void)m_host->LogMessage(com::Bstr(text).get());
}

void CDirectoryConnectionTester::PostToThread(std::unique_ptr<TActiveObjectMessage> message,
                                              const WCHAR* what) {
    if (!Post(std::move(message), 0))
        Debug_Print(u"CDirectoryConnectionTester: the queue is full; a %s is dropped\n", what);
}

bool CDirectoryConnectionTester::IsTesting() {
    std::lock_guard hold(m_stateLock);
    return m_testing;
}
