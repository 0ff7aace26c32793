/*
 * Forwards archive requests to the directory object's IDCOMArchiver. Bind queries that interface
 * and registers it in the binding. Each request then fetches it back through the binding, writes
 * its records as bare blobs and calls the matching method. One shared result takes each HRESULT in
 * turn, so callers read it before the next request.
 */
#include "appconn/dcom/dcom_archiver_proxy.h"

#include "appconn/dcom/dcom_callback_interfaces.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/outgoing_blob.h"
#include "appconn/records/sequence_query.h"
#include "appconn/records/stream_command.h"
#include "entities/values/connection_info.h"
#include "entities/values/video_sequence.h"
#include "platform/com/ref.h"

TResult* TDCOMArchiverProxy::Bind(IUnknown* directoryObject) {
    // Unbinding first means a null or failed bind leaves nothing from an earlier bind registered.
    Unbind();
    if (!directoryObject) return &result;
    com::Ref<IDCOMArchiver> archiver;
    // If the query fails, archiver stays null, registration is skipped and the result keeps the
    // query's HRESULT.
    result.SetHResult(com::Query(directoryObject, archiver.Put()));
    // On success the registration's HRESULT overwrites the query's, so IsBound follows the
    // registration alone.
    if (archiver) result.SetHResult(m_binding.Register(archiver.get(), IID_IDCOMArchiver));
    return &result;
}

template <class Call>
TResult* TDCOMArchiverProxy::Request(Call call) {
    // While unbound, the result is answered unchanged and nothing is sent.
    if (!m_binding.IsRegistered()) return &result;
    com::Ref<IDCOMArchiver> archiver;
    // The pointer is fetched again on every request rather than kept, and the result takes the
    // fetch's HRESULT.
    result.SetHResult(m_binding.Fetch(IID_IDCOMArchiver, archiver.PutVoid()));
    // A failed fetch skips the call and leaves the proxy bound.
    if (!archiver) return &result;
    // The call's HRESULT replaces the fetch's.
    result.SetHResult(call(*archiver));
    return &result;
}

TResult* TDCOMArchiverProxy::QueryEvent(const GUID& guid, const TEventQuery& query) {
    return Request([&](IDCOMArchiver& archiver) {
        // The blob is built inside the call, so nothing is serialised while unbound, and its Data
        // stays valid until the method returns.
        TOutgoingBlob blob = TOutgoingBlob::Bare(query);
        return archiver.QueryEvent(guid, blob.Data(), blob.Size());
    });
}

TResult* TDCOMArchiverProxy::QueryMotion(const GUID& guid, const TMotionQuery& query) {
    return Request([&](IDCOMArchiver& archiver) {
        TOutgoingBlob blob = TOutgoingBlob::Bare(query);
        return archiver.QueryMotion(guid, blob.Data(), blob.Size());
    });
}

TResult* TDCOMArchiverProxy::QuerySequence(const GUID& guid, const TSequenceQuery& query) {
    return Request([&](IDCOMArchiver& archiver) {
        TOutgoingBlob blob = TOutgoingBlob::Bare(query);
        return archiver.QuerySequence(guid, blob.Data(), blob.Size());
    });
}

TResult* TDCOMArchiverProxy::ExportSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                            bool first, bool second, const TConnectionInfo& connection) {
    return Request([&](IDCOMArchiver& archiver) {
        TOutgoingBlob sequenceBlob = TOutgoingBlob::Bare(sequence);
        TOutgoingBlob connectionBlob = TOutgoingBlob::Bare(connection);
        // The bool flags travel as DWORD 1 or 0, matching the interface's DWORD slots.
        return archiver.ExportSequence(guid, value, sequenceBlob.Data(), sequenceBlob.Size(), first ? 1 : 0,
                                       second ? 1 : 0, connectionBlob.Data(), connectionBlob.Size());
    });
}

TResult* TDCOMArchiverProxy::OpenSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                          bool flag, const TConnectionInfo& connection) {
    return Request([&](IDCOMArchiver& archiver) {
        TOutgoingBlob sequenceBlob = TOutgoingBlob::Bare(sequence);
        TOutgoingBlob connectionBlob = TOutgoingBlob::Bare(connection);
        return archiver.OpenSequence(guid, value, sequenceBlob.Data(), sequenceBlob.Size(), flag ? 1 : 0,
                                     connectionBlob.Data(), connectionBlob.Size());
    });
}

TResult* TDCOMArchiverProxy::StreamCommand(const GUID& first, const GUID& second,
                                           const TStreamCommand& command) {
    return Request([&](IDCOMArchiver& archiver) {
        TOutgoingBlob blob = TOutgoingBlob::Bare(command);
        return archiver.StreamCommand(first, second, blob.Data(), blob.Size());
    });
}

TResult* TDCOMArchiverProxy::QueryMotion2(const GUID& guid, const TMotionQuery& query) {
    return Request([&](IDCOMArchiver& archiver) {
        TOutgoingBlob blob = TOutgoingBlob::Bare(query);
        return archiver.QueryMotion2(guid, blob.Data(), blob.Size());
    });
}

TResult* TDCOMArchiverProxy::NotifyGuid(const GUID& guid) {
    // NotifyGuid sends only the GUID, with no blob.
    return Request([&](IDCOMArchiver& archiver) { return archiver.NotifyGuid(guid); });
}
