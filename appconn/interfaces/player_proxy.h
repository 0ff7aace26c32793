// TPlayerProxy: the player side of the remote directory: an archiving application sends the answers to
// archive requests through it. Implemented by the connection core's player forwarder and by each
// transport; results as in directory_proxy.h.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "platform/base/types.h"

class TConnectionInfo;
class TEventActionRecordList;
class TResultBase;
class TVideoSequenceList;

class TPlayerProxy {
public:
    TPlayerProxy(const TPlayerProxy&) = delete;
    TPlayerProxy& operator=(const TPlayerProxy&) = delete;
    virtual ~TPlayerProxy() = default;

    virtual TResult* GetResult() { return &result; }
    // True while the last result is not a failure (TResult::IsFailure).
    virtual bool IsAvailable() { return !result.IsFailure(); }
    virtual TResult* QueryEventResult(const GUID& first, const GUID& second,
                                      const TEventActionRecordList* events, uint32_t value) = 0;
    virtual TResult* OpenSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                        const TResultBase* outcome, const TConnectionInfo& connection) = 0;
    virtual TResult* QuerySequenceResult(const GUID& first, const GUID& second,
                                         const TVideoSequenceList* sequences, uint32_t value) = 0;
    virtual TResult* SequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                       const TResultBase* outcome) = 0;
    virtual TResult* ExportSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                          const TResultBase* outcome, const TConnectionInfo& connection) = 0;
    virtual TResult* ExportSequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                             const TResultBase* outcome) = 0;

protected:
    // The result starts with that code and the null GUID.
    explicit TPlayerProxy(uint32_t code) : result(code, GUID_NULL) {}

    TResult result;
};
