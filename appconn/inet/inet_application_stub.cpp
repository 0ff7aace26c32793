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
#include "platform/kernel/clock.h"

namespace {

// How often a reader held back by a full ring looks whether the stub still runs.
constexpr DWORD kStopPollMs = 50;

// A connection record's address that stands for "the directory's own".
constexpr uint32_t kDirectoryItself = 0xFFFFFFFF;

struct Delivery {
    TINetArgumentReader& arguments;
    const TApplicationSinks& sinks;
    DWORD directoryAddress;

    TConnectionInfo WithDirectoryAddress(TConnectionInfo connection) const {
        if (connection.IpAddress == kDirectoryItself) connection.IpAddress = directoryAddress;
        return connection;
    }
    // A stamped connection record that may be unreadable: its defaults then.
    TConnectionInfo ConnectionOrDefaults() {
        TConnectionInfo connection;
        if (!arguments.ReadStamped(connection)) connection = TConnectionInfo();
        return WithDirectoryAddress(connection);
    }
    std::optional<TConnectionInfo> Connection() {
        TConnectionInfo connection;
        if (!arguments.ReadStamped(connection)) return std::nullopt;
        return WithDirectoryAddress(connection);
    }
};

using Handler = void (*)(Delivery&);

void SendStatus(Delivery& d) {
    if (!d.sinks.application) return;
    if (TResultPointer status = d.arguments.ReadResult()) (void)d.sinks.application->SendStatus(*status);
}

void SendCommand(Delivery& d) {
    if (!d.sinks.application) return;
    if (std::unique_ptr<TAppCommand> command = d.arguments.ReadCommand())
        (void)d.sinks.application->SendCommand(*command);
}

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
    if (!d.arguments.Guid(guid) || !d.arguments.Dword(value) || !d.arguments.ReadStamped(sequence) ||
        !d.arguments.Bool(flag)) {
        return;
    }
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
    const TConnectionInfo connection = d.ConnectionOrDefaults();
    (void)d.sinks.archiver->ExportSequence(guid, value, sequence, first ? 1 : 0, second ? 1 : 0, connection);
}

// The two GUIDs every archive result opens with.
struct ResultHead {
    GUID first = GUID_NULL;
    GUID second = GUID_NULL;
    uint32_t value = 0;
};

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
    TResultPointer outcome = ReadOutcome(d, head);
    if (!outcome) return;
    if (const std::optional<TConnectionInfo> connection = d.Connection())
        (void)(d.sinks.archiverResult->*Operation)(head.first, head.second, head.value, outcome.get(),
                                                   *connection);
}

void OnRcvEvent(Delivery& d) {
    if (!d.sinks.event) return;
    TEventActionRecord record;
    if (d.arguments.ReadBare(record)) (void)d.sinks.event->OnRcvEvent(record);
}

struct Method {
    WORD id;
    WORD olderId;  // the older number of an archive query, 0 for none
    const WCHAR* name;
    bool traceAtLevel1;  // traced from level 1 of the zone, the others from level 2
    Handler handler;
};

using namespace inet_method;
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

const Method* Find(WORD id) {
    for (const Method& method : kMethods) {
        if (method.id == id || (method.olderId != 0 && method.olderId == id)) return &method;
    }
    return nullptr;
}

}  // namespace

TINetApplicationStub::~TINetApplicationStub() {
    (void)StopThread();
}

const WCHAR* TINetApplicationStub::MethodName(WORD methodId) {
    const Method* method = Find(methodId);
    return method ? method->name : nullptr;
}

bool TINetApplicationStub::StartThread() {
    if (!IsRunning()) m_bStopping = false;
    return Start(u"TINetApplicationStub");
}

bool TINetApplicationStub::StopThread() {
    m_bStopping = true;
    // The stop itself runs nothing that is queued (a full ring even ends the thread after its current
    // call): a marker queued behind the calls, waiting for room, is waited for first.
    if (IsRunning() && !IsOwnThread()) {
        auto drained = std::make_shared<std::promise<void>>();
        std::future<void> done = drained->get_future();
        if (Post(MakeMemberFnMessage(this, &TINetApplicationStub::MarkDrained, drained), INFINITE))
            done.wait();
    }
    return Stop(false, INFINITE);
}

void TINetApplicationStub::MarkDrained(std::shared_ptr<std::promise<void>> drained) {
    drained->set_value();
}

bool TINetApplicationStub::QueueAsyncCall(const TMethodCall& call, DWORD address, DWORD port) {
    if (!IsRunning()) return false;
    std::unique_ptr<TActiveObjectMessage> message =
        MakeMemberFnMessage(this, &TINetApplicationStub::ProcessAsyncMethod,
                            std::make_shared<const TMethodCall>(call), address, port);
    // Waiting here stops the connection's reader, so the directory's sends wait on the connection instead
    // of a call being dropped; a stop of the stub ends the wait.
    const DWORD holdBackMs = m_dwHoldBackMs.load();
    const uint64_t deadline = vexa::kernel::DeadlineAfter(holdBackMs);
    for (;;) {
        const DWORD left = vexa::kernel::RemainingMs(deadline);
        if (m_Queue.Send(message, left < kStopPollMs ? left : kStopPollMs)) return true;
        if (!IsRunning()) return false;
        if (left == 0) break;
    }
    const WCHAR* name = MethodName(call.GetMethodID());
    Debug_Print(u"TINetApplicationStub::QueueAsyncCall: %u calls waited %u ms; %s (0x%X) not taken\n",
                kRingSize, holdBackMs, name ? name : u"an unknown method", call.GetMethodID());
    return false;
}

bool TINetApplicationStub::RunSyncCall(const TSyncMethodCall& call, DWORD address, DWORD port) {
    if (!IsRunning()) return false;
    // The stub's thread may be held at the gate: bounded like a queued call.
    return RunHeld(MakeMemberFnMessage(this, &TINetApplicationStub::ProcessSyncMethod,
                                       std::make_shared<const TSyncMethodCall>(call), address, port),
                   m_dwHoldBackMs.load());
}

void TINetApplicationStub::ProcessAsyncMethod(std::shared_ptr<const TMethodCall> call, DWORD, DWORD) {
    if (m_pGate) m_pGate->WaitForRoom(m_bStopping);
    Dispatch(*call);
}

void TINetApplicationStub::ProcessSyncMethod(std::shared_ptr<const TSyncMethodCall>, DWORD, DWORD) {}

void TINetApplicationStub::Dispatch(const TMethodCall& call) {
    const Method* method = Find(call.GetMethodID());
    if (!method) return;
    if (DebugZone_TINetApplicationStub.m_nLevel.load() >= (method->traceAtLevel1 ? 1 : 2)) {
        Debug_Print(u"TINetApplicationStub_Server_ProcessAsyncMethod: Received %s\n", method->name);
    }
    TINetArgumentReader arguments(call.GetData(), call.GetDataSize());
    Delivery delivery{arguments, m_sinks, m_dwDirectoryAddress.load()};
    method->handler(delivery);
}
