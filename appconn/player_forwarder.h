// TPlayerForwarder: the player interface that the application holds, forwarding to the current transport's
// player under its lock (forwarder.h), but only while that player is available (TPlayerProxy::IsAvailable);
// otherwise, as without a target, the result becomes code 1. Its result starts with code 0; GetResult is
// the interface's own (the forwarder's result, no lock).
//
// IsAvailable: true when a target exists and is available, read under the lock; false on time-out.
#pragma once

#include "appconn/forwarder.h"
#include "appconn/interfaces/player_proxy.h"

class TPlayerForwarder : public TForwarder<TPlayerProxy> {
public:
    TPlayerForwarder() : TForwarder(0) {}

    bool IsAvailable() override;
    TResult* QueryEventResult(const GUID& first, const GUID& second, const TEventActionRecordList* events,
                              uint32_t value) override;
    TResult* OpenSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                const TResultBase* outcome, const TConnectionInfo& connection) override;
    TResult* QuerySequenceResult(const GUID& first, const GUID& second, const TVideoSequenceList* sequences,
                                 uint32_t value) override;
    TResult* SequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                               const TResultBase* outcome) override;
    TResult* ExportSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                  const TResultBase* outcome, const TConnectionInfo& connection) override;
    TResult* ExportSequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                     const TResultBase* outcome) override;

private:
    template <class Call>
    TResult* ForwardIfAvailable(Call&& call) {
        return Forward(call, [](TPlayerProxy& t) { return t.IsAvailable(); });
    }
};
