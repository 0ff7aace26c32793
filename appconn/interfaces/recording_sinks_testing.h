// Test support: application sinks that record each call they receive (its name and key values) with the
// calling thread, for the synchronizer and connection-core tests.
#pragma once

#include <string>

#include "Os/active_object_message_testing.h"
#include "appconn/interfaces/application_callbacks.h"
#include "appconn/records/app_command.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/stream_command.h"
#include "core/entity.h"
#include "core/entity_list.h"
#include "core/field_mask.h"
#include "core/guid_list.h"
#include "core/result.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence.h"
#include "entities/values/video_sequence_list.h"

// One object plays all six sinks. Every call appends one line to the journal and reports success,
// so a test compares the journal with the calls it expects.
class RecordingSinks : public TApplicationCallback,
                       public TConfigCallback,
                       public TDeviceCallback,
                       public TEventCallback,
                       public TArchiverCallback,
                       public TArchiverResultCallback {
public:
    // Entries are kept in the order the calls arrived, so a test can check ordering as well as
    // content.
    Journal journal;
    // GetSupportedInterface answers this as it stands. A test may change it before the call to
    // check that the mask reaches the caller unchanged.
    uint8_t supported = 0x2D;

    // Converting this to each base pointer fills the six slots in TApplicationSinks order, so a
    // synchronizer built from this wraps every interface of one object.
    TApplicationSinks All() { return {this, this, this, this, this, this}; }

    bool SendCommand(const TAppCommand& c) override {
        return Add("SendCommand kind " + std::to_string(c.GetKind()) + " code " + std::to_string(c.Code) +
                   " param " + std::to_string(c.Param1));
    }
    bool SendStatus(const TResultBase& s) override {
        // The status is read through TResult, so a test must pass a TResult or a type derived from
        // it.
        return Add("SendStatus " + std::to_string(static_cast<const TResult&>(s).GetCode()));
    }
    uint8_t GetSupportedInterface() override { return supported; }
    TCapabilities GetCapabilities() override {
        // Every capability is set here, the opposite of the base default. A test can therefore
        // tell this sink's answer apart from a default that never reached the sink.
        TCapabilities all(true);
        return all;
    }
    bool DoAction(const TEventDescriptor& e, const TEventActionRecord& a) override {
        return Add("DoAction " + std::to_string(e.GetId()) + " " + std::to_string(a.GetId()));
    }
    // GUID arguments are dropped. Each entry keeps only the one key value a test checks, such as a
    // mask, a count, a class id or a port.
    bool InvalidateConfig(TGuid, const TFieldMask& m) override {
        return Add("InvalidateConfig " + std::to_string(m.GetValue()));
    }
    bool UpdateEntitiesConfig(const TEntityList& l) override {
        return Add("UpdateEntitiesConfig " + std::to_string(l.GetCount()));
    }
    bool AddEntity(const TEntityList& l) override { return Add("AddEntity " + std::to_string(l.GetCount())); }
    bool RemoveEntity(const TGuidList& l) override {
        return Add("RemoveEntity " + std::to_string(l.GetCount()));
    }
    bool SetEntityConfig(const TEntity& e) override {
        return Add("SetEntityConfig " + std::to_string(e.GetClassId()));
    }
    bool StartDevice(TGuid, const TConnectionInfo& c) override {
        return Add("StartDevice " + std::to_string(c.Port));
    }
    bool StopDevice(TGuid) override { return Add("StopDevice"); }
    bool OnRcvEvent(const TEventActionRecord& e) override {
        return Add("OnRcvEvent " + std::to_string(e.GetId()));
    }
    // Archive requests go through Answer, which records the entry and returns code 0 with the null
    // GUID by value.
    TResult NotifyGuid(const GUID&) override { return Answer("NotifyGuid"); }
    TResult QueryEvent(const GUID&, const TEventQuery& q) override {
        return Answer("QueryEvent " + std::to_string(q.W5));
    }
    TResult QueryMotion(const GUID&, const TMotionQuery& q) override {
        return Answer("QueryMotion " + std::to_string(q.M3));
    }
    TResult QuerySequence(const GUID&, const TSequenceQuery& q) override {
        return Answer("QuerySequence " + std::to_string(q.A1));
    }
    TResult OpenSequence(const GUID&, uint32_t v, const TVideoSequence&, uint32_t,
                         const TConnectionInfo&) override {
        return Answer("OpenSequence " + std::to_string(v));
    }
    TResult StreamCommand(const GUID&, const GUID&, const TStreamCommand& c) override {
        // The entry records the command's kind, which tells apart the shortcuts that built the
        // command.
        return Answer("StreamCommand " + std::to_string(c.Kind));
    }
    TResult ExportSequence(const GUID&, uint32_t v, const TVideoSequence&, uint32_t, uint32_t,
                           const TConnectionInfo&) override {
        return Answer("ExportSequence " + std::to_string(v));
    }
    TResult QueryMotion2(const GUID&, const TMotionQuery& q) override {
        return Answer("QueryMotion2 " + std::to_string(q.M3));
    }
    bool QueryEventResult(const GUID&, const GUID&, const TEventActionRecordList& l, uint32_t) override {
        // Result callbacks record only a count or a value; the GUIDs and outcome pointers are
        // never read, so null outcomes are fine here.
        return Add("QueryEventResult " + std::to_string(l.GetCount()));
    }
    bool QuerySequenceResult(const GUID&, const GUID&, const TVideoSequenceList& l, uint32_t) override {
        return Add("QuerySequenceResult " + std::to_string(l.GetCount()));
    }
    bool SequenceCompleted(const GUID&, const GUID&, uint32_t v, const TResultBase*) override {
        return Add("SequenceCompleted " + std::to_string(v));
    }
    bool ExportSequenceResult(const GUID&, const GUID&, uint32_t v, const TResultBase*,
                              const TConnectionInfo&) override {
        return Add("ExportSequenceResult " + std::to_string(v));
    }
    bool ExportSequenceCompleted(const GUID&, const GUID&, uint32_t v, const TResultBase*) override {
        return Add("ExportSequenceCompleted " + std::to_string(v));
    }
    bool OpenSequenceResult(const GUID&, const GUID&, uint32_t v, const TResultBase*,
                            const TConnectionInfo&) override {
        return Add("OpenSequenceResult " + std::to_string(v));
    }

private:
    // This always returns true, so every bool callback reports success. The entry string is moved
    // into the journal rather than copied.
    bool Add(std::string entry) {
        journal.Add(std::move(entry));
        return true;
    }
    // The call is recorded before the answer is built, so the journal shows it even though the
    // result is discarded.
    TResult Answer(std::string entry) {
        Add(std::move(entry));
        return TResult(0, GUID_NULL);
    }
};
