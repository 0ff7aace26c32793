/*
 * Turns each archiver request into one posted INet call. Every method packs its arguments into a
 * fresh writer in a fixed order and hands the block, with its method ID, to Post. Post sends it
 * through the shared link and records the outcome in the proxy's single result object. Nothing
 * here waits for an answer; any reply comes later through the application's callbacks.
 */
#include "appconn/inet/inet_archiver_proxy.h"

#include "Os/debug.h"
#include "appconn/inet/inet_method_ids.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/sequence_query.h"
#include "appconn/records/stream_command.h"
#include "entities/values/connection_info.h"
#include "entities/values/video_sequence.h"

// Every method returns the address of the same result object, so a caller must read its code
// before the next call overwrites it. The code reflects only whether the link took the post: 0
// when sent, 1 when no proxy stub is attached or the RPC layer refused.
TResult* INetArchiverProxy::Post(WORD methodId, TINetArgumentWriter& arguments) {
    const bool sent = m_link.Post(methodId, arguments);
    DEBUG_TRACE(DebugZone_INetArchiverProxy, u"INetArchiverProxy: method 0x%X %s\n", methodId,
                sent ? u"posted" : u"not sent");
    result.SetCode(sent ? 0 : 1);
    return &result;
}

// The GUID leads, then the stamp and the query's body. The archiving side reads them back in
// exactly this order, so reordering the chain breaks the call.
TResult* INetArchiverProxy::QueryEvent(const GUID& guid, const TEventQuery& query) {
    TINetArgumentWriter arguments;
    arguments.Guid(guid).Stamped(query);
    return Post(inet_method::kQueryEvent, arguments);
}

TResult* INetArchiverProxy::QueryMotion(const GUID& guid, const TMotionQuery& query) {
    TINetArgumentWriter arguments;
    arguments.Guid(guid).Stamped(query);
    return Post(inet_method::kQueryMotion, arguments);
}

TResult* INetArchiverProxy::QuerySequence(const GUID& guid, const TSequenceQuery& query) {
    TINetArgumentWriter arguments;
    arguments.Guid(guid).Stamped(query);
    return Post(inet_method::kQuerySequence, arguments);
}

TResult* INetArchiverProxy::ExportSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                           bool first, bool second, const TConnectionInfo& connection) {
    TINetArgumentWriter arguments;
    // The u32 goes as a tag-6 typed value before the first stamp. The two bools follow the
    // sequence's body in the order first, second, and a second stamped record carries the
    // connection.
    arguments.Guid(guid).Dword(value).Stamped(sequence).Bool(first).Bool(second).Stamped(connection);
    return Post(inet_method::kExportSequence, arguments);
}

TResult* INetArchiverProxy::OpenSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                         bool flag, const TConnectionInfo& connection) {
    TINetArgumentWriter arguments;
    arguments.Guid(guid).Dword(value).Stamped(sequence).Bool(flag).Stamped(connection);
    return Post(inet_method::kOpenSequence, arguments);
}

TResult* INetArchiverProxy::StreamCommand(const GUID& first, const GUID& second,
                                          const TStreamCommand& command) {
    TINetArgumentWriter arguments;
    // Unlike the query calls, this block carries two GUIDs before the stamped command.
    arguments.Guid(first).Guid(second).Stamped(command);
    return Post(inet_method::kStreamCommand, arguments);
}

// Same block layout as QueryMotion; only the method ID differs, so the receiver tells the two
// apart by ID alone.
TResult* INetArchiverProxy::QueryMotion2(const GUID& guid, const TMotionQuery& query) {
    TINetArgumentWriter arguments;
    arguments.Guid(guid).Stamped(query);
    return Post(inet_method::kQueryMotion2, arguments);
}
