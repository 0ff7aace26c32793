/*
 * Carries callbacks from any thread over to the thread that started the synchronizer and calls the
 * stored sinks there. Each callback copies its arguments into a member-function request and hands
 * it to PostRequest, which queues it with the calling thread's carried charge. Each window turn
 * runs one queued request through RunNext and Run; the request's operation reads its sink only
 * then and calls it. Start stores the sinks and creates the window, and Stop drains what is queued
 * on the start thread and then clears the sinks. Archiver callbacks answer through ArchiverAnswer
 * at once, never with the sink's result.
 */
#include "appconn/vexa_app_synchronizer.h"

#include "Os/debug.h"
#include "Os/member_fn_message.h"
#include "Os/posix/thread.h"
#include "appconn/records/app_command.h"
#include "appconn/records/app_command_factory.h"
#include "core/entity_factory.h"
#include "core/result_factory.h"

namespace {

// Wraps the factory's clone in a shared copy whose deleter hands it back to TResultFactory instead
// of deleting it, so it is released with the last request that holds it. When the clone is null,
// the Do operations below call no sink.
TResultCopy CloneOutcome(const TResultBase* outcome) {
    return TResultCopy(TResultFactory::CloneResult(outcome), [](const TResultBase* result) {
        // ReleaseResult takes a non-const pointer while the shared copy holds a const one.
        TResultBase* owned = const_cast<TResultBase*>(result);
        (void)TResultFactory::ReleaseResult(owned);  // always true
    });
}

// What an archiver callback answers: code 0 whatever became of the request, since peers take any other
// code for an application that serves no archive; S_FALSE in it tells a local caller the request was
// refused.
TResult ArchiverAnswer(bool accepted) {
    TResult answer(0, GUID_NULL);
    // Accepted means only that PostRequest queued the request; the sink has not run yet, and what
    // it answers is dropped.
    answer.SetHResult(accepted ? S_OK : S_FALSE);
    return answer;
}

}  // namespace

// Stops only while a window exists; Stop refuses off the start thread, so a running synchronizer
// must be destroyed on that thread.
TVexaAppSynchronizer::~TVexaAppSynchronizer() {
    if (GetWindow()) Stop();
}

// True only on the thread whose Start last succeeded; read atomically because Start stores the id.
bool TVexaAppSynchronizer::IsStartThread() const {
    return startThread.load() == TThread_GetCurrentId();
}

// Six separate atomic stores: while this runs, a request on the window thread may load some new
// sinks and some old ones.
void TVexaAppSynchronizer::StoreSinks(const TApplicationSinks& sinks) {
    applicationSink = sinks.application;
    configSink = sinks.config;
    deviceSink = sinks.device;
    archiverSink = sinks.archiver;
    archiverResultSink = sinks.archiverResult;
    eventSink = sinks.event;
}

// Each sink is loaded on its own; the set is not read in one step.
TApplicationSinks TVexaAppSynchronizer::GetSinks() const {
    return {applicationSink.load(), configSink.load(),         deviceSink.load(),
            archiverSink.load(),    archiverResultSink.load(), eventSink.load()};
}

// Every role is this object, so a transport given these forwards all six callback kinds here to be
// queued.
TApplicationSinks TVexaAppSynchronizer::AsSinks() {
    return {this, this, this, this, this, this};
}

// Refuses only when running and called off the start thread; on the start thread a running
// synchronizer goes on to store sinks and create again.
bool TVexaAppSynchronizer::Start(const TApplicationSinks* sinks) {
    const bool elsewhere = IsRunning() && !IsStartThread();
    ASSERT(!elsewhere);
    if (elsewhere) return false;
    // Sinks are stored before the window exists, so the first request to run already finds them; a
    // null argument stores none.
    StoreSinks(sinks ? *sinks : TApplicationSinks{});
    if (!CWndActiveObjImp::Create(u"TVexaAppSynchronizer")) {
        // A failed create takes the sinks back, leaving the state of a synchronizer never started.
        StoreSinks({});
        return false;
    }
    // Recorded only once the window exists; Stop, and so the destructor, work only from this
    // thread.
    startThread = TThread_GetCurrentId();
    m_requests.Open();  // a turn cut off by an earlier stop's quit is gone
    return true;
}

bool TVexaAppSynchronizer::Stop() {
    // With no window there is no thread serving requests, so Stop only clears the sinks; this also
    // covers a failed Start.
    if (!GetWindow()) {
        StoreSinks({});
        return true;
    }
    // The requests run on the thread that owns the window, and its messages are dispatched for the last
    // turn: from any other thread it would wait on a queue nobody serves.
    ASSERT(IsStartThread());
    if (!IsStartThread()) return false;
    // Closed first, then every request still queued runs here on this thread while the sinks are
    // still set.
    m_requests.Close();
    m_requests.Drain(&TVexaAppSynchronizer::Run);
    (void)CWndActiveObjImp::Stop(false, INFINITE);  // only a turn that finds nothing can be left
    // Cleared last, so the drained requests above still reached their sinks.
    StoreSinks({});
    return true;
}

// Requests queued but not yet run, narrowed to LONG.
LONG TVexaAppSynchronizer::GetPendingCount() const {
    return static_cast<LONG>(m_requests.Count());
}

bool TVexaAppSynchronizer::PostRequest(std::unique_ptr<TActiveObjectMessage> request) {
    // The charge of the call being delivered on this thread (the network stub's) stays with the request.
    TQueuedRequest queued{std::move(request), TCallbackCharge::Carried()};
    // Not running: false, and queued goes out of scope with the request, its argument copies and
    // the charge.
    if (!IsRunning()) return false;
    return m_requests.Push(queued);  // refused: the request goes with its copies, after the queue's lock
}

// Posts RunNext to the window's thread as one message; false when the window system refuses it.
bool TVexaAppSynchronizer::AskTurn() {
    // Should the window system refuse the turn (the thread's message queue full), the requests wait for the
    // next callback's turn, or for the stop.
    return CWndActiveObjImp::Post(MakeMemberFnMessage(this, &TVexaAppSynchronizer::RunNext), 0);
}

// The carry restores the request's charge on this thread for the request's run; the request is
// freed before the carry ends, so its copies are released while the charge is still carried.
void TVexaAppSynchronizer::Run(TQueuedRequest& queued) {
    const TCallbackCharge::TCarry carry(std::move(queued.charge));
    queued.request->Execute();
    queued.request.reset();
}

void TVexaAppSynchronizer::RunNext() {
    // One request a turn: the thread's other messages come in between.
    m_requests.RunTurn(&TVexaAppSynchronizer::Run);
}

// Callbacks: copy, post, return.

bool TVexaAppSynchronizer::SendCommand(const TAppCommand& command) {
    // CloneCommand may give null: unlike SetEntityConfig, the request is posted anyway and its
    // operation then calls no sink.
    const TCommandCopy copy(TAppCommandFactory::CloneCommand(command));
    return PostRequest(std::make_unique<TCommandRequest>(this, &TVexaAppSynchronizer::DoSendCommand, copy));
}

// The status goes through CloneOutcome, so the factory releases the clone with the last request.
bool TVexaAppSynchronizer::SendStatus(const TResultBase& status) {
    return PostRequest(
        std::make_unique<TStatusRequest>(this, &TVexaAppSynchronizer::DoSendStatus, CloneOutcome(&status)));
}

// Answered at once on the calling thread, not queued: the sink's value, or 0 with no application
// sink.
uint8_t TVexaAppSynchronizer::GetSupportedInterface() {
    TApplicationCallback* sink = applicationSink.load();
    return sink ? sink->GetSupportedInterface() : 0;
}

// Also immediate; without an application sink the answer is TCapabilities(false).
TCapabilities TVexaAppSynchronizer::GetCapabilities() {
    TApplicationCallback* sink = applicationSink.load();
    return sink ? sink->GetCapabilities() : TCapabilities(false);
}

// Goes to the application sink, like SendCommand and SendStatus; the bool says only whether it was
// queued.
bool TVexaAppSynchronizer::DoAction(const TEventDescriptor& event, const TEventActionRecord& action) {
    return PostRequest(
        std::make_unique<TActionRequest>(this, &TVexaAppSynchronizer::DoDoAction, event, action));
}

// InvalidateConfig, UpdateEntitiesConfig, AddEntity and RemoveEntity all go to the config sink.
bool TVexaAppSynchronizer::InvalidateConfig(TGuid entity, const TFieldMask& fields) {
    return PostRequest(std::make_unique<TInvalidateRequest>(this, &TVexaAppSynchronizer::DoInvalidateConfig,
                                                            entity, fields));
}

bool TVexaAppSynchronizer::UpdateEntitiesConfig(const TEntityList& entities) {
    return PostRequest(
        std::make_unique<TEntityListRequest>(this, &TVexaAppSynchronizer::DoUpdateEntitiesConfig, entities));
}

// Shares TEntityListRequest with UpdateEntitiesConfig; only the operation chosen differs.
bool TVexaAppSynchronizer::AddEntity(const TEntityList& entities) {
    return PostRequest(
        std::make_unique<TEntityListRequest>(this, &TVexaAppSynchronizer::DoAddEntity, entities));
}

bool TVexaAppSynchronizer::RemoveEntity(const TGuidList& entities) {
    return PostRequest(
        std::make_unique<TGuidListRequest>(this, &TVexaAppSynchronizer::DoRemoveEntity, entities));
}

// The only callback that refuses at once when its clone fails: false, and no request is made.
bool TVexaAppSynchronizer::SetEntityConfig(const TEntity& entity) {
    const TEntityCopy copy(TEntityFactory::CloneEntity(entity));
    if (!copy) return false;
    return PostRequest(
        std::make_unique<TEntityRequest>(this, &TVexaAppSynchronizer::DoSetEntityConfig, copy));
}

// StartDevice, StopDevice and SetEntityConfig go to the device sink.
bool TVexaAppSynchronizer::StartDevice(TGuid device, const TConnectionInfo& connection) {
    return PostRequest(std::make_unique<TStartDeviceRequest>(this, &TVexaAppSynchronizer::DoStartDevice,
                                                             device, connection));
}

bool TVexaAppSynchronizer::StopDevice(TGuid device) {
    return PostRequest(std::make_unique<TDeviceRequest>(this, &TVexaAppSynchronizer::DoStopDevice, device));
}

bool TVexaAppSynchronizer::OnRcvEvent(const TEventActionRecord& event) {
    return PostRequest(std::make_unique<TEventRequest>(this, &TVexaAppSynchronizer::DoOnRcvEvent, event));
}

// Archiver callbacks return ArchiverAnswer of the post: code 0 always, S_OK when queued, S_FALSE
// when refused.
TResult TVexaAppSynchronizer::NotifyGuid(const GUID& guid) {
    return ArchiverAnswer(
        PostRequest(std::make_unique<TGuidRequest>(this, &TVexaAppSynchronizer::DoNotifyGuid, guid)));
}

TResult TVexaAppSynchronizer::QueryEvent(const GUID& guid, const TEventQuery& query) {
    return ArchiverAnswer(PostRequest(
        std::make_unique<TEventQueryRequest>(this, &TVexaAppSynchronizer::DoQueryEvent, guid, query)));
}

TResult TVexaAppSynchronizer::QueryMotion(const GUID& guid, const TMotionQuery& query) {
    return ArchiverAnswer(PostRequest(
        std::make_unique<TMotionQueryRequest>(this, &TVexaAppSynchronizer::DoQueryMotion, guid, query)));
}

TResult TVexaAppSynchronizer::QuerySequence(const GUID& guid, const TSequenceQuery& query) {
    return ArchiverAnswer(PostRequest(
        std::make_unique<TSequenceQueryRequest>(this, &TVexaAppSynchronizer::DoQuerySequence, guid, query)));
}

TResult TVexaAppSynchronizer::OpenSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                           uint32_t flag, const TConnectionInfo& connection) {
    return ArchiverAnswer(PostRequest(std::make_unique<TOpenSequenceRequest>(
        this, &TVexaAppSynchronizer::DoOpenSequence, guid, value, sequence, flag, connection)));
}

TResult TVexaAppSynchronizer::StreamCommand(const GUID& first, const GUID& second,
                                            const TStreamCommand& command) {
    return ArchiverAnswer(PostRequest(std::make_unique<TStreamCommandRequest>(
        this, &TVexaAppSynchronizer::DoStreamCommand, first, second, command)));
}

TResult TVexaAppSynchronizer::ExportSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                             uint32_t first, uint32_t second,
                                             const TConnectionInfo& connection) {
    return ArchiverAnswer(PostRequest(std::make_unique<TExportSequenceRequest>(
        this, &TVexaAppSynchronizer::DoExportSequence, guid, value, sequence, first, second, connection)));
}

// Shares TMotionQueryRequest with QueryMotion; only DoQueryMotion2 as the operation differs.
TResult TVexaAppSynchronizer::QueryMotion2(const GUID& guid, const TMotionQuery& query) {
    return ArchiverAnswer(PostRequest(
        std::make_unique<TMotionQueryRequest>(this, &TVexaAppSynchronizer::DoQueryMotion2, guid, query)));
}

// The archiver-result callbacks answer with the bool of the post: true when queued.
bool TVexaAppSynchronizer::QueryEventResult(const GUID& first, const GUID& second,
                                            const TEventActionRecordList& events, uint32_t value) {
    return PostRequest(std::make_unique<TEventResultRequest>(this, &TVexaAppSynchronizer::DoQueryEventResult,
                                                             first, second, events, value));
}

bool TVexaAppSynchronizer::QuerySequenceResult(const GUID& first, const GUID& second,
                                               const TVideoSequenceList& sequences, uint32_t value) {
    return PostRequest(std::make_unique<TSequenceResultRequest>(
        this, &TVexaAppSynchronizer::DoQuerySequenceResult, first, second, sequences, value));
}

// The caller's outcome is cloned before the post, so the request keeps its own; a null clone
// reaches no sink.
bool TVexaAppSynchronizer::SequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                             const TResultBase* outcome) {
    return PostRequest(std::make_unique<TCompletedRequest>(this, &TVexaAppSynchronizer::DoSequenceCompleted,
                                                           first, second, value, CloneOutcome(outcome)));
}

bool TVexaAppSynchronizer::ExportSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                                const TResultBase* outcome,
                                                const TConnectionInfo& connection) {
    return PostRequest(std::make_unique<TSequenceResultConnectionRequest>(
        this, &TVexaAppSynchronizer::DoExportSequenceResult, first, second, value, CloneOutcome(outcome),
        connection));
}

// Same request type as SequenceCompleted; the operation is DoExportSequenceCompleted.
bool TVexaAppSynchronizer::ExportSequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                                   const TResultBase* outcome) {
    return PostRequest(std::make_unique<TCompletedRequest>(
        this, &TVexaAppSynchronizer::DoExportSequenceCompleted, first, second, value, CloneOutcome(outcome)));
}

// Same request type as ExportSequenceResult, with DoOpenSequenceResult as the operation.
bool TVexaAppSynchronizer::OpenSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                              const TResultBase* outcome, const TConnectionInfo& connection) {
    return PostRequest(std::make_unique<TSequenceResultConnectionRequest>(
        this, &TVexaAppSynchronizer::DoOpenSequenceResult, first, second, value, CloneOutcome(outcome),
        connection));
}

// The window-thread operations: the sink read now; its answer is the application's business and goes
// nowhere (the caller was answered when the request was posted).

void TVexaAppSynchronizer::DoSendCommand(TCommandCopy command) {
    // Each operation loads its sink when it runs, so the sink current at that time gets the call,
    // not the one set when it was posted; a null sink or null clone calls nothing.
    if (TApplicationCallback* sink = applicationSink.load(); sink && command)
        (void)sink->SendCommand(*command);
}

void TVexaAppSynchronizer::DoSendStatus(TResultCopy status) {
    if (TApplicationCallback* sink = applicationSink.load(); sink && status) (void)sink->SendStatus(*status);
}

void TVexaAppSynchronizer::DoDoAction(TEventDescriptor event, TEventActionRecord action) {
    if (TApplicationCallback* sink = applicationSink.load()) (void)sink->DoAction(event, action);
}

// Config operations read configSink; with none set the request ends without effect.
void TVexaAppSynchronizer::DoInvalidateConfig(TGuid entity, TFieldMask fields) {
    if (TConfigCallback* sink = configSink.load()) (void)sink->InvalidateConfig(entity, fields);
}

void TVexaAppSynchronizer::DoUpdateEntitiesConfig(TEntityList entities) {
    if (TConfigCallback* sink = configSink.load()) (void)sink->UpdateEntitiesConfig(entities);
}

void TVexaAppSynchronizer::DoAddEntity(TEntityList entities) {
    if (TConfigCallback* sink = configSink.load()) (void)sink->AddEntity(entities);
}

void TVexaAppSynchronizer::DoRemoveEntity(TGuidList entities) {
    if (TConfigCallback* sink = configSink.load()) (void)sink->RemoveEntity(entities);
}

// Dereferences the shared copy only after the null check; the entity stays owned by the request.
void TVexaAppSynchronizer::DoSetEntityConfig(TEntityCopy entity) {
    if (TDeviceCallback* sink = deviceSink.load(); sink && entity) (void)sink->SetEntityConfig(*entity);
}

void TVexaAppSynchronizer::DoStartDevice(TGuid device, TConnectionInfo connection) {
    if (TDeviceCallback* sink = deviceSink.load()) (void)sink->StartDevice(device, connection);
}

void TVexaAppSynchronizer::DoStopDevice(TGuid device) {
    if (TDeviceCallback* sink = deviceSink.load()) (void)sink->StopDevice(device);
}

void TVexaAppSynchronizer::DoOnRcvEvent(TEventActionRecord event) {
    if (TEventCallback* sink = eventSink.load()) (void)sink->OnRcvEvent(event);
}

// Archiver operations read archiverSink; the sink's TResult is dropped.
void TVexaAppSynchronizer::DoNotifyGuid(GUID guid) {
    if (TArchiverCallback* sink = archiverSink.load()) (void)sink->NotifyGuid(guid);
}

void TVexaAppSynchronizer::DoQueryEvent(GUID guid, TEventQuery query) {
    if (TArchiverCallback* sink = archiverSink.load()) (void)sink->QueryEvent(guid, query);
}

void TVexaAppSynchronizer::DoQueryMotion(GUID guid, TMotionQuery query) {
    if (TArchiverCallback* sink = archiverSink.load()) (void)sink->QueryMotion(guid, query);
}

void TVexaAppSynchronizer::DoQuerySequence(GUID guid, TSequenceQuery query) {
    if (TArchiverCallback* sink = archiverSink.load()) (void)sink->QuerySequence(guid, query);
}

void TVexaAppSynchronizer::DoOpenSequence(GUID guid, uint32_t value, TVideoSequence sequence, uint32_t flag,
                                          TConnectionInfo connection) {
    if (TArchiverCallback* sink = archiverSink.load())
        (void)sink->OpenSequence(guid, value, sequence, flag, connection);
}

void TVexaAppSynchronizer::DoStreamCommand(GUID first, GUID second, TStreamCommand command) {
    if (TArchiverCallback* sink = archiverSink.load()) (void)sink->StreamCommand(first, second, command);
}

void TVexaAppSynchronizer::DoExportSequence(GUID guid, uint32_t value, TVideoSequence sequence,
                                            uint32_t first, uint32_t second, TConnectionInfo connection) {
    if (TArchiverCallback* sink = archiverSink.load())
        (void)sink->ExportSequence(guid, value, sequence, first, second, connection);
}

void TVexaAppSynchronizer::DoQueryMotion2(GUID guid, TMotionQuery query) {
    if (TArchiverCallback* sink = archiverSink.load()) (void)sink->QueryMotion2(guid, query);
}

// Archiver-result operations read archiverResultSink.
void TVexaAppSynchronizer::DoQueryEventResult(GUID first, GUID second, TEventActionRecordList events,
                                              uint32_t value) {
    if (TArchiverResultCallback* sink = archiverResultSink.load())
        (void)sink->QueryEventResult(first, second, events, value);
}

void TVexaAppSynchronizer::DoQuerySequenceResult(GUID first, GUID second, TVideoSequenceList sequences,
                                                 uint32_t value) {
    if (TArchiverResultCallback* sink = archiverResultSink.load())
        (void)sink->QuerySequenceResult(first, second, sequences, value);
}

// The sink gets a raw pointer borrowed for the call; the shared copy keeps owning it until the
// request is freed.
void TVexaAppSynchronizer::DoSequenceCompleted(GUID first, GUID second, uint32_t value, TResultCopy outcome) {
    if (TArchiverResultCallback* sink = archiverResultSink.load(); sink && outcome)
        (void)sink->SequenceCompleted(first, second, value, outcome.get());
}

void TVexaAppSynchronizer::DoExportSequenceResult(GUID first, GUID second, uint32_t value,
                                                  TResultCopy outcome, TConnectionInfo connection) {
    if (TArchiverResultCallback* sink = archiverResultSink.load(); sink && outcome)
        (void)sink->ExportSequenceResult(first, second, value, outcome.get(), connection);
}

void TVexaAppSynchronizer::DoExportSequenceCompleted(GUID first, GUID second, uint32_t value,
                                                     TResultCopy outcome) {
    if (TArchiverResultCallback* sink = archiverResultSink.load(); sink && outcome)
        (void)sink->ExportSequenceCompleted(first, second, value, outcome.get());
}

void TVexaAppSynchronizer::DoOpenSequenceResult(GUID first, GUID second, uint32_t value, TResultCopy outcome,
                                                TConnectionInfo connection) {
    if (TArchiverResultCallback* sink = archiverResultSink.load(); sink && outcome)
        (void)sink->OpenSequenceResult(first, second, value, outcome.get(), connection);
}
