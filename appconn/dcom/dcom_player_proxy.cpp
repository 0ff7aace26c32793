/*
 * Sends archive results to an application over DCOM. Bind asks the directory object for
 * IDCOMPlayer and keeps it in a TDCOMInterfaceBinding. Every result operation goes through the
 * shared Send template, which fetches the interface for the calling apartment, lets the
 * operation's lambda write its blobs and make the call, and stores each HRESULT in the inherited
 * result. A failing call unbinds the proxy, so IsAvailable stays false until the next Bind.
 */
#include "appconn/dcom/dcom_player_proxy.h"

#include "appconn/dcom/dcom_callback_interfaces.h"
#include "appconn/records/outgoing_blob.h"
#include "core/result_factory.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence_list.h"
#include "platform/com/ref.h"

namespace {

// Result objects travel in factory form, written by TResultFactory::WriteResult, while lists and
// connections go bare through TOutgoingBlob::Bare.
TOutgoingBlob FactoryForm(const TResultBase& outcome) {
    return TOutgoingBlob([&](TMemoryStream& bytes) { TResultFactory::WriteResult(&outcome, bytes); });
}

}  // namespace

// Unbinding first means a Bind that fails leaves the proxy unavailable rather than still holding
// an older interface. A null object returns the result's HRESULT as it already stood.
HRESULT TDCOMPlayerProxy::Bind(IUnknown* directoryObject) {
    Unbind();
    if (!directoryObject) return result.GetHResult();
    com::Ref<IDCOMPlayer> player;
    result.SetHResult(com::Query(directoryObject, player.Put()));
    // Only a successful query registers, and then the registration's HRESULT replaces the query's.
    // A failed query leaves its own HRESULT in the result.
    if (player) result.SetHResult(m_binding.Register(player.get(), IID_IDCOMPlayer));
    return result.GetHResult();
}

template <class Call>
TResult* TDCOMPlayerProxy::Send(bool hasPayload, Call call) {
    // When the proxy is unbound, or the list or result object is null, nothing is sent and the
    // result is returned unchanged from the last call.
    if (!IsAvailable() || !hasPayload) return &result;
    com::Ref<IDCOMPlayer> player;
    // The fetched pointer is valid in this apartment and carries its own reference. If the fetch
    // fails, player stays null and the result holds the fetch's HRESULT.
    result.SetHResult(m_binding.Fetch(IID_IDCOMPlayer, player.PutVoid()));
    if (!player) return &result;
    result.SetHResult(call(*player));
    // Any failing call revokes the binding, so later operations return at once until Bind runs
    // again.
    if (result.IsFailure()) Unbind();
    return &result;
}

TResult* TDCOMPlayerProxy::QueryEventResult(const GUID& first, const GUID& second,
                                            const TEventActionRecordList* events, uint32_t value) {
    // events is dereferenced only inside the lambda, and Send runs the lambda only when hasPayload
    // is true.
    return Send(events != nullptr, [&](IDCOMPlayer& player) {
        TOutgoingBlob blob = TOutgoingBlob::Bare(*events);
        return player.QueryEventResult(first, second, blob.Data(), blob.Size(), value);
    });
}

TResult* TDCOMPlayerProxy::OpenSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                              const TResultBase* outcome, const TConnectionInfo& connection) {
    // Both blobs live until the call inside the lambda returns, so the Data pointers stay valid
    // for the whole call.
    return Send(outcome != nullptr, [&](IDCOMPlayer& player) {
        TOutgoingBlob outcomeBlob = FactoryForm(*outcome);
        TOutgoingBlob connectionBlob = TOutgoingBlob::Bare(connection);
        return player.OpenSequenceResult(first, second, value, outcomeBlob.Data(), outcomeBlob.Size(),
                                         connectionBlob.Data(), connectionBlob.Size());
    });
}

TResult* TDCOMPlayerProxy::QuerySequenceResult(const GUID& first, const GUID& second,
                                               const TVideoSequenceList* sequences, uint32_t value) {
    return Send(sequences != nullptr, [&](IDCOMPlayer& player) {
        TOutgoingBlob blob = TOutgoingBlob::Bare(*sequences);
        return player.QuerySequenceResult(first, second, blob.Data(), blob.Size(), value);
    });
}

TResult* TDCOMPlayerProxy::SequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                             const TResultBase* outcome) {
    return Send(outcome != nullptr, [&](IDCOMPlayer& player) {
        TOutgoingBlob blob = FactoryForm(*outcome);
        return player.SequenceCompleted(first, second, value, blob.Data(), blob.Size());
    });
}

TResult* TDCOMPlayerProxy::ExportSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                                const TResultBase* outcome,
                                                const TConnectionInfo& connection) {
    return Send(outcome != nullptr, [&](IDCOMPlayer& player) {
        TOutgoingBlob outcomeBlob = FactoryForm(*outcome);
        TOutgoingBlob connectionBlob = TOutgoingBlob::Bare(connection);
        return player.ExportSequenceResult(first, second, value, outcomeBlob.Data(), outcomeBlob.Size(),
                                           connectionBlob.Data(), connectionBlob.Size());
    });
}

TResult* TDCOMPlayerProxy::ExportSequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                                   const TResultBase* outcome) {
    return Send(outcome != nullptr, [&](IDCOMPlayer& player) {
        TOutgoingBlob blob = FactoryForm(*outcome);
        return player.ExportSequenceCompleted(first, second, value, blob.Data(), blob.Size());
    });
}
