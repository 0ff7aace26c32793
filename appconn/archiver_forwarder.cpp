/*
 * Implements each archive call by handing Forward a lambda that makes the same call on the
 * TArchiverProxy target, with the arguments passed through unchanged. Forward chooses the target
 * and supplies the result that every method returns.
 */
#include "appconn/archiver_forwarder.h"

TResult* TArchiverForwarder::GetResult() {
    return Forward([](TArchiverProxy& t) { return t.GetResult(); });
}

TResult* TArchiverForwarder::QueryEvent(const GUID& guid, const TEventQuery& query) {
    // The lambdas capture by reference, which relies on Forward running them before it returns,
    // while the arguments are still alive.
    return Forward([&](TArchiverProxy& t) { return t.QueryEvent(guid, query); });
}

TResult* TArchiverForwarder::QueryMotion(const GUID& guid, const TMotionQuery& query) {
    return Forward([&](TArchiverProxy& t) { return t.QueryMotion(guid, query); });
}

TResult* TArchiverForwarder::QuerySequence(const GUID& guid, const TSequenceQuery& query) {
    return Forward([&](TArchiverProxy& t) { return t.QuerySequence(guid, query); });
}

TResult* TArchiverForwarder::ExportSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                            bool first, bool second, const TConnectionInfo& connection) {
    return Forward([&](TArchiverProxy& t) {
        return t.ExportSequence(guid, value, sequence, first, second, connection);
    });
}

TResult* TArchiverForwarder::OpenSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                          bool flag, const TConnectionInfo& connection) {
    return Forward(
        [&](TArchiverProxy& t) { return t.OpenSequence(guid, value, sequence, flag, connection); });
}

TResult* TArchiverForwarder::StreamCommand(const GUID& first, const GUID& second,
                                           const TStreamCommand& command) {
    return Forward([&](TArchiverProxy& t) { return t.StreamCommand(first, second, command); });
}

// Takes the same arguments as QueryMotion but reaches the target's separate QueryMotion2 entry.
TResult* TArchiverForwarder::QueryMotion2(const GUID& guid, const TMotionQuery& query) {
    return Forward([&](TArchiverProxy& t) { return t.QueryMotion2(guid, query); });
}
