/*
 * Forwards an archiving application's answers to the current player target. The target is held in
 * an atomic pointer that is read under the forwarder's lock. IsAvailable answers false when the
 * lock can't be taken, when no target is set, or when the target reports a failed last result.
 * Each answer operation hands ForwardIfAvailable a lambda that receives the target and calls its
 * method of the same name.
 */
#include "appconn/player_forwarder.h"

bool TPlayerForwarder::IsAvailable() {
    // When the lock fails, this returns without calling Unlock.
    if (!Lock()) return false;
    // The pointer is loaded once, so the null check and the call use the same target.
    TPlayerProxy* current = target.load();
    // The short circuit means a null target is never dereferenced.
    const bool available = current && current->IsAvailable();
    Unlock();
    return available;
}

TResult* TPlayerForwarder::QueryEventResult(const GUID& first, const GUID& second,
                                            const TEventActionRecordList* events, uint32_t value) {
    return ForwardIfAvailable(
        [&](TPlayerProxy& t) { return t.QueryEventResult(first, second, events, value); });
}

TResult* TPlayerForwarder::OpenSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                              const TResultBase* outcome, const TConnectionInfo& connection) {
    return ForwardIfAvailable(
        [&](TPlayerProxy& t) { return t.OpenSequenceResult(first, second, value, outcome, connection); });
}

TResult* TPlayerForwarder::QuerySequenceResult(const GUID& first, const GUID& second,
                                               const TVideoSequenceList* sequences, uint32_t value) {
    // The sequences pointer, like events above, is handed on unchanged, null included.
    return ForwardIfAvailable(
        [&](TPlayerProxy& t) { return t.QuerySequenceResult(first, second, sequences, value); });
}

TResult* TPlayerForwarder::SequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                             const TResultBase* outcome) {
    return ForwardIfAvailable(
        [&](TPlayerProxy& t) { return t.SequenceCompleted(first, second, value, outcome); });
}

TResult* TPlayerForwarder::ExportSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                                const TResultBase* outcome,
                                                const TConnectionInfo& connection) {
    return ForwardIfAvailable(
        [&](TPlayerProxy& t) { return t.ExportSequenceResult(first, second, value, outcome, connection); });
}

TResult* TPlayerForwarder::ExportSequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                                   const TResultBase* outcome) {
    return ForwardIfAvailable(
        [&](TPlayerProxy& t) { return t.ExportSequenceCompleted(first, second, value, outcome); });
}
