// TArchiverForwarder: the archive interface that the application holds, forwarding to the current
// transport's archiver under its lock (forwarder.h). Its result starts with code 6 (interface not
// supported). GetResult copies the target's current result (code 1 without a target or on time-out).
//
// The stream-command shortcuts and the Alt entries are TArchiverProxy's own: they reach the target through
// this forwarder's locked operations. NotSupported1 and NotSupported2 answer the process-wide results, not
// the forwarder's.
#pragma once

#include "appconn/forwarder.h"
#include "appconn/interfaces/archiver_proxy.h"

class TArchiverForwarder : public TForwarder<TArchiverProxy> {
public:
    static constexpr uint32_t kInterfaceNotSupported = 6;

    TArchiverForwarder() : TForwarder(kInterfaceNotSupported) {}

    TResult* GetResult() override;
    TResult* QueryEvent(const GUID& guid, const TEventQuery& query) override;
    TResult* QueryMotion(const GUID& guid, const TMotionQuery& query) override;
    TResult* QuerySequence(const GUID& guid, const TSequenceQuery& query) override;
    TResult* ExportSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence, bool first,
                            bool second, const TConnectionInfo& connection) override;
    TResult* OpenSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence, bool flag,
                          const TConnectionInfo& connection) override;
    TResult* StreamCommand(const GUID& first, const GUID& second, const TStreamCommand& command) override;
    TResult* QueryMotion2(const GUID& guid, const TMotionQuery& query) override;
};
