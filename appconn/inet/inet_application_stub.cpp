/*
 * Receives the directory's asynchronous calls for an application, charges each against the shared
 * TCallbackBudget, queues it, and on its own thread decodes its arguments for the matching sink.
 * kMethods maps a method id, or an archive query's older id, to a name, a trace level and a
 * handler. Each handler reads its arguments in wire order and drops the call when its sink is
 * unset or a needed argument does not read. While a call is delivered its charge is carried, so
 * whatever a sink queues keeps it. StopThread closes the queue, lets the thread deliver what is
 * queued, then delivers any remainder itself.
 */
#include "appconn/inet/inet_application_stub.h"

#include <future>
#include <optional>

#include "Os/debug.h"
#include "Os/member_fn_message.h"
#include "appconn/inet/inet_arguments.h"
#include "appconn/inet/inet_method_ids.h"
#include "appconn/records/app_command.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/sequence_query.h"
#include "appconn/records/stream_command.h"
#include "core/entity.h"
#include "core/entity_list.h"
#include "core/field_mask.h"
#include "core/guid_list.h"
#include "core/result_base.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence.h"
#include "entities/values/video_sequence_list.h"

namespace {

// A connection record's address that stands for "the directory's own".
constexpr uint32_t kDirectoryItself = 0xFFFFFFFF;

// Lives for one call. The reader is consumed in order, so each handler reads its arguments in the
// order they were sent, and most handlers stop at the first read that fails.
struct Delivery {
    TINetArgumentReader& arguments;
    const TApplicationSinks& sinks;
    DWORD directoryAddress;

    TConnectionInfo WithDirectoryAddress(TConnectionInfo connection) const {
        // Takes the record by value and returns the adjusted copy. Only the all-ones address is
        // replaced, by the address loaded when the call was dispatched.
        if (connection.IpAddress == kDirectoryItself) connection.IpAddress = directoryAddress;
        return connection;
    }
    // A stamped connection record that may be unreadable: its defaults then.
    TConnectionInfo ConnectionOrDefaults() {
        TConnectionInfo connection;
        // Reset on failure, so the record delivered is all defaults rather than whatever the read
        // left.
        if (!arguments.ReadStamped(connection)) connection = TConnectionInfo();
        return WithDirectoryAddress(connection);
    }
    std::optional<TConnectionInfo> Connection() {
        TConnectionInfo connection;
        // Unlike ConnectionOrDefaults, an unreadable record yields nullopt, and the callers then
        // drop the call.
        if (!arguments.ReadStamped(connection)) return std::nullopt;
        return WithDirectoryAddress(connection);
    }
};

using Handler = void (*)(Delivery&);

void SendStatus(Delivery& d) {
    if (!d.sinks.application) return;
    // The sink's answer is discarded here, as in every handler.
    if (TResultPointer status = d.arguments.ReadResult()) (void)d.sinks.application->SendStatus(*status);
}

void SendCommand(Delivery& d) {
    if (!d.sinks.application) return;
    if (std::unique_ptr<TAppCommand> command = d.arguments.ReadCommand())
        (void)d.sinks.application->SendCommand(*command);
}

// Reads nothing and calls no sink.
void GetSupportedInterface(Delivery&) {}

void DoAction(Delivery& d) {
    if (!d.sinks.application) return;
    TEventDescriptor event;
    TEventActionRecord action;
    if (d.arguments.ReadStamped(event) && d.arguments.ReadStamped(action))
        (void)d.sinks.application->DoAction(event, action);
}

void InvalidateConfig(Delivery& d) {
    if (!d.sinks.config) return;
    TFieldMask fields(false);
    // The mask is read before the entity GUID. An unreadable mask falls back to TFieldMask(true)
    // and the call still goes on, but an unreadable GUID drops it.
    if (!d.arguments.ReadStamped(fields)) fields = TFieldMask(true);
    GUID entity = GUID_NULL;
    if (d.arguments.Guid(entity)) (void)d.sinks.config->InvalidateConfig(TGuid(entity), fields);
}

void UpdateEntitiesConfig(Delivery& d) {
    if (!d.sinks.config) return;
    if (std::unique_ptr<TEntityList> list = d.arguments.ReadObject<TEntityList>())
        (void)d.sinks.config->UpdateEntitiesConfig(*list);
}

void AddEntity(Delivery& d) {
    if (!d.sinks.config) return;
    if (std::unique_ptr<TEntityList> list = d.arguments.ReadObject<TEntityList>())
        (void)d.sinks.config->AddEntity(*list);
}

void RemoveEntity(Delivery& d) {
    if (!d.sinks.config) return;
    if (std::unique_ptr<TGuidList> list = d.arguments.ReadObject<TGuidList>())
        (void)d.sinks.config->RemoveEntity(*list);
}

void SetEntityConfig(Delivery& d) {
    if (!d.sinks.device) return;
    if (std::unique_ptr<TEntity> entity = d.arguments.ReadEntity())
        (void)d.sinks.device->SetEntityConfig(*entity);
}

void StartDevice(Delivery& d) {
    if (!d.sinks.device) return;
    // The connection is read before the device GUID. An unreadable record is delivered as
    // defaults, while an unreadable GUID drops the call.
    const TConnectionInfo connection = d.ConnectionOrDefaults();
    GUID device = GUID_NULL;
    if (d.arguments.Guid(device)) (void)d.sinks.device->StartDevice(TGuid(device), connection);
}

void StopDevice(Delivery& d) {
    if (!d.sinks.device) return;
    GUID device = GUID_NULL;
    if (d.arguments.Guid(device)) (void)d.sinks.device->StopDevice(TGuid(device));
}

// The archive queries: a GUID and a stamped record; the application's answer is not sent back.
template <class Query, TResult (TArchiverCallback::*Operation)(const GUID&, const Query&)>
void ArchiveQuery(Delivery& d) {
    if (!d.sinks.archiver) return;
    GUID guid = GUID_NULL;
    Query query;
    if (d.arguments.Guid(guid) && d.arguments.ReadStamped(query))
        (void)(d.sinks.archiver->*Operation)(guid, query);
}

void OpenSequence(Delivery& d) {
    if (!d.sinks.archiver) return;
    GUID guid = GUID_NULL;
    uint32_t value = 0;
    TVideoSequence sequence;
    bool flag = false;
    // || stops at the first failed read, so the remaining arguments stay unread and the call is
    // dropped. The bool is passed on as 1 or 0.
    if (!d.arguments.Guid(guid) || !d.arguments.Dword(value) || !d.arguments.ReadStamped(sequence) ||
        !d.arguments.Bool(flag)) {
        return;
    }
    // Unlike ExportSequence, OpenSequence is dropped when its connection record does not read.
    if (const std::optional<TConnectionInfo> connection = d.Connection())
        (void)d.sinks.archiver->OpenSequence(guid, value, sequence, flag ? 1 : 0, *connection);
}

void StreamCommand(Delivery& d) {
    if (!d.sinks.archiver) return;
    GUID first = GUID_NULL;
    GUID second = GUID_NULL;
    TStreamCommand command;
    if (d.arguments.Guid(first) && d.arguments.Guid(second) && d.arguments.ReadStamped(command))
        (void)d.sinks.archiver->StreamCommand(first, second, command);
}

void ExportSequence(Delivery& d) {
    if (!d.sinks.archiver) return;
    GUID guid = GUID_NULL;
    uint32_t value = 0;
    TVideoSequence sequence;
    bool first = false;
    bool second = false;
    if (!d.arguments.Guid(guid) || !d.arguments.Dword(value) || !d.arguments.ReadStamped(sequence) ||
        !d.arguments.Bool(first) || !d.arguments.Bool(second)) {
        return;
    }
    // Here the connection falls back to defaults, so ExportSequence is delivered even without a
    // readable record.
    const TConnectionInfo connection = d.ConnectionOrDefaults();
    (void)d.sinks.archiver->ExportSequence(guid, value, sequence, first ? 1 : 0, second ? 1 : 0, connection);
}

// The two GUIDs every archive result opens with.
struct ResultHead {
    GUID first = GUID_NULL;
    GUID second = GUID_NULL;
    uint32_t value = 0;
};

// The list is constructed from listArguments (0u, 0u for events; 0u, 0u, GUID_NULL for sequences)
// before it is read. Here the u32 follows the list, while ReadOutcome reads it before the result
// object.
template <class List,
          bool (TArchiverResultCallback::*Operation)(const GUID&, const GUID&, const List&, uint32_t),
          class... ListArguments>
void ResultList(Delivery& d, ListArguments... listArguments) {
    if (!d.sinks.archiverResult) return;
    ResultHead head;
    List list(listArguments...);
    if (d.arguments.Guid(head.first) && d.arguments.Guid(head.second) && d.arguments.ReadStamped(list) &&
        d.arguments.Dword(head.value)) {
        (void)(d.sinks.archiverResult->*Operation)(head.first, head.second, list, head.value);
    }
}

void QueryEventResult(Delivery& d) {
    ResultList<TEventActionRecordList, &TArchiverResultCallback::QueryEventResult>(d, 0u, 0u);
}

void QuerySequenceResult(Delivery& d) {
    ResultList<TVideoSequenceList, &TArchiverResultCallback::QuerySequenceResult>(d, 0u, 0u, GUID_NULL);
}

// GUID, GUID, u32 and a result object, all of which must read; null when one does not.
TResultPointer ReadOutcome(Delivery& d, ResultHead& head) {
    // The order is GUID, GUID, u32, then the result object, which is read only when the first
    // three did.
    if (!d.arguments.Guid(head.first) || !d.arguments.Guid(head.second) || !d.arguments.Dword(head.value))
        return nullptr;
    return d.arguments.ReadResult();
}

template <bool (TArchiverResultCallback::*Operation)(const GUID&, const GUID&, uint32_t, const TResultBase*)>
void Outcome(Delivery& d) {
    if (!d.sinks.archiverResult) return;
    ResultHead head;
    if (TResultPointer outcome = ReadOutcome(d, head))
        (void)(d.sinks.archiverResult->*Operation)(head.first, head.second, head.value, outcome.get());
}

template <bool (TArchiverResultCallback::*Operation)(const GUID&, const GUID&, uint32_t, const TResultBase*,
                                                     const TConnectionInfo&)>
void OutcomeWithConnection(Delivery& d) {
    if (!d.sinks.archiverResult) return;
    ResultHead head;
    // The result object is read before the connection. A missing result or an unreadable
    // connection drops the call.
    TResultPointer outcome = ReadOutcome(d, head);
    if (!outcome) return;
    if (const std::optional<TConnectionInfo> connection = d.Connection())
        (void)(d.sinks.archiverResult->*Operation)(head.first, head.second, head.value, outcome.get(),
                                                   *connection);
}

void OnRcvEvent(Delivery& d) {
    if (!d.sinks.event) return;
    TEventActionRecord record;
    // The event record is read with ReadBare, unlike the stamped records of the other handlers.
    if (d.arguments.ReadBare(record)) (void)d.sinks.event->OnRcvEvent(record);
}

struct Method {
    WORD id;
    // Find matches an id against either field. The olderId != 0 test keeps a call with id 0 from
    // matching every entry that has no older id.
    WORD olderId;  // the older number of an archive query, 0 for none
    const WCHAR* name;
    // Dispatch traces entries with this set once the zone's level is 1 or more, and the others
    // only at 2 or more.
    bool traceAtLevel1;  // traced from level 1 of the zone, the others from level 2
    Handler handler;
};

using namespace inet_method;
// Find searches the table front to back, so the first entry whose id or older id matches handles
// the call.
constexpr Method kMethods[] = {
    {kAppSendStatus, 0, u"INETAPP_APPMETHOD_SENDSTATUS", false, SendStatus},
    {kAppSendCommand, 0, u"INETAPP_APPMETHOD_SENDCOMMAND", false, SendCommand},
    {kAppGetSupportedInterface, 0, u"INETAPP_APPMETHOD_GETSUPPORTEDINTERFACE", false, GetSupportedInterface},
    {kAppDoAction, 0, u"INETAPP_APPMETHOD_DOACTION", false, DoAction},
    {kAppInvalidateConfig, 0, u"INETAPP_APPMETHOD_INVALIDATECONFIG", false, InvalidateConfig},
    {kAppUpdateEntitiesConfig, 0, u"INETAPP_APPMETHOD_UPDATEENTITIESCONFIG", false, UpdateEntitiesConfig},
    {kAppAddEntity, 0, u"INETAPP_APPMETHOD_ADDENTITY", true, AddEntity},
    {kAppRemoveEntity, 0, u"INETAPP_APPMETHOD_REMOVEENTITY", true, RemoveEntity},
    {kAppSetEntityConfig, 0, u"INETAPP_APPMETHOD_SETENTITYCONFIG", true, SetEntityConfig},
    {kAppStartDevice, 0, u"INETAPP_APPMETHOD_STARTDEVICE", true, StartDevice},
    {kAppStopDevice, 0, u"INETAPP_APPMETHOD_STOPDEVICE", true, StopDevice},
    {kAppQueryEvent, kQueryEvent, u"INETAPP_APPMETHOD_QUERYEVENT", false,
     ArchiveQuery<TEventQuery, &TArchiverCallback::QueryEvent>},
    {kAppQueryMotion, kQueryMotion, u"INETAPP_APPMETHOD_QUERYMOTION", false,
     ArchiveQuery<TMotionQuery, &TArchiverCallback::QueryMotion>},
    {kAppQuerySequence, kQuerySequence, u"INETAPP_APPMETHOD_QUERYSEQUENCE", false,
     ArchiveQuery<TSequenceQuery, &TArchiverCallback::QuerySequence>},
    {kAppOpenSequence, kOpenSequence, u"INETAPP_APPMETHOD_OPENSEQUENCE", false, OpenSequence},
    {kAppStreamCommand, kStreamCommand, u"INETAPP_APPMETHOD_STREAMCOMMAND", false, StreamCommand},
    {kAppExportSequence, kExportSequence, u"INETAPP_APPMETHOD_EXPORTSEQUENCE", false, ExportSequence},
    {kAppQueryEventResult, 0, u"INETAPP_APPMETHOD_QUERYEVENTRESULT", false, QueryEventResult},
    {kAppQuerySequenceResult, 0, u"INETAPP_APPMETHOD_QUERYSEQUENCERESULT", false, QuerySequenceResult},
    {kAppSequenceCompleted, 0, u"INETAPP_APPMETHOD_SEQUENCECOMPLETED", false,
     Outcome<&TArchiverResultCallback::SequenceCompleted>},
    {kAppExportSequenceResult, 0, u"INETAPP_APPMETHOD_EXPORTSEQUENCERESULT", false,
     OutcomeWithConnection<&TArchiverResultCallback::ExportSequenceResult>},
    {kAppExportSequenceCompleted, 0, u"INETAPP_APPMETHOD_EXPORTSEQUENCECOMPLETED", false,
     Outcome<&TArchiverResultCallback::ExportSequenceCompleted>},
    {kAppOpenSequenceResult, 0, u"INETAPP_APPMETHOD_OPENSEQUENCERESULT", false,
     OutcomeWithConnection<&TArchiverResultCallback::OpenSequenceResult>},
    {kAppOnRcvEvent, 0, u"INETAPP_APPMETHOD_ONRCVEVENT", false, OnRcvEvent},
};

// A linear scan of the 24 entries. An unknown id gives null, which Dispatch drops and MethodName
// passes on as null.
const Method* Find(WORD id) {
    for (const Method& method : kMethods) {
        if (method.id == id || (method.olderId != 0 && method.olderId == id)) return &method;
    }
    return nullptr;
}

}  // namespace

// Stops the thread so every taken call is delivered before the stub goes. The result is ignored.
TINetApplicationStub::~TINetApplicationStub() {
    (void)StopThread();
}

const WCHAR* TINetApplicationStub::MethodName(WORD methodId) {
    const Method* method = Find(methodId);
    return method ? method->name : nullptr;
}

bool TINetApplicationStub::StartThread() {
    // The queue opens only once the thread has started. If Start fails, it stays closed and
    // QueueAsyncCall refuses every call.
    if (!Start(u"TINetApplicationStub")) return false;
    m_calls.Open();
    return true;
}

bool TINetApplicationStub::StopThread() {
    // Closed first, so no call is taken while the rest are delivered.
    m_calls.Close();
    // The thread delivers what is queued (the sinks never hold it for good: the synchronizer only queues),
    // then ends; should it not run, what is left is delivered here, in order. Nothing taken is dropped.
    if (IsRunning() && !IsOwnThread()) {
        auto drained = std::make_shared<std::promise<void>>();
        std::future<void> done = drained->get_future();
        // If the post fails nothing waits, and the Drain below delivers what is left.
        if (Post(MakeMemberFnMessage(this, &TINetApplicationStub::DeliverAll, drained), INFINITE))
            done.wait();
    }
    const bool stopped = Stop(false, INFINITE);
    (void)Flush(0);  // a turn asked for and not run: nothing is left for it
    m_calls.Drain([this](TQueuedCall& queued) { Deliver(queued); });
    return stopped;
}

void TINetApplicationStub::DeliverAll(std::shared_ptr<std::promise<void>> drained) {
    m_calls.Drain([this](TQueuedCall& queued) { Deliver(queued); });
    // Wakes StopThread only after every queued call was delivered.
    drained->set_value();
}

bool TINetApplicationStub::IsTaking() const {
    return m_calls.IsOpen();
}

size_t TINetApplicationStub::GetQueuedCount() const {
    return m_calls.Count();
}

bool TINetApplicationStub::QueueAsyncCall(const TMethodCall& call, DWORD, DWORD) {
    // A closed queue refuses before any charge is taken.
    if (!IsTaking()) return false;
    std::shared_ptr<TCallbackCharge> charge;
    // Without a budget no charge is taken. With one, a refused Take drops the call and logs held
    // and limit in KiB; a full default budget, for example, shows 134217728 >> 10 = 131072 KiB.
    if (m_budget && !(charge = m_budget->Take(call.GetSize()))) {
        const WCHAR* name = MethodName(call.GetMethodID());
        Debug_Print(
            u"TINetApplicationStub::QueueAsyncCall: %llu KiB of the directory's calls wait (at most "
            u"%llu KiB); %s (0x%X) not taken\n",
            static_cast<unsigned long long>(m_budget->Held() >> 10),
            static_cast<unsigned long long>(m_budget->Limit() >> 10), name ? name : u"an unknown method",
            call.GetMethodID());
        return false;
    }
    // The call is copied so the queue owns it, and the charge moves with it into the queue entry.
    TQueuedCall queued{std::make_unique<const TMethodCall>(call), std::move(charge)};
    return m_calls.Push(queued);
}

bool TINetApplicationStub::AskTurn() {
    // Never waits: the thread's queue holds this turn and a stop's rendezvous at most.
    return Post(MakeMemberFnMessage(this, &TINetApplicationStub::DeliverNext), 0);
}

void TINetApplicationStub::DeliverNext() {
    // Each turn asked for by AskTurn runs here, on the stub's thread.
    m_calls.RunTurn([this](TQueuedCall& queued) { Deliver(queued); });
}

void TINetApplicationStub::Deliver(TQueuedCall& queued) {
    // The charge moves out of the queue entry into the carry, which makes it Carried() during
    // dispatch, so a sink that queues work copies it. When the carry ends it restores the previous
    // charge and, unless a copy was kept, the bytes are given back.
    const TCallbackCharge::TCarry carry(std::move(queued.charge));
    Dispatch(*queued.call);
    // The decoded call is freed while the charge is still carried, so its memory goes before the
    // charge does.
    queued.call.reset();
}

bool TINetApplicationStub::RunSyncCall(const TSyncMethodCall&, DWORD, DWORD) {
    // The call takes nothing from its arguments: it is answered at once, empty, never waiting for the thread.
    return IsTaking();
}

void TINetApplicationStub::Dispatch(const TMethodCall& call) {
    const Method* method = Find(call.GetMethodID());
    if (!method) return;
    if (DebugZone_TINetApplicationStub.m_nLevel.load() >= (method->traceAtLevel1 ? 1 : 2)) {
        Debug_Print(u"TINetApplicationStub_Server_ProcessAsyncMethod: Received %s\n", method->name);
    }
    TINetArgumentReader arguments(call.GetData(), call.GetDataSize());
    // The directory address is loaded once, so every connection record of this call gets the same
    // value.
    Delivery delivery{arguments, m_sinks, m_dwDirectoryAddress.load()};
    method->handler(delivery);
}
