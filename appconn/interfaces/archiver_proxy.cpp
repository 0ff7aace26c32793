/*
 * Implements the fifteen concrete archiver entries on top of the abstract ones. Each
 * stream-command shortcut packs its kind, first GUID, value and flag into one TStreamCommand and
 * sends it through the virtual StreamCommand, so a transport's override also serves all nine
 * shortcuts. Each Alt entry forwards to its query through the virtual call. The two NotSupported
 * entries each keep a function-local static result that every archiver object shares.
 */
#include "appconn/interfaces/archiver_proxy.h"

#include "appconn/records/stream_command.h"

namespace {

// The proxy is taken by reference so StreamCommand dispatches to the transport's override, and the
// caller gets back whatever pointer that override answers. The value is reinterpreted as signed:
// 0x80000000 reaches the command as -2147483648.
TResult* Shortcut(TArchiverProxy& proxy, uint8_t kind, const GUID& first, uint32_t value, const GUID& second,
                  int32_t flag) {
    const TStreamCommand command(kind, first, static_cast<int32_t>(value), flag);
    return proxy.StreamCommand(first, second, command);
}

constexpr uint32_t kInterfaceNotSupported = 6;

// The shared answer of an entry the archive does not offer. A call restores code 6 when a caller changed
// it; otherwise it only reads, so threads may share the object.
TResult* NotSupported(TResult& shared) {
    // Writing only on a mismatch means callers that find code 6 never write, so concurrent readers
    // of the shared object don't race with one another.
    if (shared.GetCode() != kInterfaceNotSupported) shared.SetCode(kInterfaceNotSupported);
    return &shared;
}

}  // namespace

TResult* TArchiverProxy::StreamCommand1(const GUID& first, uint32_t value, const GUID& second) {
    return Shortcut(*this, 1, first, value, second, 0);
}

TResult* TArchiverProxy::StreamCommand6(const GUID& first, uint32_t value, const GUID& second) {
    return Shortcut(*this, 6, first, value, second, 0);
}

TResult* TArchiverProxy::StreamCommand2(const GUID& first, uint32_t value, const GUID& second) {
    return Shortcut(*this, 2, first, value, second, 0);
}

TResult* TArchiverProxy::StreamCommand3(const GUID& first, uint32_t value, const GUID& second, uint32_t low,
                                        uint32_t high) {
    // This uses the four-argument constructor, which takes the low and high words in place of a
    // kind and a flag.
    const TStreamCommand command(first, static_cast<int32_t>(value), low, high);
    return StreamCommand(first, second, command);
}

TResult* TArchiverProxy::StreamCommand4(const GUID& first, uint32_t value, const GUID& second,
                                        uint32_t flag) {
    // The cast keeps every bit, so a flag of 0xFFFFFFFF arrives as -1.
    return Shortcut(*this, 4, first, value, second, static_cast<int32_t>(flag));
}

TResult* TArchiverProxy::StreamCommand5(const GUID& first, uint32_t value, const GUID& second) {
    return Shortcut(*this, 5, first, value, second, 0);
}

TResult* TArchiverProxy::StreamCommand7(const GUID& first, uint32_t value, const GUID& second, bool flag) {
    // For example, true gives Flag 1 and false gives Flag 0; no other value can reach the command.
    return Shortcut(*this, 7, first, value, second, flag ? 1 : 0);
}

TResult* TArchiverProxy::StreamCommand8(const GUID& first, uint32_t value, const GUID& second, bool flag) {
    return Shortcut(*this, 8, first, value, second, flag ? 1 : 0);
}

TResult* TArchiverProxy::StreamCommand9(const GUID& first, uint32_t value, const GUID& second) {
    return Shortcut(*this, 9, first, value, second, 0);
}

TResult* TArchiverProxy::QuerySequenceAlt(const GUID& guid, const TSequenceQuery& query) {
    // The call is virtual, so an override of QuerySequence changes this entry too.
    return QuerySequence(guid, query);
}

TResult* TArchiverProxy::QueryMotionAlt(const GUID& guid, const TMotionQuery& query) {
    return QueryMotion(guid, query);
}

TResult* TArchiverProxy::QueryEventAlt(const GUID& guid, const TEventQuery& query) {
    return QueryEvent(guid, query);
}

TResult* TArchiverProxy::QueryMotion2Alt(const GUID& guid, const TMotionQuery& query) {
    return QueryMotion2(guid, query);
}

TResult* TArchiverProxy::NotSupported1(uint32_t, uint32_t) {
    // The object is constructed once, on the first call, even when first calls are concurrent.
    // NotSupported2 has its own separate object.
    static TResult shared(kInterfaceNotSupported, GUID_NULL);
    return NotSupported(shared);
}

TResult* TArchiverProxy::NotSupported2(uint32_t, uint32_t) {
    static TResult shared(kInterfaceNotSupported, GUID_NULL);
    return NotSupported(shared);
}
