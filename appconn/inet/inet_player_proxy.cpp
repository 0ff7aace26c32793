/*
 * Sends the player callbacks to the directory as posted INet calls over the link it shares with
 * the connection. Each method writes its two GUIDs and then the rest in call order, and hands the
 * block to Post. Post sets code 0 when the link sent it and 1 otherwise. There is no connected
 * flag and no loss handling here: whether anything goes is up to the link alone.
 */
#include "appconn/inet/inet_player_proxy.h"

#include "Os/debug.h"
#include "appconn/inet/inet_method_ids.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence_list.h"

namespace {

constexpr uint32_t kSucceeded = 0;
constexpr uint32_t kFailed = 1;

}  // namespace

TResult* INetPlayerProxy::Post(WORD methodId, TINetArgumentWriter& arguments) {
    // There is no connection check of its own: a link without a proxy stub and a refused send both
    // come back false here.
    const bool sent = m_link.Post(methodId, arguments);
    DEBUG_TRACE(DebugZone_INetPlayerProxy, u"INetPlayerProxy: method 0x%X %s\n", methodId,
                sent ? u"posted" : u"not sent");
    result.SetCode(sent ? kSucceeded : kFailed);
    return &result;
}

TResult* INetPlayerProxy::QueryEventResult(const GUID& first, const GUID& second,
                                           const TEventActionRecordList* events, uint32_t value) {
    // A null list returns code 1 before any block is built, sending nothing and leaving the
    // result's HRESULT as it was.
    if (!events) {
        result.SetCode(kFailed);
        return &result;
    }
    TINetArgumentWriter arguments;
    arguments.Guid(first).Guid(second).Stamped(*events).Dword(value);
    return Post(inet_method::kQueryEventResult, arguments);
}

TResult* INetPlayerProxy::OpenSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                             const TResultBase* outcome, const TConnectionInfo& connection) {
    TINetArgumentWriter arguments;
    arguments.Guid(first).Guid(second).Dword(value).Result(outcome).Stamped(connection);
    return Post(inet_method::kOpenSequenceResult, arguments);
}

TResult* INetPlayerProxy::QuerySequenceResult(const GUID& first, const GUID& second,
                                              const TVideoSequenceList* sequences, uint32_t value) {
    if (!sequences) {
        result.SetCode(kFailed);
        return &result;
    }
    TINetArgumentWriter arguments;
    arguments.Guid(first).Guid(second).Stamped(*sequences).Dword(value);
    return Post(inet_method::kQuerySequenceResult, arguments);
}

TResult* INetPlayerProxy::SequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                            const TResultBase* outcome) {
    TINetArgumentWriter arguments;
    arguments.Guid(first).Guid(second).Dword(value).Result(outcome);
    return Post(inet_method::kSequenceCompleted, arguments);
}

TResult* INetPlayerProxy::ExportSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                               const TResultBase* outcome,
                                               const TConnectionInfo& connection) {
    TINetArgumentWriter arguments;
    arguments.Guid(first).Guid(second).Dword(value).Result(outcome).Stamped(connection);
    return Post(inet_method::kExportSequenceResult, arguments);
}

TResult* INetPlayerProxy::ExportSequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                                  const TResultBase* outcome) {
    TINetArgumentWriter arguments;
    arguments.Guid(first).Guid(second).Dword(value).Result(outcome);
    return Post(inet_method::kExportSequenceCompleted, arguments);
}
