#include "failover/replicator.h"

#include <atomic>
#include <optional>
#include <utility>

#include "Os/allocator.h"
#include "Os/debug.h"
#include "Os/member_fn_message.h"
#include "appconn/inet/inet_call_link.h"
#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/local_host_info.h"
#include "entities/applications/application_entity.h"
#include "failover/config_mgr_settings.h"
#include "failover/replicator_title.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/com/owned_bstr.h"
#include "platform/kernel/clock.h"
#include "platform/user/message.h"
#include "platform/user/window_timer.h"

namespace {

constexpr const WCHAR* kWindowClass = u"CNORVVexaReplicatorWindow";
constexpr const WCHAR* kThreadName = u"CNORVVexaReplicator::Run";
constexpr const WCHAR* kDirectoryApplication = u"VexarionDirectory";
// The application type under which the replicator presents itself to the directory.
constexpr uint8_t kReplicatorApplicationType = 13;
// The longest period a window timer takes.
constexpr uint64_t kMaxTimerPeriodMs = 0x7FFFFFFF;

const WCHAR* TextOf(const WCHAR* text) {
    return text ? text : u"";
}

std::atomic<uint64_t> g_largeListsReleased{0};

std::atomic<replicator_testing::StoreWrapper> g_storeWrapper{nullptr};

}  // namespace

namespace replicator_testing {

void SetStoreWrapper(StoreWrapper wrapper) {
    g_storeWrapper = wrapper;
}

uint64_t LargeListsReleased() {
    return g_largeListsReleased.load();
}

}  // namespace replicator_testing

CNORVVexaReplicator::TReplicatorThread::~TReplicatorThread() {
    // The end-of-loop step uses m_atEnd: the thread ends before it goes. The owner has normally stopped
    // the thread already, dispatching its messages meanwhile; this is the last resort.
    (void)StopAndJoin(false, INFINITE, false);
}

void CNORVVexaReplicator::TReplicatorThread::HandToSelf(std::unique_ptr<TActiveObjectMessage> message) {
    ASSERT(IsOwnThread());
    if (!message) return;
    m_handedToSelf.push_back({std::move(message), TCallbackCharge::Carried()});
}

void CNORVVexaReplicator::TReplicatorThread::HandToSelfFirst(std::unique_ptr<TActiveObjectMessage> message) {
    ASSERT(IsOwnThread());
    if (message) m_handedToSelf.push_front({std::move(message), nullptr});
}

bool CNORVVexaReplicator::TReplicatorThread::PostFirst(std::unique_ptr<TActiveObjectMessage> message) {
    ++m_postedFirst;
    std::shared_ptr<TActiveObjectMessage> first(std::move(message));
    if (Post(MakeMemberFnMessage(this, &TReplicatorThread::RunFirst, first), 0)) return true;
    --m_postedFirst;
    return false;
}

void CNORVVexaReplicator::TReplicatorThread::RunFirst(std::shared_ptr<TActiveObjectMessage> message) {
    --m_postedFirst;
    message->Execute();
}

void CNORVVexaReplicator::TReplicatorThread::ThreadLoop() {
    while (KeepRunning()) {
        // A shut-down and what must be told at once are never held back behind the directory's events.
        if ((m_queueFirst.load() || m_postedFirst.load() > 0) && RunOneMessage(0)) continue;
        if (m_handedToSelf.empty()) {
            RunOneTurn();
            continue;
        }
        if (const uint64_t now = GetTickCount64(); now >= m_runDueAtMs) {
            m_runDueAtMs = now + kSliceMs;
            m_runDue();
            continue;  // a stop, or what must be told at once, may have come meanwhile
        }
        // Taken off the list first: the message may hand the thread more. It no longer waits: its share of
        // the budget goes (the call's charge is given back once none of its events waits).
        std::unique_ptr<TActiveObjectMessage> message = std::move(m_handedToSelf.front().message);
        m_handedToSelf.pop_front();
        message->Execute();
    }
    m_atEnd();
    m_handedToSelf.clear();
}

CNORVVexaReplicator::CNORVVexaReplicator()
    : m_thread(
          [this] {
              if (!m_shutDown) OnShutdown();
              // The thread's id may serve another thread next.
              inet_calls::ResumeCallsOf(std::this_thread::get_id());
          },
          [this] { RunDueTimers(); }) {
    const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
    std::unique_ptr<TConfigDatabase> database = CreateConfigDatabase(&location);
    if (const replicator_testing::StoreWrapper wrap = g_storeWrapper.load(); wrap && database)
        database = wrap(std::move(database));
    m_serializer.SetDatabase(std::move(database));
}

CNORVVexaReplicator::~CNORVVexaReplicator() {
    // The thread works on every member: it ends, running its shut-down, before they go. (A host that let go
    // without Shutdown gets the shut-down here, on its own thread: the replicator's thread never holds the
    // last reference, see OnInitialize.)
    StopThread();
}

HRESULT CNORVVexaReplicator::Initialize(IUnknown* in_pGod, LONG in_bPrimary, BSTR in_bstrPrimaryIP, BSTR) {
    if (m_initialized.exchange(true)) return E_UNEXPECTED;
    m_firstBulkPending = 1;
    com::Ref<IHostServices> host;
    // A host object without IHostServices simply gets no calls.
    if (in_pGod) (void)com::Query(in_pGod, host.Put());
    // The host's interface belongs to this thread's apartment; the replicator's thread takes its own. So
    // does the replicator's own identity, which the thread hands to the manager: its references then live
    // in this apartment, and whoever lets go of them last does so here, never on the replicator's thread.
    std::shared_ptr<TApartmentHandOver> handOver = TApartmentHandOver::Make(host.get(), IID_IHostServices);
    std::shared_ptr<TApartmentHandOver> self =
        TApartmentHandOver::Make(static_cast<IReplicator*>(this), IID_IUnknown);
    m_bPrimary = in_bPrimary;
    m_primaryIp = TStringEx(TextOf(in_bstrPrimaryIP), SysStringLen(in_bstrPrimaryIP));
    if (!m_thread.Start(kThreadName)) {
        m_initialized = false;
        return E_FAIL;
    }
    PostToThread(
        MakeMemberFnMessage(this, &CNORVVexaReplicator::OnInitialize, std::move(handOver), std::move(self)),
        u"initialisation");
    return S_OK;
}

HRESULT CNORVVexaReplicator::Shutdown() {
    if (!m_initialized) return S_OK;
    StopCalls();
    // Should the queue refuse the shut-down, the thread runs it when its loop ends.
    m_thread.PutQueueFirst();
    PostToThread(MakeMemberFnMessage(this, &CNORVVexaReplicator::OnShutdown), u"shut-down");
    StopThread();
    return S_OK;
}

void CNORVVexaReplicator::StopThread() {
    // Waits without limit while dispatching this thread's messages: the shut-down calls into its apartment.
    // A quit message cuts such a wait short; it is held back until the thread has ended, then posted again
    // for the caller's own loop.
    std::optional<WPARAM> quit;
    StopCalls();
    m_thread.PutQueueFirst();
    while (!m_thread.Stop(false, INFINITE)) {
        if (OnOwnThread()) break;  // it cannot wait for itself; its loop ends after this turn
        MSG msg;
        if (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) quit = msg.wParam;
    }
    if (const std::thread::id thread = m_threadId.load(); thread != std::thread::id() && !OnOwnThread())
        inet_calls::ResumeCallsOf(thread);
    if (quit) PostQuitMessage(static_cast<int>(*quit));
}

void CNORVVexaReplicator::StopCalls() {
    m_stopping = true;
    // A fetch or liveness check in progress would hold the thread until its bound.
    if (const std::thread::id thread = m_threadId.load(); thread != std::thread::id())
        inet_calls::AbandonCallsOf(thread);
}

HRESULT CNORVVexaReplicator::KeepAlive() {
    // Answers once the thread could be held between two messages; a thread that is gone holds nothing.
    (void)m_thread.Send(MakeMemberFnMessage(this, &CNORVVexaReplicator::OnKeepAlive));
    return S_OK;
}

HRESULT CNORVVexaReplicator::ResyncConfigurationList(CHAR* in_pList, DWORD in_dwSize) {
    std::vector<BYTE> bytes;
    if (in_pList && in_dwSize) bytes.assign(in_pList, in_pList + in_dwSize);
    PostToThread(MakeMemberFnMessage(this, &CNORVVexaReplicator::OnResyncConfigurationList, std::move(bytes)),
                 u"priority list");
    return S_OK;
}

void CNORVVexaReplicator::EntityConfigChanged(const GUID& entity, const TEntity* configuration) {
    if (!configuration) return;
    std::shared_ptr<TEntity> copy(TEntityFactory::CloneEntity(*configuration));
    if (!copy) {
        Debug_Print(u"CNORVVexaReplicator: an entity of class %u cannot be copied; its change is dropped\n",
                    configuration->GetClassId());
        return;
    }
    PostToThread(MakeMemberFnMessage(this, &CNORVVexaReplicator::OnEntityConfigChanged, TGuid(entity),
                                     std::move(copy)),
                 u"entity change");
}

void CNORVVexaReplicator::EntitiesAdded(const TEntityList& entities) {
    PostToThread(MakeMemberFnMessage(this, &CNORVVexaReplicator::OnEntitiesAdded,
                                     std::make_shared<TEntityList>(entities), m_connects.load()),
                 u"entity list");
}

void CNORVVexaReplicator::EntitiesRemoved(const TGuidList& entities) {
    PostToThread(MakeMemberFnMessage(this, &CNORVVexaReplicator::OnEntitiesRemoved, entities), u"removal");
}

void CNORVVexaReplicator::PostToThread(std::unique_ptr<TActiveObjectMessage> message, const WCHAR* what) {
    // The thread drains its queue only between messages: a post to itself with time-out 0 would cut every
    // burst at the queue's size.
    if (OnOwnThread()) {
        m_thread.HandToSelf(std::move(message));
        return;
    }
    if (!m_thread.Post(std::move(message), 0))
        Debug_Print(u"CNORVVexaReplicator: the queue is full; a %s is dropped\n", what);
}

void CNORVVexaReplicator::OnInitialize(std::shared_ptr<TApartmentHandOver> host,
                                       std::shared_ptr<TApartmentHandOver> self) {
    ASSERT(OnOwnThread());
    m_threadId = std::this_thread::get_id();
    if (m_stopping) inet_calls::AbandonCallsOf(m_threadId.load());  // a shut-down came first
    CreateHiddenWindow();
    // Taken at once, used or not, so that no reference of the host's apartment waits in this message while
    // it runs.
    com::Ref<IUnknown> identity = self ? self->Take<IUnknown>() : com::Ref<IUnknown>();
    if (host) m_host = host->Take<IHostServices>();
    if (m_host) {
        com::Ref<IUnknown> manager;
        if (SUCCEEDED(m_host->GetConfigurationMgr(manager.Put())) && manager)
            (void)manager.Query(m_configMgr);
    }
    if (m_configMgr && identity) {
        // From here the manager and the replicator hold each other until the shut-down. The identity is the
        // one carried from the host's apartment: this thread gives back no reference of its own.
        (void)m_configMgr->SetReplicator(identity.get());
    }
    identity.Reset();
    ChooseDirectoryAddress();

    const TStringEx title = LoadReplicatorTitle();
    TLocalHostInfo localHost;
    (void)localHost.Refresh();  // without a host name the application is named by its title alone
    TGuid guid;
    (void)guid.NewGuid();  // the null GUID still names an application the directory can register
    TApplicationEntity application(*guid.GetGuid(), kReplicatorApplicationType);
    TStringEx name;
    TStringEx::Format(name, u"%s - %s", TextOf(localHost.GetHostName()), TextOf(title));
    application.SetName(name);
    m_client = CreateDirectoryConnectionClient(application, ServerModule().Instance(), this);
    ListenForOverflow(true);

    if (m_bPrimary == 1) StartTimer(kWatchdogTimer, WatchdogPeriodMs());
    PurgeUnreplicated();  // then the first connect
}

void CNORVVexaReplicator::OnLargeListApplied() {
    New_ReleaseFreePages();
    ++g_largeListsReleased;
}

void CNORVVexaReplicator::OnShutdown() {
    ASSERT(OnOwnThread());
    m_shutDown = true;
    StopTimer(kConnectTimer);
    StopTimer(kCheckTimer);
    StopTimer(kLossWatchTimer);
    if (m_client) {
        ListenForOverflow(false);
        (void)m_client->Disconnect();  // always true
        m_client.reset();
    }
    if (m_configMgr) (void)m_configMgr->SetReplicator(nullptr);
    m_configMgr.Reset();
    m_host.Reset();
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);  // ends the watchdog too
        m_window = nullptr;
    }
}

void CNORVVexaReplicator::ListenForOverflow(bool listen) {
    const std::shared_ptr<TCallbackBudget> budget = m_client ? m_client->GetCallbackBudget() : nullptr;
    if (!budget) return;
    if (!listen) {
        budget->SetOverflowListener(nullptr);  // returns once a run in progress has ended
        return;
    }
    // On the connection's reader: only posts.
    budget->SetOverflowListener([this] {
        if (!m_thread.PostFirst(MakeMemberFnMessage(this, &CNORVVexaReplicator::OnCallbacksOverflowed)))
            Debug_Print(u"CNORVVexaReplicator: the queue is full; an overflow notice is dropped\n");
    });
}

void CNORVVexaReplicator::OnCallbacksOverflowed() {
    ASSERT(OnOwnThread());
    const std::shared_ptr<TCallbackBudget> budget = m_client ? m_client->GetCallbackBudget() : nullptr;
    if (!budget) return;
    TStringEx line;
    TStringEx::Format(line,
                      u"Replicator: the directory's changes waiting for the local store passed %u MiB; the "
                      u"connection was closed, what had come is still applied, and the next full list brings "
                      u"the store in step\r\n",
                      static_cast<unsigned>(budget->Limit() >> 20));
    LogToHost(line);
}

void CNORVVexaReplicator::OnTimer(UINT_PTR id) {
    ASSERT(OnOwnThread());
    if (id == kConnectTimer)
        Connect();
    else if (id == kCheckTimer)
        CheckConnection();
    else if (id == kWatchdogTimer)
        Watchdog();
    else if (id == kLossWatchTimer)
        WatchForLoss();
}

void CNORVVexaReplicator::Connect() {
    // One-shot: armed again after each failure.
    StopTimer(kConnectTimer);
    if (!m_client) return;
    // Before: the directory's first list may arrive while the connect is still being made.
    ++m_connects;
    const TResult result = m_client->ConnectToDirectory(m_directoryAddress, m_connectionKind);
    if (m_stopping) return;  // a connect cut short by the shut-down is no outage
    if (result.GetCode() != 0) {
        if (auto line = m_outageLog.Failed(m_directoryAddress, result, GetTickCount64())) LogToHost(*line);
        StartTimer(kConnectTimer, kConnectPeriodMs);
        return;
    }
    for (const TStringEx& line : m_outageLog.Connected(m_directoryAddress, GetTickCount64())) LogToHost(line);
    StartTimer(kCheckTimer, kCheckPeriodMs);
    StopTimer(kWatchdogTimer);
    m_lossSeenMs = 0;
    StartTimer(kLossWatchTimer, kLossWatchPeriodMs);
    RetryPending();
}

void CNORVVexaReplicator::CheckConnection() {
    if (!m_client) {
        StopTimer(kCheckTimer);
        return;
    }
    if (m_client->TestConnection()) {
        if (auto line = m_outageLog.Held(m_directoryAddress, GetTickCount64())) LogToHost(*line);
        RetryPending();
        return;
    }
    if (m_stopping) return;  // a probe given up by the shut-down found no loss
    StopTimer(kCheckTimer);
    StopTimer(kLossWatchTimer);
    const TResult cause = m_client->GetLossCause();
    const uint64_t now = GetTickCount64();
    if (auto line = m_outageLog.Lost(m_directoryAddress, cause, now, m_lossSeenMs ? m_lossSeenMs : now))
        LogToHost(*line);
    if (m_bPrimary == 1) StartTimer(kWatchdogTimer, WatchdogPeriodMs());
    StartTimer(kConnectTimer, kConnectPeriodMs);
}

void CNORVVexaReplicator::WatchForLoss() {
    const uint64_t now = GetTickCount64();  // a loss the answer shows came no later
    if (!m_client || m_client->IsLinkUp()) return;
    // Told by the next check; until then the time it was first seen is kept.
    StopTimer(kLossWatchTimer);
    m_lossSeenMs = now;
}

void CNORVVexaReplicator::RunDueTimers() {
    // One turn of each timer at most: a handler that takes long (a connect, a check's probe) does not keep
    // the work waiting while the loss watch comes due again.
    constexpr int kTimers = 4;
    MSG msg;
    for (int turn = 0; turn < kTimers && m_window; ++turn) {
        if (!PeekMessageW(&msg, m_window, WM_TIMER, WM_TIMER, PM_REMOVE)) return;
        DispatchMessageW(&msg);
    }
}

void CNORVVexaReplicator::Watchdog() {
    // Fires once: after it, reconnecting is left to the tester and the host.
    StopTimer(kWatchdogTimer);
    StopTimer(kConnectTimer);
    StopTimer(kCheckTimer);
    StopTimer(kLossWatchTimer);
    if ((m_client && m_client->TestConnection()) || m_stopping) return;
    if (m_configMgr) (void)m_configMgr->SetSoftBroken(1);  // the manager logs, starts the tester, notifies
}

UINT CNORVVexaReplicator::WatchdogPeriodMs() {
    DWORD period = 0;
    HRESULT hr = E_POINTER;
    if (m_host) hr = m_host->GetApplicationPeriod(com::Bstr(kDirectoryApplication).get(), &period);
    if (FAILED(hr) || period == 0) {
        period = kDefaultApplicationPeriodMs;
        TStringEx line;
        TStringEx::Format(line, u"Replicator: the host gives no period for %s; the watchdog uses %u ms\r\n",
                          kDirectoryApplication, period * 3 / 2);
        LogToHost(line);
    }
    const uint64_t ms = uint64_t{period} * 3 / 2;  // 1.5 times, truncated
    return static_cast<UINT>(ms > kMaxTimerPeriodMs ? kMaxTimerPeriodMs : ms);
}

void CNORVVexaReplicator::ChooseDirectoryAddress() {
    DWORD type = 0;
    HRESULT hr = E_POINTER;
    if (m_configMgr) hr = m_configMgr->GetConnectionType(com::Bstr(TextOf(m_primaryIp)).get(), &type);
    if (FAILED(hr)) {
        // Without an entry there is no port to use; DCOM needs none.
        type = 0;
        TStringEx line;
        TStringEx::Format(line,
                          u"Replicator: no priority list entry has the address %s; connecting over DCOM\r\n",
                          TextOf(m_primaryIp));
        LogToHost(line);
    }
    TDirectoryAddress where = DirectoryAddressOf(m_primaryIp, type);
    m_connectionKind = where.kind;
    m_directoryAddress = std::move(where.address);
}

void CNORVVexaReplicator::LogToHost(const WCHAR* text) {
    if (m_host) (void)m_host->LogMessage(com::Bstr(text).get());
}

LRESULT CALLBACK CNORVVexaReplicator::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CNORVVexaReplicator*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_TIMER) {
        self->OnTimer(static_cast<UINT_PTR>(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool CNORVVexaReplicator::CreateHiddenWindow() {
    if (m_window) return true;
    // Registered once per process; the class outlives every replicator, as the module stays loaded.
    static const ATOM registered = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = &CNORVVexaReplicator::WindowProc;
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassW(&windowClass);
    }();
    (void)registered;
    m_window = CreateWindowExW(0, kWindowClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, this);
    return m_window != nullptr;
}

void CNORVVexaReplicator::StartTimer(UINT_PTR id, UINT periodMs) {
    if (m_window) SetTimer(m_window, id, periodMs, nullptr);
}

void CNORVVexaReplicator::StopTimer(UINT_PTR id) {
    if (m_window) KillTimer(m_window, id);
}
