/*
 * Runs the fail-over configuration manager on the thread that calls Initialize. Initialize creates
 * a hidden window for a recheck timer, reads the settings, loads the stored priority list, and
 * finds this system in it by name to derive the primary flag and the priority. While the system is
 * missing from the list, a one-shot 3-second timer reloads the store and notifies the host once
 * the system appears. The host can replace the list with bytes (UnstreamPriorityList) or take a
 * newer stored one (ResyncConfigurationList). Every interface method refuses calls from other
 * threads, and arrays handed out are detached to the caller.
 */
#include "failover/config_mgr.h"

#include "Os/debug.h"
#include "core/entity_factory.h"
#include "failover/config_mgr_settings.h"
#include "failover/priority_list_bytes.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"
#include "platform/com/owned_bstr.h"
#include "platform/com/task_memory_array.h"
#include "platform/registry/hive_problem.h"
#include "platform/user/window_timer.h"

namespace {

// Registered once in CreateHiddenWindow, and used to create each manager's window.
constexpr const WCHAR* kWindowClass = u"CNORVVexaConfigMgrWindow";
// Logged by SetSoftBroken(1) just before the tester starts.
constexpr const WCHAR* kTesterStartingLog = u"Starting Directory Connection tester\r\n";
constexpr const GUID& kPriorityListGuid = TConfigMgrSettings::kPriorityListGuid;

// Timer id 0 on the manager's window, re-armed every 3000 ms while the system is out of the list.
constexpr UINT_PTR kRecheckTimer = 0;
constexpr UINT kRecheckPeriodMs = 3000;

// Maps null to an empty string, so comparisons and SysAllocString get valid text; a null name then
// matches a null systemId.
const WCHAR* TextOf(const WCHAR* text) {
    return text ? text : u"";
}

// A static empty list lets the loops run unchanged when no list entity exists.
const TPriorityEntryList& EntriesOf(const TPriorityListEntity* list) {
    static const TPriorityEntryList kNone;
    return list ? list->GetPriorityList() : kNone;
}

// The per-record cleanup handed to TaskMemArray; SysFreeString accepts null, so partly filled
// records are fine.
void FreeRecord(NORVPriority& record) {
    SysFreeString(record.bstrName);
    SysFreeString(record.bstrIP);
}

void FreeRecord(Appstruct& record) {
    SysFreeString(record.bstrAppName);
}

// Fills one host record; false when a string cannot be allocated.
bool FillRecord(NORVPriority& record, const TPriorityEntry& entry) {
    // Both strings are attempted even if the first fails, and the cleanup frees whichever exists.
    // The priority keeps only its low byte: 0x102 becomes 0x02.
    record.bstrName = SysAllocString(TextOf(entry.Name));
    record.bstrIP = SysAllocString(TextOf(entry.IP));
    record.dwPort = entry.Port;
    record.nPriority = static_cast<CHAR>(entry.Priority & 0xFF);
    return record.bstrName && record.bstrIP;
}

}  // namespace

CNORVVexaConfigMgr::CNORVVexaConfigMgr() {
    const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
    // The database is attached at construction, before Initialize, so every load and save goes
    // through this one serializer.
    serializer.SetDatabase(CreateConfigDatabase(&location));
}

CNORVVexaConfigMgr::~CNORVVexaConfigMgr() {
    // A host that never called Shutdown must not leave a window that would call into a deleted object.
    // Released on another thread, the window is closed by its own thread when that thread next pumps.
    if (window) {
        // Cleared first, so WindowProc finds no owner and any message still arriving, including
        // the posted WM_CLOSE, goes to DefWindowProc.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (OnOwnerThread())
            DestroyWindow(window);
        else
            PostMessageW(window, WM_CLOSE, 0, 0);
    }
    DeleteTester();
}

HRESULT CNORVVexaConfigMgr::Initialize(IUnknown* pNotify) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    ownerThread.Bind();
    // Must come before ReloadPriorityList, because the timer functions do nothing without a
    // window.
    CreateHiddenWindow();

    const TConfigMgrSettings settings;
    settings.MarkApplicationActive();
    systemId = settings.ReadSystemId();
    // Cleared first, so a second Initialize starts from an empty application set.
    applications.Clear();
    applications.Parse(settings.ReadSyncApp());
    replicatorGuid = settings.ReadReplicatorGuid();

    // If the factory yields no list, ReloadPriorityList returns at once and the getters see an
    // empty list through EntriesOf.
    priorityList = AsPriorityList(TEntityFactory::CreateEntity(kClassPriorityListEntity, kPriorityListGuid));
    // The first role decision is made before the host's interfaces are held, so it never notifies: the
    // host asks the getters once Initialize has returned.
    ReloadPriorityList();

    // Reset first, so a null pNotify or a failed query leaves no interface held.
    hostNotify.Reset();
    hostServices.Reset();
    if (pNotify) {
        // A host object without one of the interfaces simply gets no calls through it.
        (void)com::Query(pNotify, hostNotify.Put());
        (void)com::Query(pNotify, hostServices.Put());
    }
    // A load failure recorded during ReloadPriorityList, before hostServices was held, is logged
    // here.
    FlushLoadFailureLog();
    // Only created; the tester starts its test when SetSoftBroken(1) calls StartTester.
    CreateTester();
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::Shutdown() {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    DeleteTester();
    applications.Clear();
    if (window && IsWindow(window)) DestroyWindow(window);
    // With the window gone, the timer functions become no-ops.
    window = nullptr;
    return S_OK;
}

bool CNORVVexaConfigMgr::ReloadPriorityList() {
    if (!priorityList) return true;
    std::unique_ptr<TPriorityListEntity> stored;
    switch (LoadStoredList(stored)) {
        case StoredList::kLoaded:
            priorityList = std::move(stored);
            break;
        // A missing list leaves no entries: the system is then out of the list.
        case StoredList::kAbsent:
            priorityList->ClearPriorityList();
            break;
        // A list read in part could make a backup believe it is the primary: the one held stays.
        case StoredList::kFailed:
            break;
    }
    // Only starts the timer; a system found in the list leaves any running timer to stop itself on
    // its next tick.
    if (!FindSystemInList()) StartRecheckTimer();
    return true;
}

CNORVVexaConfigMgr::StoredList CNORVVexaConfigMgr::LoadStoredList(
    std::unique_ptr<TPriorityListEntity>& list) {
    // A fresh entity each time, so a failed load never disturbs the list already held.
    list = AsPriorityList(TEntityFactory::CreateEntity(kClassPriorityListEntity, kPriorityListGuid));
    if (!list) return StoredList::kFailed;
    // Cleared before the load, so LastHiveProblem reports only a problem from this load.
    registry::ClearHiveProblem();
    if (serializer.Load(*list)) {
        loadFailure.Empty();
        return StoredList::kLoaded;
    }
    // A list that was never saved does not load either; only the store can tell that from one it could
    // not read.
    const TEntityPresence presence = serializer.FindEntity(kPriorityListGuid);
    if (presence == TEntityPresence::kAbsent) {
        loadFailure.Empty();
        return StoredList::kAbsent;
    }
    // With a hive path P and cause C, the line reads "The stored priority list could not be read
    // (P: C); the list held is kept" followed by CRLF.
    const registry::HiveProblem problem = registry::LastHiveProblem();
    TStringEx reason(u"The stored priority list could not be read");
    if (!problem.path.empty()) {
        reason += u" (";
        reason += text::Utf8ToUtf16(problem.path + ": " + problem.cause).c_str();
        reason += u")";
    } else if (presence == TEntityPresence::kStored) {
        reason += u" (its entries could not be listed)";
    }
    reason += u"; the list held is kept\r\n";
    LogLoadFailure(reason);
    return StoredList::kFailed;
}

void CNORVVexaConfigMgr::LogLoadFailure(const TStringEx& reason) {
    // The same reason twice in a row is not logged again, so a failure that persists across
    // 3-second rechecks logs once. A success or absent result empties loadFailure, so a later
    // failure logs again.
    if (loadFailure.GetLength() && crt::wcscmp(loadFailure, reason) == 0) return;
    loadFailure = reason;
    loadFailureLogged = false;
    FlushLoadFailureLog();
}

void CNORVVexaConfigMgr::FlushLoadFailureLog() {
    // Stays pending until hostServices is held; Initialize flushes it.
    if (loadFailureLogged || !hostServices) return;
    BSTR line = SysAllocString(loadFailure);
    hostServices->LogMessage(line);
    SysFreeString(line);
    loadFailureLogged = true;
}

bool CNORVVexaConfigMgr::FindSystemInList() {
    // isPrimary and ownPriority keep their last values when the system is not found.
    listVersion = priorityList ? priorityList->GetListVersion() : 0;
    isSystemInList = 0;
    for (const TPriorityEntry& entry : EntriesOf(priorityList.get())) {
        // Names match case-insensitively and the first match wins: priority 0 gives isPrimary 1,
        // and priority 2 gives isPrimary 0 with ownPriority 2.
        if (crt::_wcsicmp(TextOf(entry.Name), TextOf(systemId)) != 0) continue;
        isPrimary = entry.Priority == 0 ? 1 : 0;
        ownPriority = static_cast<CHAR>(entry.Priority & 0xFF);
        isSystemInList = 1;
        return true;
    }
    return false;
}

LRESULT CALLBACK CNORVVexaConfigMgr::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // lpCreateParams carries the this pointer passed to CreateWindowExW; messages before
        // WM_CREATE still find user data 0 and go to DefWindowProc.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CNORVVexaConfigMgr*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    return self->ProcessWindowMessage(window, message, wParam, lParam);
}

LRESULT CNORVVexaConfigMgr::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) return OnTimer();
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CNORVVexaConfigMgr::OnTimer() {
    // One-shot: it re-arms itself only while the system is still out of the list.
    StopRecheckTimer();
    // A system already in the list (for example after UnstreamPriorityList) ends the rechecks
    // without a notification.
    if (isSystemInList == 1 || !priorityList) return 0;
    std::unique_ptr<TPriorityListEntity> stored;
    // Unlike ReloadPriorityList, an absent or unreadable store keeps the current list here.
    if (LoadStoredList(stored) == StoredList::kLoaded) priorityList = std::move(stored);
    if (FindSystemInList()) {
        if (hostNotify) hostNotify->OnPriorityListChanged();
    } else {
        StartRecheckTimer();
    }
    return 0;
}

bool CNORVVexaConfigMgr::CreateHiddenWindow() {
    if (window) return true;
    // Registered once per process; the class outlives every manager, as the module stays loaded.
    static const ATOM registered = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = &CNORVVexaConfigMgr::WindowProc;
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassW(&windowClass);
    }();
    (void)registered;
    // A zero-size popup that is never shown; it exists only to receive WM_TIMER on the owner
    // thread.
    window = CreateWindowExW(0, kWindowClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, this);
    return window != nullptr;
}

void CNORVVexaConfigMgr::UpdateRecheckTimer() {
    // SetTimer with the same id replaces the running timer, so starting twice leaves one timer.
    if (isSystemInList)
        StopRecheckTimer();
    else
        StartRecheckTimer();
}

void CNORVVexaConfigMgr::StartRecheckTimer() {
    if (!window) return;
    ASSERT(OnOwnerThread());
    SetTimer(window, kRecheckTimer, kRecheckPeriodMs, nullptr);
}

void CNORVVexaConfigMgr::StopRecheckTimer() {
    if (!window) return;
    ASSERT(OnOwnerThread());
    KillTimer(window, kRecheckTimer);
}

bool CNORVVexaConfigMgr::OnOwnerThread() const {
    return ownerThread.CalledOnOwner();
}

bool CNORVVexaConfigMgr::CalledFromOtherThread() const {
    return ownerThread.CalledOffOwner();
}

// The directory connection tester's hooks. CreateTester makes it (its thread starts, no test runs);
// StartTester hands it the host's IHostNotify (its Initialize) and then SystemID (its StartTest);
// StopTester calls its StopTest; DeleteTester stops it, deletes it and forgets it.
void CNORVVexaConfigMgr::CreateTester() {
    // Idempotent: a second call keeps the existing tester.
    if (!tester) tester = std::make_unique<CDirectoryConnectionTester>();
}

void CNORVVexaConfigMgr::StartTester() {
    if (!tester) return;
    (void)tester->Initialize(hostNotify.get());  // always S_OK
    (void)tester->StartTest(com::Bstr(systemId).get());
}

void CNORVVexaConfigMgr::StopTester() {
    if (tester) (void)tester->StopTest();
}

void CNORVVexaConfigMgr::DeleteTester() {
    if (!tester) return;
    (void)tester->StopTest();
    tester.reset();
}

HRESULT CNORVVexaConfigMgr::GetListenPort(DWORD* out_pdwListenPort) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_pdwListenPort) return E_POINTER;
    *out_pdwListenPort = TConfigMgrSettings().ReadListenPort();
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::GetPriorityList(NORVPriority** out_pPriority, DWORD* out_pdwNumEntry) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_pPriority || !out_pdwNumEntry) return E_POINTER;
    const TPriorityEntryList& entries = EntriesOf(priorityList.get());
    *out_pdwNumEntry = 0;
    // An empty list returns S_OK with a count of 0 and leaves the output pointer untouched.
    if (entries.empty()) return S_OK;

    com::TaskMemArray<NORVPriority> records(&FreeRecord);
    if (!records.Allocate(entries.size())) return E_OUTOFMEMORY;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!FillRecord(records[i], entries[i])) return E_OUTOFMEMORY;
    *out_pPriority = records.Detach();
    *out_pdwNumEntry = static_cast<DWORD>(entries.size());
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::GetSystemID(BSTR* out_pbstrSystemID) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_pbstrSystemID) return E_POINTER;
    *out_pbstrSystemID = SysAllocString(TextOf(systemId));
    return *out_pbstrSystemID ? S_OK : E_OUTOFMEMORY;
}

HRESULT CNORVVexaConfigMgr::GetReplicatorGuidList(GUID** out_pReplicator, DWORD* out_pdwNumEntry) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_pReplicator || !out_pdwNumEntry) return E_POINTER;
    *out_pdwNumEntry = 0;
    com::TaskMemArray<GUID> guids;
    if (!guids.Allocate(1)) return E_OUTOFMEMORY;
    // Exactly one GUID, the one read at Initialize, whatever its value.
    guids[0] = replicatorGuid;
    *out_pReplicator = guids.Detach();
    *out_pdwNumEntry = 1;
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::GetAppInstanceName(Appstruct** out_pbstrAppName, DWORD* out_pdwNumEntry) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_pbstrAppName || !out_pdwNumEntry) return E_POINTER;
    *out_pdwNumEntry = 0;
    const size_t count = applications.GetCount();
    com::TaskMemArray<Appstruct> records(&FreeRecord);
    if (!records.Allocate(count)) return E_OUTOFMEMORY;
    for (size_t i = 0; i < count; ++i) {
        const com::Bstr& name = applications[i].name;
        // Length-based, so the copy keeps the name's full length.
        records[i].bstrAppName = SysAllocStringLen(name.get(), name.Length());
        records[i].bStop = applications[i].stop;
        if (!records[i].bstrAppName) return E_OUTOFMEMORY;
    }
    *out_pbstrAppName = records.Detach();
    *out_pdwNumEntry = static_cast<DWORD>(count);
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::GetPriorityListVersion(DATE* out_pdateVersion) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_pdateVersion) return E_POINTER;
    *out_pdateVersion = listVersion;
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::StreamPriorityList(CHAR** out_ppList, DWORD* out_pdwSize) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_ppList || !out_pdwSize) return E_POINTER;
    if (!priorityList) return E_UNEXPECTED;
    BYTE* bytes = nullptr;
    // On success the bytes belong to the caller.
    if (!WritePriorityListBytes(*priorityList, &bytes, out_pdwSize)) return E_OUTOFMEMORY;
    *out_ppList = reinterpret_cast<CHAR*>(bytes);
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::UnstreamPriorityList(CHAR* in_pList, DWORD in_dwSize) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    // Bytes that are not a priority list change nothing: every other method needs the current one.
    std::unique_ptr<TPriorityListEntity> list =
        ReadPriorityListBytes(reinterpret_cast<const BYTE*>(in_pList), in_dwSize);
    if (!list) return E_INVALIDARG;

    // Adopted whatever its version: the host decides which list holds.
    priorityList = std::move(list);
    // The host supplied this list, so no OnPriorityListChanged is sent; only the role state and
    // the timer follow it.
    FindSystemInList();
    UpdateRecheckTimer();
    // With a replicator set, the raw bytes are passed to it instead of being saved to the store
    // here.
    if (replicator)
        replicator->ResyncConfigurationList(in_pList, in_dwSize);
    else
        (void)serializer.SaveAllFields(*priorityList);  // the adopted list holds in memory either way
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::IsPrimary(LONG* out_pPrimary) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_pPrimary) return E_POINTER;
    *out_pPrimary = isPrimary;
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::GetSystemPriority(CHAR* out_cPriority) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_cPriority) return E_POINTER;
    *out_cPriority = ownPriority;
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::IsSoftBroken(LONG* out_bSoftBroken) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_bSoftBroken) return E_POINTER;
    *out_bSoftBroken = isSoftBroken;
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::GetSystemIP(BSTR in_bstrSystemID, BSTR* out_pbstrSystemIP) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_pbstrSystemIP) return E_POINTER;
    // Names match case-insensitively and the first match answers; a missing name gives E_FAIL with
    // the output untouched.
    for (const TPriorityEntry& entry : EntriesOf(priorityList.get())) {
        if (crt::_wcsicmp(TextOf(entry.Name), TextOf(in_bstrSystemID)) != 0) continue;
        BSTR ip = SysAllocString(TextOf(entry.IP));
        if (!ip) return E_OUTOFMEMORY;
        *out_pbstrSystemIP = ip;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CNORVVexaConfigMgr::IsSystemInList(LONG* out_bPresent) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_bPresent) return E_POINTER;
    *out_bPresent = isSystemInList;
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::SetReplicator(IUnknown* pReplicator) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    com::Ref<IVexaReplicator> next;
    // An object that is not a replicator leaves none set, as a null one does.
    if (pReplicator) (void)com::Query(pReplicator, next.Put());
    replicator = std::move(next);
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::ResyncConfigurationList() {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    std::unique_ptr<TPriorityListEntity> stored;
    if (!priorityList) return S_OK;
    // A list that cannot be read whole is not taken, whatever version it shows.
    if (LoadStoredList(stored) != StoredList::kLoaded) return S_OK;
    // Only a strictly newer list is taken; an equal, older or unordered (NaN) version changes nothing.
    if (!(stored->GetListVersion() > listVersion)) return S_OK;

    // Copied into the held entity rather than swapping the pointer, unlike UnstreamPriorityList;
    // listVersion is refreshed by the next call.
    priorityList->CopyFrom(*stored, false);
    FindSystemInList();
    UpdateRecheckTimer();
    if (hostNotify) hostNotify->OnPriorityListChanged();
    return S_OK;
}

HRESULT CNORVVexaConfigMgr::GetConnectionType(BSTR in_bstrSystemIP, DWORD* out_pdwConnectionType) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    if (!out_pdwConnectionType) return E_POINTER;
    for (const TPriorityEntry& entry : EntriesOf(priorityList.get())) {
        // Matched by IP, not by name, in the same case-insensitive way.
        if (crt::_wcsicmp(TextOf(entry.IP), TextOf(in_bstrSystemIP)) != 0) continue;
        *out_pdwConnectionType = entry.ConnectionType;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CNORVVexaConfigMgr::SetSoftBroken(LONG in_bStatus) {
    if (CalledFromOtherThread()) return RPC_E_WRONG_THREAD;
    // Every call logs, starts or stops, and notifies, whether or not the state changes.
    isSoftBroken = in_bStatus;
    // Any value other than 1 stops the tester, yet isSoftBroken stores the value as given:
    // SetSoftBroken(2) stops the tester, and IsSoftBroken then reports 2.
    if (in_bStatus == 1) {
        if (hostServices) hostServices->LogMessage(com::Bstr(kTesterStartingLog).get());
        StartTester();
    } else {
        StopTester();
    }
    if (hostNotify) hostNotify->OnSoftBrokenChanged(in_bStatus);
    return S_OK;
}
