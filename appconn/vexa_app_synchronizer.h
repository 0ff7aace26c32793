// TVexaAppSynchronizer: runs the directory's callbacks on the application's thread.
//
// The directory's calls arrive on threads the application does not own (the network stub's thread, a COM
// thread). The synchronizer implements the six callback interfaces: each callback copies its arguments
// into a request (synchronizer_requests.h), posts it to a hidden window of the thread that called Start,
// and returns at once; when that thread pumps its messages, the request calls the same operation on the
// application's sink, read at that moment. GetSupportedInterface and GetCapabilities are answered at once,
// on the caller's thread.
//
// Contract:
// - Start(sinks): REQUIRES the thread that will pump the requests (the connecting thread); the sinks are
//   not owned and must outlive Stop. True when running. Refused (false, asserted) while running on another
//   thread.
// - A posted callback answers true when its request was accepted; false when the synchronizer is stopped
//   (or stopping). A refused request is deleted with its copies. The archiver callbacks answer a result of
//   code 0 in every case, as peers expect; a refused one carries HRESULT S_FALSE (1) in it, accepted ones
//   S_OK.
//   SetEntityConfig answers false, posting nothing, for an entity whose class the factory cannot build.
// - Flow: accepted requests wait in the synchronizer's own queue, never refused nor held back for their
//   number (the connection's budget bounds them, callback_budget.h: each keeps the charge carried where it
//   was made and carries it again while it runs); at most one window message at a time asks the window's
//   thread for a turn, and each turn runs one request, so the thread's other messages and timers get in
//   between and its message queue is never filled with requests. Should the window system refuse a turn
//   (the thread's message queue full), the requests wait for the next callback's turn or for the stop.
// - Requests run on the window's thread one at a time, in posting order, only while that thread dispatches
//   messages. A sink's answer is dropped; a missing sink only drops the request's copies.
// - Stop: REQUIRES the thread that called Start (asserted; elsewhere refused with false, nothing changes).
//   New posts are refused from its first moment; every request still waiting runs there, in order (with
//   the sinks still set); the window is destroyed (the thread's messages are dispatched until the last turn
//   asked for has come, or a quit message, which is posted again), then the sinks are cleared. True.
// - The destructor stops a running synchronizer; REQUIRES the window's thread then.
// - Callbacks may come from any thread, several at once.
#pragma once

#include <atomic>
#include <memory>

#include "Os/turn_queue.h"
#include "Os/wnd_active_object.h"
#include "appconn/interfaces/application_callbacks.h"
#include "appconn/flow/callback_budget.h"
#include "appconn/synchronizer_requests.h"

class TVexaAppSynchronizer : private CWndActiveObjImp,
                             public TApplicationCallback,
                             public TConfigCallback,
                             public TDeviceCallback,
                             public TEventCallback,
                             public TArchiverCallback,
                             public TArchiverResultCallback {
public:
    TVexaAppSynchronizer() = default;
    ~TVexaAppSynchronizer() override;

    bool Start(const TApplicationSinks* sinks);
    bool Stop();

    using CWndActiveObjImp::GetWindow;
    using CWndActiveObjImp::IsRunning;
    // Requests accepted and not yet run.
    LONG GetPendingCount() const;
    // The budget of the connection's calls on their way to the sinks (its transport charges them).
    const std::shared_ptr<TCallbackBudget>& GetBudget() const { return m_budget; }
    // The sinks in force now; all null while stopped.
    TApplicationSinks GetSinks() const;
    // This synchronizer as the six callback interfaces, in the record's order.
    TApplicationSinks AsSinks();

    bool SendCommand(const TAppCommand& command) override;
    bool SendStatus(const TResultBase& status) override;
    uint8_t GetSupportedInterface() override;
    TCapabilities GetCapabilities() override;
    bool DoAction(const TEventDescriptor& event, const TEventActionRecord& action) override;

    bool InvalidateConfig(TGuid entity, const TFieldMask& fields) override;
    bool UpdateEntitiesConfig(const TEntityList& entities) override;
    bool AddEntity(const TEntityList& entities) override;
    bool RemoveEntity(const TGuidList& entities) override;

    bool SetEntityConfig(const TEntity& entity) override;
    bool StartDevice(TGuid device, const TConnectionInfo& connection) override;
    bool StopDevice(TGuid device) override;

    bool OnRcvEvent(const TEventActionRecord& event) override;

    TResult NotifyGuid(const GUID& guid) override;
    TResult QueryEvent(const GUID& guid, const TEventQuery& query) override;
    TResult QueryMotion(const GUID& guid, const TMotionQuery& query) override;
    TResult QuerySequence(const GUID& guid, const TSequenceQuery& query) override;
    TResult OpenSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence, uint32_t flag,
                         const TConnectionInfo& connection) override;
    TResult StreamCommand(const GUID& first, const GUID& second, const TStreamCommand& command) override;
    TResult ExportSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence, uint32_t first,
                           uint32_t second, const TConnectionInfo& connection) override;
    TResult QueryMotion2(const GUID& guid, const TMotionQuery& query) override;

    bool QueryEventResult(const GUID& first, const GUID& second, const TEventActionRecordList& events,
                          uint32_t value) override;
    bool QuerySequenceResult(const GUID& first, const GUID& second, const TVideoSequenceList& sequences,
                             uint32_t value) override;
    bool SequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                           const TResultBase* outcome) override;
    bool ExportSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                              const TResultBase* outcome, const TConnectionInfo& connection) override;
    bool ExportSequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                 const TResultBase* outcome) override;
    bool OpenSequenceResult(const GUID& first, const GUID& second, uint32_t value, const TResultBase* outcome,
                            const TConnectionInfo& connection) override;

private:
    struct TQueuedRequest {
        std::unique_ptr<TActiveObjectMessage> request;
        std::shared_ptr<TCallbackCharge> charge;
    };

    // The window-bound object's own Start and Stop stay inside: the synchronizer starts with its sinks.
    using CWndActiveObjImp::Start;
    using CWndActiveObjImp::Stop;

    // Queues; a refused request is deleted here.
    bool PostRequest(std::unique_ptr<TActiveObjectMessage> request);
    // Asks the window's thread for a turn without waiting; whether its queue took it.
    bool AskTurn();
    // The window's thread: one turn of the queue.
    void RunNext();
    static void Run(TQueuedRequest& queued);
    bool IsStartThread() const;
    void StoreSinks(const TApplicationSinks& sinks);

    // The window-thread operations, one per callback.
    void DoSendCommand(TCommandCopy command);
    void DoSendStatus(TResultCopy status);
    void DoDoAction(TEventDescriptor event, TEventActionRecord action);
    void DoInvalidateConfig(TGuid entity, TFieldMask fields);
    void DoUpdateEntitiesConfig(TEntityList entities);
    void DoAddEntity(TEntityList entities);
    void DoRemoveEntity(TGuidList entities);
    void DoSetEntityConfig(TEntityCopy entity);
    void DoStartDevice(TGuid device, TConnectionInfo connection);
    void DoStopDevice(TGuid device);
    void DoOnRcvEvent(TEventActionRecord event);
    void DoNotifyGuid(GUID guid);
    void DoQueryEvent(GUID guid, TEventQuery query);
    void DoQueryMotion(GUID guid, TMotionQuery query);
    void DoQuerySequence(GUID guid, TSequenceQuery query);
    void DoOpenSequence(GUID guid, uint32_t value, TVideoSequence sequence, uint32_t flag,
                        TConnectionInfo connection);
    void DoStreamCommand(GUID first, GUID second, TStreamCommand command);
    void DoExportSequence(GUID guid, uint32_t value, TVideoSequence sequence, uint32_t first, uint32_t second,
                          TConnectionInfo connection);
    void DoQueryMotion2(GUID guid, TMotionQuery query);
    void DoQueryEventResult(GUID first, GUID second, TEventActionRecordList events, uint32_t value);
    void DoQuerySequenceResult(GUID first, GUID second, TVideoSequenceList sequences, uint32_t value);
    void DoSequenceCompleted(GUID first, GUID second, uint32_t value, TResultCopy outcome);
    void DoExportSequenceResult(GUID first, GUID second, uint32_t value, TResultCopy outcome,
                                TConnectionInfo connection);
    void DoExportSequenceCompleted(GUID first, GUID second, uint32_t value, TResultCopy outcome);
    void DoOpenSequenceResult(GUID first, GUID second, uint32_t value, TResultCopy outcome,
                              TConnectionInfo connection);

    // Read on any thread (the answers given at once) while Stop clears them: each pointer is atomic.
    std::atomic<TApplicationCallback*> applicationSink{nullptr};
    std::atomic<TConfigCallback*> configSink{nullptr};
    std::atomic<TDeviceCallback*> deviceSink{nullptr};
    std::atomic<TArchiverCallback*> archiverSink{nullptr};
    std::atomic<TArchiverResultCallback*> archiverResultSink{nullptr};
    std::atomic<TEventCallback*> eventSink{nullptr};

    // The thread that called Start (0 before).
    std::atomic<DWORD> startThread{0};
    const std::shared_ptr<TCallbackBudget> m_budget = std::make_shared<TCallbackBudget>();
    // Taking requests while started and not stopping.
    TTurnQueue<TQueuedRequest> m_requests{[this] { return AskTurn(); }};
};
