// CNORVVexaReplicator: the second creatable COM class. It keeps one connection to the primary directory open
// through a directory connection client, keeps the local configuration store in step with that directory
// entity by entity (replicator_sync.cpp), re-tests the connection every 10 s, and, when the host marked it
// primary (in_bPrimary 1), runs a watchdog that declares the system soft broken on the configuration
// manager when the directory stays unreachable for 1.5 host periods.
//
// Lifecycle: the host creates it, calls Initialize once, KeepAlive at will, and Shutdown once before its
// last Release (REQUIRED: from the host's apartment, where the replicator was made). The replicator is shut
// down before the configuration manager. A host that lets go without Shutdown gets the shut-down from its
// last Release, on the thread that releases: the replicator's own thread holds no reference that could be
// the last (what it hands to the manager is a proxy into the host's apartment). Shutdown, and a release
// without it, return only once the thread has ended; a quit message that arrives meanwhile is kept and
// posted again afterwards.
//
// Threads: every COM method and every directory event only copies its arguments and posts them to the
// replicator's thread "CNORVVexaReplicator::Run" (a window-pumping active object with a queue of 500; a
// post from another thread to a full queue is dropped, with a trace line, and the method still answers
// S_OK). A shut-down (and the host told of a close for the budget, below) goes before anything else the
// thread has waiting, so a burst never holds it back. The directory's events reach the sink on the
// replicator's own thread, which dispatches the connection's callbacks: what that thread hands itself is
// kept in a list of its own, never refused, and run in order before the thread takes its next window
// message. That list is part of the connection's budget (appconn/interfaces/callback_budget.h): an event
// keeps its call's charge while it waits there, so a store too slow to follow (or a host that answers
// slowly while the thread serves the connection in between) fills the budget, and the connection is then
// closed rather than let the list grow; the host is told once per such close. Everything else
// runs on that thread: its hidden window and its window timers (0: connect, one-shot 5000 ms;
// 1: connection check, 10000 ms; 2: watchdog; 3: the loss watch, below), every store and directory access,
// and the calls to the host and the configuration manager, which reach their own apartment through
// proxies. The thread's work is asserted to run there. Shutdown waits for the thread while dispatching the
// caller's messages, so the thread's last calls into the caller's apartment are served.
//
// The connection is told to the host through its outage log (connection_outage_log.h): failed connects
// with the address and the cause, a lost connection with its cause, the first of each kind at once, then at
// most one line a minute, and the return; a connection that keeps breaking soon after its connect is told
// the same way, and its return once it has held for a minute.
//
// Fetches never hold the thread up for long: after a fetch the directory did not answer (or answered with
// no entity), the others are remembered untried until a check at least a check period later, and each
// check queues the remembered fetches in turn while they succeed, for at most kFetchTurnMs, each an event of
// its own behind the changes that came before it, so a check is one bounded call (the liveness probe) and
// the changes of entities the store holds keep being applied whatever the directory does with a fetch. A
// fetch the directory answers with "not stored" ends (the entity is gone there), as does a remembered fetch
// of an entity the first bulk list leaves out. Failed fetches are told as failed connects are
// (fetch_failure_log.h). Shutdown gives up a fetch, a liveness check or a connect's hello and test in
// progress at once (appconn/inet/inet_call_link.h) and starts none after it, so the thread ends within
// moments.
//
// Long work runs in slices of at most kSliceMs (or kSliceItems items) that look at a stop between them: a
// list of the directory's, applied entity by entity and then, for the first, the local-only entities pushed;
// a removal list; the start-up purge, which loads every stored entity. The rest of the work goes before
// anything the thread was handed meanwhile, so events are still applied whole and in order, and a stop ends
// the thread within moments whatever the size of the store. Between slices (and between the events the
// thread handed itself), at least every kSliceMs, the window's timers that are due run as on an idle thread,
// so a loss is seen, told at the next check and followed by the reconnect whatever the size of the work.
// What remains of a list is still applied; a first list whose connection was lost and another made before
// its local-only entities went leaves them to that connection's list.
//
// How long a lost connection held is measured to its loss, not to the check that finds it: while
// connected, the thread looks every kLossWatchPeriodMs whether the connection still reports itself
// connected (no call is sent).
//
// Decisions: a host that cannot give the directory's period (a failed lookup, or 0) gets a watchdog on the
// default period of 20000 ms (30000 ms), and a primary IP that no priority-list entry carries is reached over
// DCOM at that address; both are logged to the host. A failed fetch saves nothing. What a backup could not
// apply (a failed fetch, a save or a removal the store refused) is remembered by GUID and tried again at each
// connection check that succeeds and after each connect, in order with the later changes of that entity
// (failover/pending_work.h). A local store that cannot be written is told to the host once, with the file
// and the cause, and again once nothing is left to try again (failover/store_write_report.h); the rest keeps
// running. A change whose stamp equals the local copy's is the directory's later state and is taken; in a
// bulk list equal stamps keep the local copy. Bytes handed to ResyncConfigurationList that are not a
// priority list are dropped with a trace line.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Os/pump_active_object.h"
#include "appconn/flow/callback_budget.h"
#include "core/guid.h"
#include "core/guid_list.h"
#include "core/string_ex.h"
#include "failover/apartment_hand_over.h"
#include "failover/config_mgr_interfaces.h"
#include "failover/connection_outage_log.h"
#include "failover/directory_connection_client.h"
#include "failover/directory_event_sink.h"
#include "failover/fetch_failure_log.h"
#include "failover/host_interfaces.h"
#include "failover/pending_work.h"
#include "failover/replicator_interfaces.h"
#include "failover/server_module.h"
#include "failover/store_write_report.h"
#include "persistence/entity_config_serializer.h"
#include "platform/com/com_object.h"
#include "platform/com/ref.h"
#include "platform/user/window.h"

class TEntity;
class TEntityList;

class CNORVVexaReplicator : public com::Object<IReplicator, IVexaReplicator>, private TDirectoryEventSink {
public:
    // Binds the serializer to the local machine's registry store; no thread runs yet.
    CNORVVexaReplicator();
    CNORVVexaReplicator(const CNORVVexaReplicator&) = delete;
    CNORVVexaReplicator& operator=(const CNORVVexaReplicator&) = delete;

    // IReplicator. Initialize answers E_UNEXPECTED when called a second time and E_FAIL, starting nothing,
    // when the thread cannot be started.
    HRESULT STDMETHODCALLTYPE Initialize(IUnknown* in_pGod, LONG in_bPrimary, BSTR in_bstrPrimaryIP,
                                         BSTR in_bstrSoftBrokenIP) override;
    HRESULT STDMETHODCALLTYPE Shutdown() override;
    HRESULT STDMETHODCALLTYPE KeepAlive() override;
    // IVexaReplicator
    HRESULT STDMETHODCALLTYPE ResyncConfigurationList(CHAR* in_pList, DWORD in_dwSize) override;

    // Timer ids of the hidden window and their periods.
    static constexpr UINT_PTR kConnectTimer = 0;
    static constexpr UINT_PTR kCheckTimer = 1;
    static constexpr UINT_PTR kWatchdogTimer = 2;
    static constexpr UINT_PTR kLossWatchTimer = 3;
    static constexpr UINT kConnectPeriodMs = 5000;
    static constexpr UINT kCheckPeriodMs = 10000;
    static constexpr UINT kLossWatchPeriodMs = 250;
    // How long a check goes on fetching while the fetches succeed.
    static constexpr uint64_t kFetchTurnMs = 1000;
    // One slice of long work (work_slice.h).
    static constexpr uint64_t kSliceMs = 50;
    static constexpr size_t kSliceItems = 256;
    // A list of at least this many entities (a first sync's bulk list) leaves its memory to the system.
    static constexpr uint32_t kLargeListEntities = 1000;
    // The period assumed when the host cannot give one.
    static constexpr DWORD kDefaultApplicationPeriodMs = 20000;

private:
    // The replicator's thread: a window-pumping active object that, once its loop has ended, runs the
    // shut-down on the thread if the posted one never ran (a full queue dropped it, or the host released
    // without Shutdown). Messages the thread hands itself (HandToSelf, on that thread only) run in order
    // before its next window message; those left when the loop ends are deleted unrun. The rest of a long
    // piece of work (HandToSelfFirst) goes before them. While they wait, runDue runs between two of them
    // at least every kSliceMs: what is due meanwhile (the window's timers) is not held back by them.
    class TReplicatorThread final : public TPumpActiveObject {
    public:
        TReplicatorThread(std::function<void()> atEnd, std::function<void()> runDue)
            : m_atEnd(std::move(atEnd)), m_runDue(std::move(runDue)) {}
        ~TReplicatorThread() override;

        // The message keeps the charge of the call delivered now (TCallbackCharge::Carried) while it waits.
        void HandToSelf(std::unique_ptr<TActiveObjectMessage> message);
        // At the head of its own list, with no charge: the work in progress goes on next.
        void HandToSelfFirst(std::unique_ptr<TActiveObjectMessage> message);
        // From another thread, time-out 0: the message runs before the work waiting on the thread (its own
        // list, window messages), behind what was posted before it; false when the queue refused it.
        [[nodiscard]] bool PostFirst(std::unique_ptr<TActiveObjectMessage> message);
        // From now on whatever other threads post goes first (a shut-down, then the stop's rendezvous).
        void PutQueueFirst() { m_queueFirst = true; }

    protected:
        void ThreadLoop() override;

    private:
        struct TOwnWork {
            std::unique_ptr<TActiveObjectMessage> message;
            std::shared_ptr<TCallbackCharge> charge;
        };

        void RunFirst(std::shared_ptr<TActiveObjectMessage> message);

        std::function<void()> m_atEnd;
        std::function<void()> m_runDue;
        uint64_t m_runDueAtMs = 0;            // tick clock
        std::deque<TOwnWork> m_handedToSelf;  // the thread's own
        std::atomic<int> m_postedFirst{0};    // PostFirst's messages not yet run
        std::atomic<bool> m_queueFirst{false};
    };

    ~CNORVVexaReplicator() override;

    // TDirectoryEventSink: any thread; each copies and posts.
    void EntityConfigChanged(const GUID& entity, const TEntity* configuration) override;
    void EntitiesAdded(const TEntityList& entities) override;
    void EntitiesRemoved(const TGuidList& entities) override;

    // From another thread: posts with time-out 0, a refused message being dropped with a trace line naming
    // what. On the replicator's thread: handed to itself, never refused.
    void PostToThread(std::unique_ptr<TActiveObjectMessage> message, const WCHAR* what);

    // Stops the thread and waits for its end, serving the calling thread's messages (not on the thread).
    void StopThread();
    // From the stopping thread: no fetch or liveness check is started any more, and the one in progress ends.
    void StopCalls();

    // On the replicator's thread (replicator.cpp).
    void OnInitialize(std::shared_ptr<TApartmentHandOver> host, std::shared_ptr<TApartmentHandOver> self);
    void OnShutdown();
    void OnKeepAlive() {}
    // The connection's budget closed it (posted by the budget's listener): the host is told.
    void OnCallbacksOverflowed();
    void ListenForOverflow(bool listen);
    void OnTimer(UINT_PTR id);
    void Connect();
    void CheckConnection();
    void WatchForLoss();
    // Between the messages of long work: each window timer that is due, once.
    void RunDueTimers();
    void Watchdog();
    bool CreateHiddenWindow();
    void StartTimer(UINT_PTR id, UINT periodMs);
    void StopTimer(UINT_PTR id);
    // 1.5 times the host's period for "VexarionDirectory", truncated, in ms.
    UINT WatchdogPeriodMs();
    void ChooseDirectoryAddress();
    void LogToHost(const WCHAR* text);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Entity synchronisation, on the replicator's thread (replicator_sync.cpp).
    void OnEntityConfigChanged(TGuid guid, std::shared_ptr<TEntity> entity);
    // `connection`: the connect whose connection delivered the list (m_connects then).
    void OnEntitiesAdded(std::shared_ptr<TEntityList> entities, uint32_t connection);
    // A list of the directory's in progress (replicator_sync.cpp); each slice hands the next to the thread.
    struct TListPass;
    void OnListSlice(std::shared_ptr<TListPass> pass);
    void ApplyListed(TListPass& pass, const TEntity& entity);
    void EndList(const TListPass& pass, bool pushedAll);
    // Once a large list has been let go of: what it took is given back to the system.
    void OnLargeListApplied();
    void OnEntitiesRemoved(TGuidList guids);
    void OnRemovalSlice(std::shared_ptr<const TGuidList> guids, uint32_t next);
    void OnResyncConfigurationList(std::vector<BYTE> bytes);
    // The handlers' shared steps. `listed`: a copy from a bulk list, not a change.
    void TakeDirectoryCopy(const TEntity& entity, bool listed);
    enum class TLocalCopy { kNone, kUnreadable, kHeld };
    // The local copy as the store holds it once the remembered work is done.
    TLocalCopy LocalCopy(const GUID& guid, std::unique_ptr<TEntity>& local);
    void ReconcileStored(TEntity& local, const TEntity& entity, bool listed);
    // False when the entity is remembered to be fetched again (not tried while fetches wait, or failed);
    // true when it was fetched, or the directory holds no such entity.
    bool FetchAndSave(uint32_t entityType, const GUID& guid);
    void TellFetchFailed(const GUID& guid, TFetchFailureLog::Cause cause);
    // The first bulk list names every entity the directory holds: a remembered fetch of any other ends.
    void ForgetFetchesNotListed(const TEntityList& entities);
    // False when the connection was lost; true when the entity went, or the directory refused it alone, or
    // it is no longer stored.
    bool PushLocalOnly(const TGuid& guid);
    // Every stored entity that must not replicate is handed on as a removal; then the first connect.
    void PurgeUnreplicated();
    void OnPurgeSlice(std::shared_ptr<const std::vector<TGuid>> stored, size_t next,
                      std::shared_ptr<TGuidList> unreplicated);
    void AskManagerToResync();
    // Saves to, or removes from, the local store; a failure is told as m_storeReport decides (`what` names
    // the entity) and, when the store itself failed, remembered; success ends what was remembered.
    bool SaveLocally(const TEntity& entity, const WCHAR* what);
    bool RemoveLocally(const GUID& guid);
    // The store's copy of an entity removed at the directory goes before a new one is stored; false (the
    // entity remembered) when the store refused.
    bool DropReplacedCopy(const TEntity& entity, const WCHAR* what);
    // The remembered work tried again, at a connection check and after a connect: the writes at once, the
    // fetches as a turn of events of their own (one fetch each) that ends at turnEndMs.
    void RetryPending();
    void QueueFetchTurn(uint64_t turnEndMs);
    void OnFetchTurn(uint64_t turnEndMs);
    bool SaveRemembered(const TPendingWork::TItem& work);
    // Tells the host what has ended: a run of failed fetches once no fetch waits, and the store's falling
    // behind once nothing is left to try.
    void ReportWhenNothingLeft();
    bool IsBackup() const { return m_bPrimary == 0; }
    bool OnOwnThread() const { return m_thread.IsOwnThread(); }

    HWND m_window = nullptr;
    TReplicatorThread m_thread;
    com::Ref<IHostServices> m_host;
    LONG m_bPrimary = 0;
    TStringEx m_primaryIp;
    TStringEx m_directoryAddress;
    com::Ref<IVexaConfigurationMgr> m_configMgr;
    DWORD m_connectionKind = kDirectoryOverDcom;
    std::unique_ptr<TDirectoryConnectionClient> m_client;
    TConnectionOutageLog m_outageLog{kConnectPeriodMs};
    LONG m_firstBulkPending = 1;
    TEntityConfigSerializer m_serializer;
    TStoreWriteReport m_storeReport;
    TPendingWork m_pending;
    TFetchFailureLog m_fetchLog;
    uint64_t m_fetchesWaitUntilMs = 0;    // fetches are not tried before (tick clock)
    TGuid m_lastFetched;                  // the remembered fetch tried last
    bool m_fetchQueued = false;           // a fetch of the turn waits in the queue
    bool m_listing = false;               // a list of the directory's is being applied, in slices
    uint64_t m_lossSeenMs = 0;            // when the connection was first seen lost; 0 while not
    std::atomic<uint32_t> m_connects{0};  // connects tried so far
    std::atomic<bool> m_stopping{false};
    std::atomic<std::thread::id> m_threadId{};  // the replicator's thread, once it runs
    std::atomic<bool> m_initialized{false};     // set by the first Initialize
    bool m_shutDown = false;                    // OnShutdown has run (replicator's thread)
    TModuleLock m_moduleLock;
};

namespace replicator_testing {

// Test seam: while a wrapper is set, each replicator made takes the local store it opened through it, for
// its whole life (a test makes that store slow, failover/slow_config_database.h). The wrapper gets the
// store (never null) and returns the one to use. Process-wide, read once by the constructor; null (the
// default) leaves the store as opened. Any thread; set by tests only (the module exports nothing of it).
using StoreWrapper = std::unique_ptr<TConfigDatabase> (*)(std::unique_ptr<TConfigDatabase> database);
void SetStoreWrapper(StoreWrapper wrapper);

// How many large lists have been applied and their memory given back, by every replicator of the process.
uint64_t LargeListsReleased();

}  // namespace replicator_testing
