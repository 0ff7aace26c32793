// TArchiverProxy: the archive of the remote directory as an application calls it: event, motion and
// sequence queries, opening and exporting sequences, commands to a playing stream. Implemented by the
// connection core's archiver forwarder and by each transport; results as in directory_proxy.h.
//
// The class implements its last fifteen operations itself, on top of the seven abstract ones: the nine
// stream-command shortcuts build one TStreamCommand (Guid = the first GUID) and call StreamCommand; the
// four Alt entries pass their arguments to the query of the same name; NotSupported1 and NotSupported2
// ignore their arguments and answer one process-wide result each (shared by every archiver object), set
// to code 6 (interface not supported).
#pragma once

#include <cstdint>

#include "core/result.h"
#include "platform/base/types.h"

class TConnectionInfo;
class TEventQuery;
class TMotionQuery;
class TSequenceQuery;
class TStreamCommand;
class TVideoSequence;

class TArchiverProxy {
public:
    TArchiverProxy(const TArchiverProxy&) = delete;
    TArchiverProxy& operator=(const TArchiverProxy&) = delete;
    virtual ~TArchiverProxy() = default;

    virtual TResult* GetResult() { return &result; }
    virtual TResult* QueryEvent(const GUID& guid, const TEventQuery& query) = 0;
    virtual TResult* QueryMotion(const GUID& guid, const TMotionQuery& query) = 0;
    virtual TResult* QuerySequence(const GUID& guid, const TSequenceQuery& query) = 0;
    virtual TResult* ExportSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                    bool first, bool second, const TConnectionInfo& connection) = 0;
    virtual TResult* OpenSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence, bool flag,
                                  const TConnectionInfo& connection) = 0;
    virtual TResult* StreamCommand(const GUID& first, const GUID& second, const TStreamCommand& command) = 0;
    virtual TResult* QueryMotion2(const GUID& guid, const TMotionQuery& query) = 0;

    // Kinds 1, 6, 2, 5, 9 (this is their order): Value = value, Flag 0, LongValue 0.
    virtual TResult* StreamCommand1(const GUID& first, uint32_t value, const GUID& second);
    virtual TResult* StreamCommand6(const GUID& first, uint32_t value, const GUID& second);
    virtual TResult* StreamCommand2(const GUID& first, uint32_t value, const GUID& second);
    // Kind 3: Value = value, Flag 0, LongValue = high:low.
    virtual TResult* StreamCommand3(const GUID& first, uint32_t value, const GUID& second, uint32_t low,
                                    uint32_t high);
    // Kind 4: Flag = all 32 bits of flag.
    virtual TResult* StreamCommand4(const GUID& first, uint32_t value, const GUID& second, uint32_t flag);
    virtual TResult* StreamCommand5(const GUID& first, uint32_t value, const GUID& second);
    // Kinds 7 and 8: Flag 1 for true, else 0.
    virtual TResult* StreamCommand7(const GUID& first, uint32_t value, const GUID& second, bool flag);
    virtual TResult* StreamCommand8(const GUID& first, uint32_t value, const GUID& second, bool flag);
    virtual TResult* StreamCommand9(const GUID& first, uint32_t value, const GUID& second);
    virtual TResult* QuerySequenceAlt(const GUID& guid, const TSequenceQuery& query);
    virtual TResult* QueryMotionAlt(const GUID& guid, const TMotionQuery& query);
    virtual TResult* QueryEventAlt(const GUID& guid, const TEventQuery& query);
    virtual TResult* NotSupported1(uint32_t, uint32_t);
    virtual TResult* QueryMotion2Alt(const GUID& guid, const TMotionQuery& query);
    virtual TResult* NotSupported2(uint32_t, uint32_t);

protected:
    // The result starts with that code and the null GUID.
    explicit TArchiverProxy(uint32_t code) : result(code, GUID_NULL) {}

    TResult result;
};
