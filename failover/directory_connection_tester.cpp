#include "failover/directory_connection_tester.h"

#include <string>
#include <utility>
#include <vector>

#include "Os/debug.h"
#include "Os/member_fn_message.h"
#include "appconn/inet/inet_call_link.h"
#include "core/guid.h"
#include "core/local_host_info.h"
#include "entities/applications/application_entity.h"
#include "failover/server_module.h"
#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"
#include "platform/com/owned_bstr.h"
#include "platform/com/task_memory_array.h"
#include "platform/winsock/host_lookup.h"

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

// The IPv4 addresses of a system's name, dotted: those the name resolves to, then, when it is the local
// host's name, the addresses of the host's interfaces.
std::vector<TStringEx> AddressesOf(const WCHAR* name) {
    std::vector<TStringEx> addresses;
    if (!name || !*name) return addresses;
    TLocalHostInfo localHost;  // holds the sockets' start-up for the look-up too
    const auto add = [&](const BYTE* bytes) {
        WCHAR text[16];
        addresses.emplace_back(TLocalHostInfo::FormatAddress(text, bytes, 4));
    };
    const int size = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(size > 0 ? size : 1), '\0');
    (void)WideCharToMultiByte(CP_ACP, 0, name, -1, ansi.data(), size, nullptr, nullptr);  // sized above
    if (const hostent* found = winsock::gethostbyname(ansi.c_str())) {
        for (char** entry = found->h_addr_list; found->h_length == 4 && entry && *entry; ++entry)
            add(reinterpret_cast<const BYTE*>(*entry));
    }
    if (localHost.Refresh() && crt::_wcsicmp(TextOf(localHost.GetHostName()), name) == 0) {
        for (DWORD i = 0; i < localHost.GetCount(); ++i) add(localHost.GetEntry(i)->address);
    }
    return addresses;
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
    // The thread's id may serve another thread next.
    if (const std::thread::id thread = m_threadId.load(); thread != std::thread::id())
        inet_calls::ResumeCallsOf(thread);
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
    // A try under way would hold the thread, and a host that stops, until the directory's bounds.
    if (const std::thread::id thread = m_threadId.load(); thread != std::thread::id())
        inet_calls::AbandonCallsOf(thread);
    // The client goes on its own thread, after any try under way.
    PostToThread(MakeMemberFnMessage(this, &CDirectoryConnectionTester::DropClient), u"clean-up");
    return S_OK;
}

void CDirectoryConnectionTester::ThreadLoop() {
    m_threadId = std::this_thread::get_id();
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
    // Tries given up by an earlier StopTest may run again; one stopped since is not started (IsTesting).
    inet_calls::ResumeCallsOf(std::this_thread::get_id());
    m_systemId = std::move(systemId);
    if (!m_configMgr) {
        Debug_Print(u"CDirectoryConnectionTester: no configuration manager to report to; nothing is tried\n");
        return;
    }
    // The entries carry addresses, while SystemID is usually a host name: an entry that spells it is
    // taken first, then one that carries one of its addresses.
    DWORD type = 0;
    TStringEx host = m_systemId;
    bool found = SUCCEEDED(m_configMgr->GetConnectionType(com::Bstr(TextOf(m_systemId)).get(), &type));
    if (!found) {
        for (const TStringEx& address : AddressesOf(m_systemId)) {
            found = SUCCEEDED(m_configMgr->GetConnectionType(com::Bstr(TextOf(address)).get(), &type));
            if (!found) continue;
            host = address;
            break;
        }
    }
    if (!found) {
        type = 0;
        TStringEx line;
        TStringEx::Format(line,
                          u"CDirectoryConnectionTester : no priority list entry has the address %s; "
                          u"connecting over DCOM\r\n",
                          TextOf(m_systemId));
        LogToHost(line);
    }
    TDirectoryAddress where = DirectoryAddressOf(found ? host : m_systemId, type);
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
