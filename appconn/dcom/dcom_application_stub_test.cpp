// TDCOMApplicationStub: its interface map and reference count, and each of the 25 callback methods with
// no sink, a sink answering true or false, and blobs that cannot be read.
#include "appconn/dcom/dcom_application_stub.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Os/active_object_message_testing.h"
#include "appconn/records/app_command_factory.h"
#include "appconn/records/app_command_kinds.h"
#include "appconn/records/appconn_classes.h"
#include "appconn/records/callback_blob.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/sequence_query.h"
#include "appconn/records/stream_command.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/field_mask.h"
#include "core/guid_list.h"
#include "core/result.h"
#include "core/result_factory.h"
#include "core/streamable_test_support.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence.h"
#include "entities/values/video_sequence_list.h"
#include "platform/com/ref.h"

using namespace streamable_test;

namespace {

using Stub = TDCOMApplicationStub;
using Image = std::vector<BYTE>;

// The code the application, device and configuration methods answer for a blob they cannot read.
constexpr HRESULT kUnreadable = Stub::kAnswerUnreadable;

// Journal entries name a GUID by its Data1 alone, as eight lowercase hex digits. The other fields
// do not appear.
std::string Id(const GUID& guid) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", guid.Data1);
    return text;
}

// One sink object per interface role: each call is journalled as "<role>: <call and key values>".
// Bool operations answer `answer`; archiver operations answer `archiverAnswer`.
class ScriptedSinks : public TApplicationCallback,
                      public TConfigCallback,
                      public TDeviceCallback,
                      public TEventCallback,
                      public TArchiverCallback,
                      public TArchiverResultCallback {
public:
    // All six role objects share one journal, so entries keep their order across roles, and the
    // role prefix shows which sink a method reached.
    ScriptedSinks(Journal& journal, std::string role) : journal(journal), role(std::move(role)) {}

    // By default every bool operation answers true and every archiver operation returns code 0.
    // SinksAnswer changes both on all six roles.
    bool answer = true;
    TResult archiverAnswer{0, GUID_NULL};

    bool SendCommand(const TAppCommand& c) override {
        // Journals GetKind and Param1. The unknown-kind test expects kind 0 with Param1 still 7,
        // so the base fields survive a fallback read.
        return Add("SendCommand kind " + std::to_string(c.GetKind()) + " param " + std::to_string(c.Param1));
    }
    bool SendStatus(const TResultBase& s) override {
        // Casts to TResult to read its code, since every status blob here is written from a
        // TResult.
        return Add("SendStatus code " + std::to_string(static_cast<const TResult&>(s).GetCode()));
    }
    // The stub does not call this; it answers 0.
    uint8_t GetSupportedInterface() override { return 0; }
    bool DoAction(const TEventDescriptor& e, const TEventActionRecord& a) override {
        return Add("DoAction " + std::to_string(e.GetId()) + " " + std::to_string(a.GetId()));
    }
    bool InvalidateConfig(TGuid entity, const TFieldMask& m) override {
        return Add("InvalidateConfig " + Id(*entity.GetGuid()) + " mask " + std::to_string(m.GetValue()));
    }
    bool UpdateEntitiesConfig(const TEntityList& l) override {
        return Add("UpdateEntitiesConfig " + std::to_string(l.GetCount()));
    }
    bool AddEntity(const TEntityList& l) override { return Add("AddEntity " + std::to_string(l.GetCount())); }
    bool RemoveEntity(const TGuidList& l) override {
        return Add("RemoveEntity " + std::to_string(l.GetCount()));
    }
    bool SetEntityConfig(const TEntity& e) override {
        return Add("SetEntityConfig class " + std::to_string(e.GetClassId()) + " " + Id(e.GetGuid()));
    }
    bool StartDevice(TGuid device, const TConnectionInfo& c) override {
        return Add("StartDevice " + Id(*device.GetGuid()) + " port " + std::to_string(c.Port));
    }
    bool StopDevice(TGuid device) override { return Add("StopDevice " + Id(*device.GetGuid())); }
    bool OnRcvEvent(const TEventActionRecord& e) override {
        return Add("OnRcvEvent " + std::to_string(e.GetId()));
    }
    TResult NotifyGuid(const GUID& g) override { return Archive("NotifyGuid " + Id(g)); }
    TResult QueryEvent(const GUID& g, const TEventQuery& q) override {
        return Archive("QueryEvent " + Id(g) + " w5 " + std::to_string(q.W5));
    }
    TResult QueryMotion(const GUID& g, const TMotionQuery& q) override {
        return Archive("QueryMotion " + Id(g) + " m3 " + std::to_string(q.M3));
    }
    TResult QuerySequence(const GUID& g, const TSequenceQuery& q) override {
        return Archive("QuerySequence " + Id(g) + " a1 " + std::to_string(q.A1));
    }
    TResult OpenSequence(const GUID& g, uint32_t v, const TVideoSequence& s, uint32_t flag,
                         const TConnectionInfo& c) override {
        return Archive("OpenSequence " + Id(g) + " " + std::to_string(v) + " seq " + std::to_string(s.Value) +
                       " flag " + std::to_string(flag) + " port " + std::to_string(c.Port));
    }
    TResult StreamCommand(const GUID& first, const GUID& second, const TStreamCommand& c) override {
        return Archive("StreamCommand " + Id(first) + " " + Id(second) + " kind " + std::to_string(c.Kind));
    }
    TResult ExportSequence(const GUID& g, uint32_t v, const TVideoSequence& s, uint32_t a, uint32_t b,
                           const TConnectionInfo& c) override {
        return Archive("ExportSequence " + Id(g) + " " + std::to_string(v) + " seq " +
                       std::to_string(s.Value) + " flags " + std::to_string(a) + " " + std::to_string(b) +
                       " port " + std::to_string(c.Port));
    }
    TResult QueryMotion2(const GUID& g, const TMotionQuery& q) override {
        return Archive("QueryMotion2 " + Id(g) + " m3 " + std::to_string(q.M3));
    }
    // Player operations return bool, but the stub ignores it, which is why every player row
    // expects 0 whatever answer is set.
    bool QueryEventResult(const GUID& a, const GUID& b, const TEventActionRecordList& l,
                          uint32_t v) override {
        return Add("QueryEventResult " + Id(a) + " " + Id(b) + " records " + std::to_string(l.GetCount()) +
                   " value " + std::to_string(v));
    }
    bool QuerySequenceResult(const GUID& a, const GUID& b, const TVideoSequenceList& l, uint32_t v) override {
        return Add("QuerySequenceResult " + Id(a) + " " + Id(b) + " sequences " +
                   std::to_string(l.GetCount()) + " value " + std::to_string(v));
    }
    bool SequenceCompleted(const GUID& a, const GUID& b, uint32_t v, const TResultBase* r) override {
        return Add("SequenceCompleted " + Id(a) + " " + Id(b) + " " + std::to_string(v) + Code(r));
    }
    bool ExportSequenceResult(const GUID& a, const GUID& b, uint32_t v, const TResultBase* r,
                              const TConnectionInfo& c) override {
        return Add("ExportSequenceResult " + Id(a) + " " + Id(b) + " " + std::to_string(v) + Code(r) +
                   " port " + std::to_string(c.Port));
    }
    bool ExportSequenceCompleted(const GUID& a, const GUID& b, uint32_t v, const TResultBase* r) override {
        return Add("ExportSequenceCompleted " + Id(a) + " " + Id(b) + " " + std::to_string(v) + Code(r));
    }
    bool OpenSequenceResult(const GUID& a, const GUID& b, uint32_t v, const TResultBase* r,
                            const TConnectionInfo& c) override {
        return Add("OpenSequenceResult " + Id(a) + " " + Id(b) + " " + std::to_string(v) + Code(r) +
                   " port " + std::to_string(c.Port));
    }

private:
    // Prints " null" for a missing result, so a null pointer reaching the sink would show in the
    // entry. The expected entries all carry " code 2".
    static std::string Code(const TResultBase* r) {
        return r ? " code " + std::to_string(static_cast<const TResult*>(r)->GetCode()) : " null";
    }
    // Journals the call and returns the scripted bool. Archive below does the same for archiver
    // operations but returns the scripted TResult.
    bool Add(const std::string& entry) {
        journal.Add(role + ": " + entry);
        return answer;
    }
    TResult Archive(const std::string& entry) {
        journal.Add(role + ": " + entry);
        return archiverAnswer;
    }

    Journal& journal;
    std::string role;
};

// Captures whatever write puts into a TMemoryStream as a byte vector that the tests can copy and
// damage.
template <class Write>
Image ImageOf(Write write) {
    TMemoryStream bytes(512);
    write(bytes);
    return Image(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

TConnectionInfo Connection() {
    TConnectionInfo connection;
    // Port 7000 marks the connection in journal entries as "port 7000", whether it was read in
    // factory form or bare.
    connection.Port = 7000;
    return connection;
}

TVideoSequence Sequence() {
    TVideoSequence sequence;
    // Value 42 shows up as "seq 42" when the sequence reaches the sink.
    sequence.Value = 42;
    return sequence;
}

// Code 2 travels in the status blob and in every player outcome blob, and reappears as "code 2" in
// the entries.
const TResult kStatus(2, kGuidA);

// The well-formed blobs of every method.
struct Images {
    // Built once per fixture. Blobs copies an image before spoiling it, so a spoiled case never
    // alters the well-formed original.
    Image status = ImageOf([](TMemoryStream& s) { TResultFactory::WriteResult(&kStatus, s); });
    Image command = ImageOf([](TMemoryStream& s) {
        // A TFourDwordCommand written by the factory, which the sink expects to see as kind 5 with
        // Param1 7.
        TFourDwordCommand command;
        command.Param1 = 7;
        TAppCommandFactory::WriteCommand(command, s);
    });
    // The test expects this entity to read back with class id 2 and GUID kGuidC.
    Image entity = ImageOf([](TMemoryStream& s) { TEntityFactory::WriteEntity(TEntity(kGuidC), s, 0); });
    // StartDevice takes its connection in factory form, while OpenSequence, ExportSequence and the
    // player methods take the bare connection image below.
    Image connectionObject =
        ImageOf([](TMemoryStream& s) { TObjectFactory::WriteObject(Connection(), s, 0); });
    // DoAction's blob holds two stamped records back to back, descriptor first.
    Image actions = ImageOf([](TMemoryStream& s) {
        WriteStampedBlob(s, TEventDescriptor(0x40000001, kGuidA, 0, nullptr));
        WriteStampedBlob(s, TEventActionRecord(5, kGuidB, 0, nullptr));
    });
    Image entities = ImageOf([](TMemoryStream& s) {
        TEntityList list;
        list.Add(TEntity(kGuidA));
        list.Add(TEntity(kGuidB));
        TObjectFactory::WriteObject(list, s, 0);
    });
    Image mask = ImageOf([](TMemoryStream& s) { TObjectFactory::WriteObject(TFieldMask(3u), s, 0); });
    Image guids = ImageOf([](TMemoryStream& s) {
        TGuidList list;
        list.Add(kGuidA);
        TObjectFactory::WriteObject(list, s, 0);
    });
    // OnRcvEvent takes its record bare, not stamped as DoAction's are.
    Image event =
        ImageOf([](TMemoryStream& s) { WriteBareBlob(s, TEventActionRecord(8, kGuidA, 0, nullptr)); });
    Image eventQuery = ImageOf([](TMemoryStream& s) {
        TEventQuery query;
        query.W5 = 9;
        WriteBareBlob(s, query);
    });
    Image motionQuery = ImageOf([](TMemoryStream& s) {
        TMotionQuery query;
        query.M3 = 3;
        WriteBareBlob(s, query);
    });
    Image sequenceQuery = ImageOf([](TMemoryStream& s) {
        TSequenceQuery query;
        query.A1 = 4;
        WriteBareBlob(s, query);
    });
    Image sequence = ImageOf([](TMemoryStream& s) { WriteBareBlob(s, Sequence()); });
    Image connection = ImageOf([](TMemoryStream& s) { WriteBareBlob(s, Connection()); });
    Image streamCommand =
        ImageOf([](TMemoryStream& s) { WriteBareBlob(s, TStreamCommand(4, kGuidA, 1, 2)); });
    // One record, so the expected entry reads "records 1".
    Image records = ImageOf([](TMemoryStream& s) {
        TEventActionRecordList list(0, 0);
        list.Append(std::make_unique<TEventActionRecord>(1, kGuidA, 0, nullptr));
        WriteBareBlob(s, list);
    });
    // Two default sequences, so the expected entry reads "sequences 2".
    Image sequences = ImageOf([](TMemoryStream& s) {
        TVideoSequenceList list(0, 0, GUID_NULL);
        list.Append(std::make_unique<TVideoSequence>());
        list.Append(std::make_unique<TVideoSequence>());
        WriteBareBlob(s, list);
    });
};

// Overwrites the first four bytes with length, least significant byte first, as the blob's length
// word.
void SetLength(Image& image, uint32_t length) {
    for (int i = 0; i < 4; ++i) image[i] = static_cast<BYTE>(length >> (8 * i));
}

// The ways a blob cannot be read.
enum class Spoil { kNone, kWrongPayload, kCutElement, kShorterThanHeader, kLengthPastSize, kNullData };

struct Blob {
    Image bytes;
    bool null = false;
    const BYTE* data() const { return null ? nullptr : bytes.data(); }
    DWORD size() const { return static_cast<DWORD>(bytes.size()); }
};

Blob Spoiled(const Image& good, Spoil spoil) {
    Blob blob{good};
    switch (spoil) {
        case Spoil::kNone:
            break;
        // Replaces the blob with four raw bytes written straight to the stream, which is not a
        // record of the expected form.
        case Spoil::kWrongPayload:
            blob.bytes = ImageOf([](TMemoryStream& s) {
                const BYTE garbage[] = {0xEF, 0xBE, 0xAD, 0xDE};
                s.Write(garbage, sizeof garbage, nullptr);
            });
            break;
        // Drops the last byte and rewrites the length word to match, so the header is consistent
        // but the final element is cut. A 20-byte blob becomes 19 bytes with length word 19.
        case Spoil::kCutElement:
            blob.bytes.pop_back();
            SetLength(blob.bytes, blob.size());
            break;
        // Keeps only the four length bytes, leaving the blob shorter than its header.
        case Spoil::kShorterThanHeader:
            blob.bytes.resize(4);
            break;
        // Makes the length word claim one byte more than the blob holds: a 20-byte blob says 21.
        case Spoil::kLengthPastSize:
            SetLength(blob.bytes, blob.size() + 1);
            break;
        // Keeps the size but hands the method a null data pointer.
        case Spoil::kNullData:
            blob.null = true;
            break;
    }
    return blob;
}

// Hands a method its blobs: the one at position `spoiled` spoiled as `spoil`, the others well-formed.
struct Blobs {
    // -1 matches no position, so a default Blobs{} leaves every blob well-formed.
    int spoiled = -1;
    Spoil spoil = Spoil::kNone;
    Blob operator()(int position, const Image& good) const {
        return Spoiled(good, position == spoiled ? spoil : Spoil::kNone);
    }
};

// Placeholder in the unreadable column for StopDevice and NotifyGuid. Their blobCount is 0, so the
// spoil loop never compares against it.
constexpr HRESULT kNotApplicable = -1;

struct Method {
    const char* name;
    // Each position below this count is spoiled in turn, with the other blobs left well-formed.
    int blobCount;
    std::function<HRESULT(Stub&, const Images&, const Blobs&)> call;
    // The sink's journal entry for well-formed blobs.
    std::string called;
    HRESULT noSink;
    HRESULT sinkTrue;
    HRESULT sinkFalse;
    HRESULT unreadable;  // kNotApplicable without a blob
};

// The 25 methods in the order of their interfaces, with the answers the directory expects.
std::vector<Method> Methods() {
    // Each row lists its expected answers in the order no sink, sink true, sink false, unreadable
    // blob. SendStatus's 1, 0, 1, kUnreadable is the application pattern.
    const std::string a = Id(kGuidA), b = Id(kGuidB);
    return {
        {"SendStatus", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.status);
             return s.SendStatus(x.data(), x.size());
         },
         "application: SendStatus code 2", 1, 0, 1, kUnreadable},
        {"SendCommand", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.command);
             return s.SendCommand(x.data(), x.size());
         },
         "application: SendCommand kind 5 param 7", 0, 0, 0, 0},
        {"SetEntityConfig", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.entity);
             return s.SetEntityConfig(x.data(), x.size());
         },
         "device: SetEntityConfig class 2 " + Id(kGuidC), 1, 0, 1, kUnreadable},
        // An unreadable connection answers 1, not the unreadable code.
        {"StartDevice", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             // Uses the factory-form connectionObject image, not the bare connection image that
             // the archiver and player rows use.
             Blob x = pick(0, i.connectionObject);
             return s.StartDevice(kGuidA, x.data(), x.size());
         },
         "device: StartDevice " + a + " port 7000", 1, 0, 1, 1},
        {"StopDevice", 0, [](Stub& s, const Images&, const Blobs&) { return s.StopDevice(kGuidA); },
         "device: StopDevice " + a, 1, 0, 1, kNotApplicable},
        {"DoAction", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             // The blob's descriptor id 0x40000001 is journalled in decimal as 1073741825,
             // replacing the stub's kEventIdBase starting value.
             Blob x = pick(0, i.actions);
             return s.DoAction(x.data(), x.size());
         },
         "application: DoAction 1073741825 5", 1, 0, 1, kUnreadable},
        {"UpdateEntitiesConfig", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.entities);
             return s.UpdateEntitiesConfig(x.data(), x.size());
         },
         "config: UpdateEntitiesConfig 2", 1, 0, 1, kUnreadable},
        {"InvalidateConfig", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.mask);
             return s.InvalidateConfig(kGuidA, x.data(), x.size());
         },
         "config: InvalidateConfig " + a + " mask 3", 1, 0, 1, kUnreadable},
        {"AddEntity", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.entities);
             return s.AddEntity(x.data(), x.size());
         },
         "config: AddEntity 2", 1, 0, 1, kUnreadable},
        {"RemoveEntity", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.guids);
             return s.RemoveEntity(x.data(), x.size());
         },
         "config: RemoveEntity 1", 1, 0, 1, kUnreadable},
        // Without its sink the event interface answers 0, and so for a record it cannot read.
        {"OnRcvEvent", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.event);
             return s.OnRcvEvent(x.data(), x.size());
         },
         "event: OnRcvEvent 8", 0, 0, 1, 0},
        // The archiver interface answers 1 for a request handled, 0 otherwise.
        {"NotifyGuid", 0, [](Stub& s, const Images&, const Blobs&) { return s.NotifyGuid(kGuidA); },
         "archiver: NotifyGuid " + a, 0, 1, 0, kNotApplicable},
        {"QueryEvent", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.eventQuery);
             return s.QueryEvent(kGuidA, x.data(), x.size());
         },
         "archiver: QueryEvent " + a + " w5 9", 0, 1, 0, 0},
        {"QueryMotion", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.motionQuery);
             return s.QueryMotion(kGuidA, x.data(), x.size());
         },
         "archiver: QueryMotion " + a + " m3 3", 0, 1, 0, 0},
        {"QuerySequence", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.sequenceQuery);
             return s.QuerySequence(kGuidA, x.data(), x.size());
         },
         "archiver: QuerySequence " + a + " a1 4", 0, 1, 0, 0},
        // Flags travel as 32-bit values and reach the application as 0 or 1.
        {"OpenSequence", 2,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.sequence), y = pick(1, i.connection);
             // flag 5 is expected to reach the sink as 1.
             return s.OpenSequence(kGuidA, 11, x.data(), x.size(), 5, y.data(), y.size());
         },
         "archiver: OpenSequence " + a + " 11 seq 42 flag 1 port 7000", 0, 1, 0, 0},
        {"StreamCommand", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.streamCommand);
             return s.StreamCommand(kGuidA, kGuidB, x.data(), x.size());
         },
         "archiver: StreamCommand " + a + " " + b + " kind 4", 0, 1, 0, 0},
        {"ExportSequence", 2,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.sequence), y = pick(1, i.connection);
             // Flags 7 and 0 are expected to reach the sink as 1 and 0.
             return s.ExportSequence(kGuidA, 12, x.data(), x.size(), 7, 0, y.data(), y.size());
         },
         "archiver: ExportSequence " + a + " 12 seq 42 flags 1 0 port 7000", 0, 1, 0, 0},
        {"QueryMotion2", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.motionQuery);
             return s.QueryMotion2(kGuidA, x.data(), x.size());
         },
         "archiver: QueryMotion2 " + a + " m3 3", 0, 1, 0, 0},
        // The player interface answers 0 whatever happens.
        {"QueryEventResult", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.records);
             return s.QueryEventResult(kGuidA, kGuidB, x.data(), x.size(), 1);
         },
         "result: QueryEventResult " + a + " " + b + " records 1 value 1", 0, 0, 0, 0},
        {"QuerySequenceResult", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.sequences);
             return s.QuerySequenceResult(kGuidA, kGuidB, x.data(), x.size(), 1);
         },
         "result: QuerySequenceResult " + a + " " + b + " sequences 2 value 1", 0, 0, 0, 0},
        {"OpenSequenceResult", 2,
         [](Stub& s, const Images& i, const Blobs& pick) {
             // Player outcome blobs reuse the status image, a factory-form TResult with code 2.
             Blob x = pick(0, i.status), y = pick(1, i.connection);
             return s.OpenSequenceResult(kGuidA, kGuidB, 16, x.data(), x.size(), y.data(), y.size());
         },
         "result: OpenSequenceResult " + a + " " + b + " 16 code 2 port 7000", 0, 0, 0, 0},
        {"SequenceCompleted", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.status);
             return s.SequenceCompleted(kGuidA, kGuidB, 13, x.data(), x.size());
         },
         "result: SequenceCompleted " + a + " " + b + " 13 code 2", 0, 0, 0, 0},
        {"ExportSequenceResult", 2,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.status), y = pick(1, i.connection);
             return s.ExportSequenceResult(kGuidA, kGuidB, 14, x.data(), x.size(), y.data(), y.size());
         },
         "result: ExportSequenceResult " + a + " " + b + " 14 code 2 port 7000", 0, 0, 0, 0},
        {"ExportSequenceCompleted", 1,
         [](Stub& s, const Images& i, const Blobs& pick) {
             Blob x = pick(0, i.status);
             return s.ExportSequenceCompleted(kGuidA, kGuidB, 15, x.data(), x.size());
         },
         "result: ExportSequenceCompleted " + a + " " + b + " 15 code 2", 0, 0, 0, 0},
    };
}

class DcomApplicationStub : public ::testing::Test {
protected:
    // Registers the application-connection classes once for the suite, before any test builds or
    // reads a blob.
    static void SetUpTestSuite() { RegisterApplicationConnectionClasses(); }

    // Attach adopts the reference Create returned, so the count starts at 1. The reference tests
    // check this with AddRef returning 2.
    DcomApplicationStub() { stub.Attach(Stub::Create()); }

    // Every role its own sink object, so a call that reaches the wrong one shows.
    void ConnectSinks() {
        ASSERT_TRUE(stub->SetSinks({&application, &config, &device, &archiver, &result, &event}));
    }
    void SinksAnswer(bool answer) {
        // Applies the same answer to all six roles, so whichever sink a method reaches answers as
        // scripted. archiverAnswer uses code 0 for true and 1 for false.
        for (ScriptedSinks* sinks : {&application, &config, &device, &archiver, &result, &event}) {
            sinks->answer = answer;
            // Code 1 is a failed operation.
            sinks->archiverAnswer = TResult(answer ? 0 : 1, GUID_NULL);
        }
    }

    // The journal is declared before the sinks that hold it, and stub after them, so the stub is
    // released before the sinks are destroyed.
    Journal journal;
    ScriptedSinks application{journal, "application"}, config{journal, "config"}, device{journal, "device"},
        archiver{journal, "archiver"}, result{journal, "result"}, event{journal, "event"};
    com::Ref<Stub> stub;
    const Images images;
};

TEST_F(DcomApplicationStub, QueryInterfaceAnswersTheSixInterfacesAndIUnknownAsTheFirst) {
    // Every lookup starts from the IDCOMAppCallback-based identity pointer.
    IUnknown* identity = stub->GetUnknown();
    struct Case {
        const IID* iid;
        void* expected;
    };
    const Case cases[] = {
        {&IID_IUnknown, static_cast<IDCOMAppCallback*>(stub.get())},
        {&IID_IDCOMAppCallback, static_cast<IDCOMAppCallback*>(stub.get())},
        {&IID_IDCOMDeviceCallback, static_cast<IDCOMDeviceCallback*>(stub.get())},
        {&IID_IDCOMEventCallback, static_cast<IDCOMEventCallback*>(stub.get())},
        {&IID_IDCOMConfigCallback, static_cast<IDCOMConfigCallback*>(stub.get())},
        {&IID_IDCOMPlayer, static_cast<IDCOMPlayer*>(stub.get())},
        {&IID_IDCOMArchiver, static_cast<IDCOMArchiver*>(stub.get())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(*c.iid));
        void* out = nullptr;
        ASSERT_EQ(identity->QueryInterface(*c.iid, &out), S_OK);
        EXPECT_EQ(out, c.expected);
        // Every interface answers the same identity.
        IUnknown* again = nullptr;
        // Asking any returned interface for IUnknown must give back the same identity pointer.
        ASSERT_EQ(static_cast<IUnknown*>(out)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)),
                  S_OK);
        EXPECT_EQ(again, identity);
        // Both references taken by the two QueryInterface calls are released, so the count returns
        // to 1 after each case.
        again->Release();
        static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(stub->AddRef(), 2u);  // every reference the table took was given back
    EXPECT_EQ(stub->Release(), 1u);
}

TEST_F(DcomApplicationStub, AForeignInterfaceClearsTheOutPointer) {
    // An IID that none of the stub's interfaces has. IID_IClassFactory is a standard interface the
    // stub does not serve either.
    constexpr IID kForeign = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const IID* iid : {&kForeign, &IID_IClassFactory}) {
        void* out = this;  // anything but null
        EXPECT_EQ(stub->GetUnknown()->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    // A null out pointer answers E_POINTER even for an IID the stub serves.
    EXPECT_EQ(stub->GetUnknown()->QueryInterface(IID_IDCOMPlayer, nullptr), E_POINTER);
}

// The directory's threads and the owner may take and drop references at once.
TEST_F(DcomApplicationStub, TheReferenceCountIsAtomic) {
    // Four threads run 20000 balanced AddRef/Release pairs each, 80000 in all, and the count must
    // end back at 1.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 20000; ++i) {
                stub->AddRef();
                stub->Release();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(stub->AddRef(), 2u);
    EXPECT_EQ(stub->Release(), 1u);
}

TEST_F(DcomApplicationStub, EveryMethodAnswersAsTheDirectoryExpects) {
    const std::vector<Method> methods = Methods();
    // Keeps the table at exactly one row per callback method.
    ASSERT_EQ(methods.size(), 25u);
    for (const Method& m : methods) {
        SCOPED_TRACE(m.name);
        Journal& calls = journal;

        // No sink: a stub that had sinks and lost them.
        ConnectSinks();
        ASSERT_TRUE(stub->ClearSinks());
        const size_t earlier = calls.Entries().size();
        EXPECT_EQ(m.call(*stub, images, {}), m.noSink);
        // The journal must not grow: without its sink a method calls nothing, even though its
        // blobs are well-formed.
        EXPECT_EQ(calls.Entries().size(), earlier) << "a sink was called";

        ConnectSinks();
        for (bool answer : {true, false}) {
            SCOPED_TRACE(answer ? "sink true" : "sink false");
            SinksAnswer(answer);
            const size_t before = calls.Entries().size();
            // With well-formed blobs exactly one entry must appear, and it must match the row's
            // text, including the role prefix, so a call reaching the wrong sink fails.
            EXPECT_EQ(m.call(*stub, images, {}), answer ? m.sinkTrue : m.sinkFalse);
            const std::vector<std::string> entries = calls.Entries();
            ASSERT_EQ(entries.size(), before + 1);
            EXPECT_EQ(entries.back(), m.called);
        }

        // Sinks answer true during the spoil loop, so a spoiled call that wrongly reached a sink
        // would show as a new journal entry.
        SinksAnswer(true);
        // Each blob position is spoiled on its own, in each of the five ways, while the method's
        // other blobs stay well-formed.
        for (int position = 0; position < m.blobCount; ++position) {
            for (Spoil spoil : {Spoil::kWrongPayload, Spoil::kCutElement, Spoil::kShorterThanHeader,
                                Spoil::kLengthPastSize, Spoil::kNullData}) {
                SCOPED_TRACE("blob " + std::to_string(position) + " spoiled " +
                             std::to_string(static_cast<int>(spoil)));
                const size_t before = calls.Entries().size();
                EXPECT_EQ(m.call(*stub, images, {position, spoil}), m.unreadable);
                EXPECT_EQ(calls.Entries().size(), before) << "the sink was called";
            }
        }
        // Leaves the stub with no sinks before the next row starts.
        ASSERT_TRUE(stub->ClearSinks());
    }
}

// A blob may carry bytes past its length word; they are not read.
TEST_F(DcomApplicationStub, BytesPastTheLengthWordAreIgnored) {
    ConnectSinks();
    // Three bytes past a valid GUID list. The call still answers kAnswerTrue with a single
    // "RemoveEntity 1" entry.
    Image padded = images.guids;
    padded.insert(padded.end(), {0xFF, 0xFF, 0xFF});
    EXPECT_EQ(stub->RemoveEntity(padded.data(), static_cast<DWORD>(padded.size())), Stub::kAnswerTrue);
    EXPECT_EQ(journal.Entries(), std::vector<std::string>{"config: RemoveEntity 1"});
}

// A factory blob holding a class the factory knows, but not the one the method takes, is unreadable.
TEST_F(DcomApplicationStub, AnObjectOfAnotherKnownClassIsRefused) {
    ConnectSinks();
    // Each case hands a method a well-formed factory blob of a registered class other than the one
    // the method takes.
    const Image mask = images.mask, entities = images.entities, guids = images.guids;
    const Image connection = images.connectionObject;
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // StartDevice answers 1 for a wrong class, as for any unreadable connection, while the
    // configuration methods answer kUnreadable.
    const Case cases[] = {
        {"StartDevice with a field mask",
         [&] { return stub->StartDevice(kGuidA, mask.data(), static_cast<DWORD>(mask.size())); }, 1},
        {"UpdateEntitiesConfig with a GUID list",
         [&] { return stub->UpdateEntitiesConfig(guids.data(), static_cast<DWORD>(guids.size())); },
         kUnreadable},
        {"InvalidateConfig with an entity list",
         [&] { return stub->InvalidateConfig(kGuidA, entities.data(), static_cast<DWORD>(entities.size())); },
         kUnreadable},
        {"AddEntity with a connection",
         [&] { return stub->AddEntity(connection.data(), static_cast<DWORD>(connection.size())); },
         kUnreadable},
        {"RemoveEntity with an entity list",
         [&] { return stub->RemoveEntity(entities.data(), static_cast<DWORD>(entities.size())); },
         kUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
    }
    EXPECT_TRUE(journal.Entries().empty());
}

TEST_F(DcomApplicationStub, DoActionWhoseSecondRecordLacksItsStampCallsNothing) {
    ConnectSinks();
    // The first record is stamped and the second bare; DoAction needs both stamped, so nothing
    // reaches the sink.
    const Image unstamped = ImageOf([](TMemoryStream& s) {
        WriteStampedBlob(s, TEventDescriptor(0x40000001, kGuidA, 0, nullptr));
        WriteBareBlob(s, TEventActionRecord(5, kGuidB, 0, nullptr));
    });
    EXPECT_EQ(stub->DoAction(unstamped.data(), static_cast<DWORD>(unstamped.size())), kUnreadable);
    EXPECT_TRUE(journal.Entries().empty());
}

// A command of a kind the factory does not know reads as a base command with the base fields.
TEST_F(DcomApplicationStub, SendCommandOfAnUnknownKindReachesTheSinkAsABaseCommand) {
    ConnectSinks();
    TFourDwordCommand command;
    command.Param1 = 7;
    Image image = ImageOf([&](TMemoryStream& s) { TAppCommandFactory::WriteCommand(command, s); });
    // The kind follows the stamp (4 bytes after the header) as a tag-3 element: tag byte, then the value.
    ASSERT_EQ(image[12], 3);
    // Replaces the kind value with 99, which the factory does not know. The command then reads as
    // a base command with kind 0 but keeps Param1 7.
    image[13] = 99;
    // SendCommand still answers 0, as it does on every path.
    EXPECT_EQ(stub->SendCommand(image.data(), static_cast<DWORD>(image.size())), 0);
    EXPECT_EQ(journal.Entries(), std::vector<std::string>{"application: SendCommand kind 0 param 7"});
}

}  // namespace
