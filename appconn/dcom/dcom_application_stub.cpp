/*
 * Turns each DCOM callback from the directory into one call on the application sink for that
 * interface. Each method loads its sink pointer once and returns the interface's no-sink answer
 * when it is null. Otherwise it rebuilds the arguments from their blobs through TCallbackBlob and
 * maps the sink's answer onto that interface's protocol code. Helpers in the anonymous namespace
 * share this pattern: ConfigObject handles factory-form configuration objects, ArchiverRecord and
 * ArchiverAnswer handle bare archiver records and TResult answers, and PlayerOutcome and its
 * connection variant handle player results. Until SetSinks has run, and again after ClearSinks,
 * every method takes its no-sink path.
 */
#include "appconn/dcom/dcom_application_stub.h"

#include <new>
#include <optional>

#include "appconn/records/app_command_factory.h"
#include "appconn/records/callback_blob.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/sequence_query.h"
#include "appconn/records/stream_command.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/field_mask.h"
#include "core/guid_list.h"
#include "core/result.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence.h"
#include "entities/values/video_sequence_list.h"

namespace {

using Stub = TDCOMApplicationStub;

// An archive request that nobody handled: the archive interface is not supported here.
constexpr uint32_t kInterfaceNotSupported = 6;
// The id a descriptor carries until its record is read: an event's.
constexpr uint32_t kEventIdBase = 0x40000000;

// Maps the sink's bool onto the code used by the application, device, configuration and event
// interfaces: true gives kAnswerTrue (0), false gives kAnswerFalse (1).
HRESULT Answer(bool handled) {
    return handled ? Stub::kAnswerTrue : Stub::kAnswerFalse;
}

// A configuration method: one object of class T in factory form, handed to the sink.
template <class T, class Call>
HRESULT ConfigObject(TConfigCallback* sink, const BYTE* data, DWORD size, Call call) {
    // With no sink the blob is not read at all, so even a null or malformed blob answers
    // kAnswerFalse here, not kAnswerUnreadable.
    if (!sink) return Stub::kAnswerFalse;
    TCallbackBlob blob(data, size);
    // ReadObject<T> yields null when the factory form does not hold a T, for example an entity
    // list handed to InvalidateConfig, which expects a field mask. The sink is then never called.
    std::unique_ptr<T> object = blob.ReadObject<T>();
    if (!object) return Stub::kAnswerUnreadable;
    // The unique_ptr owns the object and destroys it when this function returns, so a sink that
    // keeps anything must copy it during the call.
    return Answer(call(*sink, *object));
}

// An archiver method: the sink's answer when it was called, else "not supported"; 1 for a success.
HRESULT ArchiverAnswer(const std::optional<TResult>& answer) {
    // A missing answer (no sink, or an unreadable blob) becomes a TResult with code
    // kInterfaceNotSupported, so it goes through the same IsSuccess test as a real answer.
    // Archiver codes run the other way from the boolean interfaces: success gives 1, not 0.
    const TResult outcome = answer ? *answer : TResult(kInterfaceNotSupported, GUID_NULL);
    return outcome.IsSuccess() ? Stub::kArchiverHandled : Stub::kArchiverNotHandled;
}

// An archiver method whose one blob is a bare record of class T.
template <class T, class Call>
HRESULT ArchiverRecord(TArchiverCallback* sink, const BYTE* data, DWORD size, Call call) {
    // Stays empty unless a sink exists and the bare record reads, and ArchiverAnswer then turns
    // the empty case into kArchiverNotHandled (0).
    std::optional<TResult> answer;
    if (sink) {
        TCallbackBlob blob(data, size);
        // T must be default-constructible, because ReadBare fills it in place. When the read fails
        // the record is dropped without reaching the sink.
        T record;
        if (blob.ReadBare(record)) answer = call(*sink, record);
    }
    return ArchiverAnswer(answer);
}

// The sequence and connection of OpenSequence and ExportSequence, both bare.
struct SequenceArguments {
    TVideoSequence sequence;
    TConnectionInfo connection;

    // The && stops at the first failure, so an unreadable sequence blob leaves the connection blob
    // unread. Either failure makes the caller skip the sink and answer 0.
    bool Read(const BYTE* sequenceData, DWORD sequenceSize, const BYTE* connectionData,
              DWORD connectionSize) {
        TCallbackBlob sequenceBlob(sequenceData, sequenceSize);
        TCallbackBlob connectionBlob(connectionData, connectionSize);
        return sequenceBlob.ReadBare(sequence) && connectionBlob.ReadBare(connection);
    }
};

// A player method's result object (factory form); called only when it and the connection, if any, read.
template <class Call>
void PlayerOutcome(TArchiverResultCallback* sink, const BYTE* data, DWORD size, Call call) {
    // With no sink the result blob is not parsed. Every player method answers kPlayerAnswer
    // whatever happens here.
    if (!sink) return;
    TCallbackBlob blob(data, size);
    // ReadResult returns a factory-created result object. A null pointer means an unreadable blob,
    // and call is skipped.
    TResultPointer outcome = blob.ReadResult();
    if (outcome) call(*sink, *outcome);
}

// Reads the connection inside PlayerOutcome's callback, so the connection blob is touched only
// once a sink exists and the result has read. call runs only when both reads succeed.
template <class Call>
void PlayerOutcomeAndConnection(TArchiverResultCallback* sink, const BYTE* data, DWORD size,
                                const BYTE* connectionData, DWORD connectionSize, Call call) {
    PlayerOutcome(sink, data, size, [&](TArchiverResultCallback& target, const TResultBase& outcome) {
        TCallbackBlob blob(connectionData, connectionSize);
        TConnectionInfo connection;
        if (blob.ReadBare(connection)) call(target, outcome, connection);
    });
}

}  // namespace

// new (std::nothrow) yields null instead of throwing when memory runs out. The AddRef gives the
// caller the single starting reference, and its last Release destroys the object.
TDCOMApplicationStub* TDCOMApplicationStub::Create() {
    auto* stub = new (std::nothrow) TDCOMApplicationStub;
    if (stub) stub->AddRef();
    return stub;
}

// Each of the six stores is a separate atomic write, so a callback running on another thread
// meanwhile may see some sinks from the old set and some from the new. Each method reads exactly
// one sink.
bool TDCOMApplicationStub::SetSinks(const TApplicationSinks& sinks) {
    m_application = sinks.application;
    m_config = sinks.config;
    m_device = sinks.device;
    m_archiver = sinks.archiver;
    m_archiverResult = sinks.archiverResult;
    m_event = sinks.event;
    return true;
}

// Reuses SetSinks with an empty record, so the pointers are cleared by the same atomic stores.
bool TDCOMApplicationStub::ClearSinks() {
    return SetSinks({});
}

// The six loads are independent, so the record is not a single snapshot if SetSinks runs at the
// same time.
TApplicationSinks TDCOMApplicationStub::GetSinks() const {
    return {m_application.load(), m_config.load(),         m_device.load(),
            m_archiver.load(),    m_archiverResult.load(), m_event.load()};
}

HRESULT TDCOMApplicationStub::SendStatus(const BYTE* status, DWORD size) {
    // The atomic is loaded once into a local, so the null check and the call use the same pointer
    // even if ClearSinks runs in between. Every method below follows this pattern.
    TApplicationCallback* sink = m_application;
    if (!sink) return kAnswerFalse;
    TCallbackBlob blob(status, size);
    TResultPointer result = blob.ReadResult();
    // kAnswerUnreadable (0x8004000C) is kept distinct from kAnswerFalse, which means the sink
    // itself refused.
    if (!result) return kAnswerUnreadable;
    return Answer(sink->SendStatus(*result));
}

HRESULT TDCOMApplicationStub::SendCommand(const BYTE* command, DWORD size) {
    TApplicationCallback* sink = m_application;
    // Unlike SendStatus, a missing sink answers kAnswerTrue here, and so does every other path of
    // this method.
    if (!sink) return kAnswerTrue;
    TCallbackBlob blob(command, size);
    std::unique_ptr<TAppCommand> read = blob.ReadCommand();
    // An unreadable command is dropped silently. A read one is handed to the sink and then
    // released through the factory, so the sink must be done with it by the time it returns.
    if (read) {
        // The peer takes no answer from this method: whatever the application does, it answers 0.
        (void)sink->SendCommand(*read);
        (void)TAppCommandFactory::ReleaseCommand(read);  // always true
    }
    return kAnswerTrue;
}

HRESULT TDCOMApplicationStub::SetEntityConfig(const BYTE* entity, DWORD size) {
    TDeviceCallback* sink = m_device;
    if (!sink) return kAnswerFalse;
    TCallbackBlob blob(entity, size);
    std::unique_ptr<TEntity> read = blob.ReadEntity();
    if (!read) return kAnswerUnreadable;
    // The answer is computed before the entity is released through the factory, so the entity
    // outlives the sink call.
    const HRESULT answer = Answer(sink->SetEntityConfig(*read));
    (void)TEntityFactory::ReleaseEntity(read);  // true: there is one
    return answer;
}

HRESULT TDCOMApplicationStub::StartDevice(GUID device, const BYTE* connection, DWORD size) {
    TDeviceCallback* sink = m_device;
    if (!sink) return kAnswerFalse;
    TCallbackBlob blob(connection, size);
    std::unique_ptr<TConnectionInfo> read = blob.ReadObject<TConnectionInfo>();
    // Peers take 1 for a connection they could not hand over, not the unreadable code of the others.
    if (!read) return kAnswerFalse;
    return Answer(sink->StartDevice(TGuid(device), *read));
}

HRESULT TDCOMApplicationStub::StopDevice(GUID device) {
    TDeviceCallback* sink = m_device;
    if (!sink) return kAnswerFalse;
    // StopDevice carries no blob, so its only answers are 0 and 1.
    return Answer(sink->StopDevice(TGuid(device)));
}

HRESULT TDCOMApplicationStub::DoAction(const BYTE* records, DWORD size) {
    TApplicationCallback* sink = m_application;
    if (!sink) return kAnswerFalse;
    TCallbackBlob blob(records, size);
    // The descriptor starts with id kEventIdBase, and ReadStamped replaces it from the blob. A
    // blob carrying 0x40000001 reaches the sink as 1073741825.
    TEventDescriptor event(kEventIdBase, GUID_NULL, 0, nullptr);
    TEventActionRecord action;
    // Both stamped records come in order from one blob. The action is read only after the
    // descriptor succeeds, and an unstamped (bare) second record makes the whole call unreadable.
    if (!blob.ReadStamped(event) || !blob.ReadStamped(action)) return kAnswerUnreadable;
    return Answer(sink->DoAction(event, action));
}

HRESULT TDCOMApplicationStub::UpdateEntitiesConfig(const BYTE* entities, DWORD size) {
    // The entity list must be in factory form. A factory blob holding another registered class,
    // such as a GUID list, answers kAnswerUnreadable.
    return ConfigObject<TEntityList>(
        m_config, entities, size,
        [](TConfigCallback& sink, const TEntityList& list) { return sink.UpdateEntitiesConfig(list); });
}

HRESULT TDCOMApplicationStub::InvalidateConfig(GUID entity, const BYTE* fields, DWORD size) {
    return ConfigObject<TFieldMask>(m_config, fields, size,
                                    [&](TConfigCallback& sink, const TFieldMask& mask) {
                                        // The lambda captures entity by reference, and
                                        // ConfigObject calls it before this method returns.
                                        return sink.InvalidateConfig(TGuid(entity), mask);
                                    });
}

// Takes the same factory-form entity list as UpdateEntitiesConfig and differs only in the sink
// operation called.
HRESULT TDCOMApplicationStub::AddEntity(const BYTE* entities, DWORD size) {
    return ConfigObject<TEntityList>(
        m_config, entities, size,
        [](TConfigCallback& sink, const TEntityList& list) { return sink.AddEntity(list); });
}

// A factory-form GUID list. Bytes after the blob's length word are not read, so padding does not
// change the answer.
HRESULT TDCOMApplicationStub::RemoveEntity(const BYTE* guids, DWORD size) {
    return ConfigObject<TGuidList>(m_config, guids, size, [](TConfigCallback& sink, const TGuidList& list) {
        return sink.RemoveEntity(list);
    });
}

HRESULT TDCOMApplicationStub::OnRcvEvent(const BYTE* event, DWORD size) {
    TEventCallback* sink = m_event;
    // The event interface answers 0 without a sink, unlike the application, device and
    // configuration interfaces, which answer 1.
    if (!sink) return kAnswerTrue;
    TCallbackBlob blob(event, size);
    TEventActionRecord record;
    // An unreadable record also answers kAnswerTrue (0), the same code as a sink returning true.
    if (!blob.ReadBare(record)) return kAnswerTrue;
    return Answer(sink->OnRcvEvent(record));
}

HRESULT TDCOMApplicationStub::NotifyGuid(GUID guid) {
    TArchiverCallback* sink = m_archiver;
    std::optional<TResult> answer;
    // NotifyGuid carries no blob, so only a missing sink leaves the answer empty.
    if (sink) answer = sink->NotifyGuid(guid);
    return ArchiverAnswer(answer);
}

HRESULT TDCOMApplicationStub::QueryEvent(GUID guid, const BYTE* query, DWORD size) {
    // The query is a bare TEventQuery. guid passes through to the sink unchanged.
    return ArchiverRecord<TEventQuery>(
        m_archiver, query, size,
        [&](TArchiverCallback& sink, const TEventQuery& q) { return sink.QueryEvent(guid, q); });
}

// QueryMotion and QueryMotion2 read the same bare TMotionQuery and differ only in the sink
// operation.
HRESULT TDCOMApplicationStub::QueryMotion(GUID guid, const BYTE* query, DWORD size) {
    return ArchiverRecord<TMotionQuery>(
        m_archiver, query, size,
        [&](TArchiverCallback& sink, const TMotionQuery& q) { return sink.QueryMotion(guid, q); });
}

HRESULT TDCOMApplicationStub::QuerySequence(GUID guid, const BYTE* query, DWORD size) {
    return ArchiverRecord<TSequenceQuery>(
        m_archiver, query, size,
        [&](TArchiverCallback& sink, const TSequenceQuery& q) { return sink.QuerySequence(guid, q); });
}

HRESULT TDCOMApplicationStub::OpenSequence(GUID guid, DWORD value, const BYTE* sequence, DWORD sequenceSize,
                                           DWORD flag, const BYTE* connection, DWORD connectionSize) {
    TArchiverCallback* sink = m_archiver;
    std::optional<TResult> answer;
    SequenceArguments arguments;
    // Without a sink neither blob is read. flag is collapsed to 0 or 1, so a peer's 5 reaches the
    // sink as 1.
    if (sink && arguments.Read(sequence, sequenceSize, connection, connectionSize))
        answer = sink->OpenSequence(guid, value, arguments.sequence, flag != 0 ? 1 : 0, arguments.connection);
    return ArchiverAnswer(answer);
}

// The two GUIDs reach the sink in the order received.
HRESULT TDCOMApplicationStub::StreamCommand(GUID first, GUID second, const BYTE* command, DWORD size) {
    return ArchiverRecord<TStreamCommand>(m_archiver, command, size,
                                          [&](TArchiverCallback& sink, const TStreamCommand& c) {
                                              return sink.StreamCommand(first, second, c);
                                          });
}

HRESULT TDCOMApplicationStub::ExportSequence(GUID guid, DWORD value, const BYTE* sequence, DWORD sequenceSize,
                                             DWORD first, DWORD second, const BYTE* connection,
                                             DWORD connectionSize) {
    TArchiverCallback* sink = m_archiver;
    std::optional<TResult> answer;
    SequenceArguments arguments;
    // first and second are each reduced to 0 or 1 on their own, so 7 and 0 arrive as 1 and 0.
    if (sink && arguments.Read(sequence, sequenceSize, connection, connectionSize))
        answer = sink->ExportSequence(guid, value, arguments.sequence, first != 0 ? 1 : 0,
                                      second != 0 ? 1 : 0, arguments.connection);
    return ArchiverAnswer(answer);
}

// Same record and answers as QueryMotion; only the sink operation differs.
HRESULT TDCOMApplicationStub::QueryMotion2(GUID guid, const BYTE* query, DWORD size) {
    return ArchiverRecord<TMotionQuery>(
        m_archiver, query, size,
        [&](TArchiverCallback& sink, const TMotionQuery& q) { return sink.QueryMotion2(guid, q); });
}

HRESULT TDCOMApplicationStub::QueryEventResult(GUID first, GUID second, const BYTE* events, DWORD size,
                                               DWORD value) {
    // The player interface discards the sink's bool. Each path of the player methods returns
    // kPlayerAnswer.
    if (TArchiverResultCallback* sink = m_archiverResult) {
        TCallbackBlob blob(events, size);
        TEventActionRecordList list(0, 0);
        // A list that fails to read is dropped without calling the sink.
        if (blob.ReadBare(list)) (void)sink->QueryEventResult(first, second, list, value);  // peers take 0
    }
    return kPlayerAnswer;
}

HRESULT TDCOMApplicationStub::QuerySequenceResult(GUID first, GUID second, const BYTE* sequences, DWORD size,
                                                  DWORD value) {
    if (TArchiverResultCallback* sink = m_archiverResult) {
        TCallbackBlob blob(sequences, size);
        TVideoSequenceList list(0, 0, GUID_NULL);
        if (blob.ReadBare(list)) (void)sink->QuerySequenceResult(first, second, list, value);  // peers take 0
    }
    return kPlayerAnswer;
}

HRESULT TDCOMApplicationStub::OpenSequenceResult(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                 DWORD outcomeSize, const BYTE* connection,
                                                 DWORD connectionSize) {
    // The TResultBase pointer given to the sink is the address of the result PlayerOutcome just
    // read. It is not null, and it is valid only during the call.
    PlayerOutcomeAndConnection(
        m_archiverResult, outcome, outcomeSize, connection, connectionSize,
        [&](TArchiverResultCallback& sink, const TResultBase& result, const TConnectionInfo& info) {
            (void)sink.OpenSequenceResult(first, second, value, &result, info);
        });
    return kPlayerAnswer;
}

HRESULT TDCOMApplicationStub::SequenceCompleted(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                DWORD size) {
    // SequenceCompleted has no connection blob, so it uses plain PlayerOutcome.
    PlayerOutcome(m_archiverResult, outcome, size,
                  [&](TArchiverResultCallback& sink, const TResultBase& result) {
                      (void)sink.SequenceCompleted(first, second, value, &result);
                  });
    return kPlayerAnswer;
}

HRESULT TDCOMApplicationStub::ExportSequenceResult(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                   DWORD outcomeSize, const BYTE* connection,
                                                   DWORD connectionSize) {
    // Same shape as OpenSequenceResult; only the sink operation differs.
    PlayerOutcomeAndConnection(
        m_archiverResult, outcome, outcomeSize, connection, connectionSize,
        [&](TArchiverResultCallback& sink, const TResultBase& result, const TConnectionInfo& info) {
            (void)sink.ExportSequenceResult(first, second, value, &result, info);
        });
    return kPlayerAnswer;
}

HRESULT TDCOMApplicationStub::ExportSequenceCompleted(GUID first, GUID second, DWORD value,
                                                      const BYTE* outcome, DWORD size) {
    PlayerOutcome(m_archiverResult, outcome, size,
                  [&](TArchiverResultCallback& sink, const TResultBase& result) {
                      (void)sink.ExportSequenceCompleted(first, second, value, &result);
                  });
    return kPlayerAnswer;
}
