// Fuzz support: application sinks that use what reaches them as an application would (every object is
// written back whole) and accept everything; a fault in what a reader built shows up there.
#pragma once

#include <cstdlib>

#include "appconn/interfaces/application_callbacks.h"
#include "appconn/records/app_command.h"
#include "appconn/records/callback_blob.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/sequence_query.h"
#include "appconn/records/stream_command.h"
#include "core/entity.h"
#include "core/entity_list.h"
#include "core/field_mask.h"
#include "core/guid_list.h"
#include "core/memory_stream.h"
#include "core/object_factory.h"
#include "core/result.h"
#include "core/result_factory.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence.h"
#include "entities/values/video_sequence_list.h"

namespace fuzz_support {

// Aborts the process when the condition is false; the fuzzer reports the abort as a crash.
inline void Check(bool condition) {
    if (!condition) std::abort();
}

// One object implements all six callback interfaces, so a single instance can serve every reader
// under test. Each override hands what it received to Object or Result, which serialise it into a
// scratch stream and drop the bytes. Apart from GetSupportedInterface, every bool answer is true
// and every TResult is the same TResult(0, GUID_NULL), so the caller always carries on.
class WritingSinks : public TApplicationCallback,
                     public TConfigCallback,
                     public TDeviceCallback,
                     public TEventCallback,
                     public TArchiverCallback,
                     public TArchiverResultCallback {
public:
    bool SendCommand(const TAppCommand& c) override { return Object(c); }
    bool SendStatus(const TResultBase& s) override { return Result(&s); }
    // Answers 0 whatever is asked.
    uint8_t GetSupportedInterface() override { return 0; }
    bool DoAction(const TEventDescriptor& e, const TEventActionRecord& a) override {
        // Object always answers true, so the && never short-circuits and both objects are written.
        return Object(e) && Object(a);
    }
    bool InvalidateConfig(TGuid, const TFieldMask& m) override { return Object(m); }
    bool UpdateEntitiesConfig(const TEntityList& l) override { return Object(l); }
    bool AddEntity(const TEntityList& l) override { return Object(l); }
    bool RemoveEntity(const TGuidList& l) override { return Object(l); }
    bool SetEntityConfig(const TEntity& e) override { return Object(e); }
    bool StartDevice(TGuid, const TConnectionInfo& c) override { return Object(c); }
    // Only a GUID arrives here, so there is nothing to write.
    bool StopDevice(TGuid) override { return true; }
    bool OnRcvEvent(const TEventActionRecord& e) override { return Object(e); }
    TResult NotifyGuid(const GUID&) override { return Done(true); }
    TResult QueryEvent(const GUID&, const TEventQuery& q) override { return Done(Object(q)); }
    TResult QueryMotion(const GUID&, const TMotionQuery& q) override { return Done(Object(q)); }
    TResult QuerySequence(const GUID&, const TSequenceQuery& q) override { return Done(Object(q)); }
    TResult OpenSequence(const GUID&, uint32_t, const TVideoSequence& s, uint32_t flag,
                         const TConnectionInfo& c) override {
        // The flag must be 0 or 1; any other value that a reader passes on aborts.
        Check(flag <= 1);
        return Done(Object(s) && Object(c));
    }
    TResult StreamCommand(const GUID&, const GUID&, const TStreamCommand& c) override {
        return Done(Object(c));
    }
    TResult ExportSequence(const GUID&, uint32_t, const TVideoSequence& s, uint32_t a, uint32_t b,
                           const TConnectionInfo& c) override {
        // Both of these arguments must be 0 or 1; any other value aborts.
        Check(a <= 1 && b <= 1);
        return Done(Object(s) && Object(c));
    }
    TResult QueryMotion2(const GUID&, const TMotionQuery& q) override { return Done(Object(q)); }
    bool QueryEventResult(const GUID&, const GUID&, const TEventActionRecordList& l, uint32_t) override {
        return Object(l);
    }
    bool QuerySequenceResult(const GUID&, const GUID&, const TVideoSequenceList& l, uint32_t) override {
        return Object(l);
    }
    bool SequenceCompleted(const GUID&, const GUID&, uint32_t, const TResultBase* r) override {
        // A null result pointer aborts inside Result.
        return Result(r);
    }
    bool ExportSequenceResult(const GUID&, const GUID&, uint32_t, const TResultBase* r,
                              const TConnectionInfo& c) override {
        return Result(r) && Object(c);
    }
    bool ExportSequenceCompleted(const GUID&, const GUID&, uint32_t, const TResultBase* r) override {
        return Result(r);
    }
    bool OpenSequenceResult(const GUID&, const GUID&, uint32_t, const TResultBase* r,
                            const TConnectionInfo& c) override {
        return Result(r) && Object(c);
    }

private:
    // Writes the whole object with WriteBareBlob, so every field is read and a bad length or
    // pointer left by the reader faults here. The bytes are discarded and the answer is always
    // true.
    template <class T>
    static bool Object(const T& object) {
        TMemoryStream bytes(512);
        WriteBareBlob(bytes, object);
        return true;
    }
    // A null result aborts before anything is written. Otherwise TResultFactory::WriteResult
    // serialises the result through the factory, and the bytes are discarded.
    static bool Result(const TResultBase* result) {
        Check(result != nullptr);
        TMemoryStream bytes(512);
        TResultFactory::WriteResult(result, bytes);
        return true;
    }
    // The bool is ignored: callers compute it only so that the objects are written.
    static TResult Done(bool) { return TResult(0, GUID_NULL); }
};

}  // namespace fuzz_support
