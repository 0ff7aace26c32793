#include "tools/directory/inet_directory_methods.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "appconn/inet/inet_arguments.h"
#include "appconn/inet/inet_method_ids.h"
#include "appconn/records/app_command.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/sequence_query.h"
#include "appconn/records/stream_command.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/guid_list.h"
#include "core/result.h"
#include "entities/applications/application_config.h"
#include "entities/applications/user_login.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence.h"
#include "entities/values/video_sequence_list.h"
#include "platform/base/code_page.h"
#include "tools/directory/inet_directory_server.h"
#include "tools/directory/inet_directory_session.h"

namespace {

using Reader = TINetArgumentReader;
using namespace inet_method;

// The flag value passed to both WriteObject and WriteEntity below.
constexpr uint32_t kWithTimestamps = 1;

std::string Text(const GUID& guid) {
    return TDirectoryLog::Text(guid);
}
std::string Text(const TStringEx& text) {
    return text::Utf16ToUtf8(static_cast<const WCHAR*>(text));
}

// kNone, and any value outside the cases, both answer "unchanged".
std::string ChangeText(TDirectoryEntitySet::Change change) {
    switch (change) {
        case TDirectoryEntitySet::Change::kAdded:
            return "added";
        case TDirectoryEntitySet::Change::kChanged:
            return "changed";
        case TDirectoryEntitySet::Change::kNone:
            break;
    }
    return "unchanged";
}

// A handler reads the block and answers the detail of its log line; none when the block does not read.
using Handler = std::function<std::optional<std::string>(TDirectoryCall&, Reader&)>;

// Reads every argument in order; the detail when all of them read.
template <class... Read>
std::optional<std::string> All(std::string detail, Read... reads) {
    // The fold uses &&, so the reads stop at the first one that fails and later arguments are
    // never read; with no reads at all the fold is true and the detail is returned.
    return (reads() && ...) ? std::optional<std::string>(std::move(detail)) : std::nullopt;
}

// An object the directory cannot name (Method106, Method10A): the stamp, its body, the application GUID,
// which closes the block.
std::optional<std::string> OpaqueObject(TDirectoryCall& call, Reader&) {
    // Ignores the reader and checks the raw block instead: its first four bytes must equal the
    // whole size, four fixed bytes sit at offset 8, and the last 17 bytes are a fixed byte
    // followed by the application GUID; e.g. a 45-byte block logs an object of 16 bytes (45 - 8 -
    // 4 - 17).
    const BYTE* data = call.call.GetData();
    const DWORD size = call.call.GetDataSize();
    constexpr DWORD kHeader = 8, kStamp = 4, kGuidElement = 17;
    if (!data || size < kHeader + kStamp + kGuidElement) return std::nullopt;
    // Built byte by byte as little-endian, so the result does not depend on the host's byte order;
    // the top byte is cast before its shift by 24.
    const DWORD length = data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24;
    const BYTE* guid = data + size - kGuidElement;
    if (length != size || data[8] != 0x4F || data[9] != 0x01 || data[10] != 0x02 || data[11] != 0x00 ||
        guid[0] != 0x08) {
        return std::nullopt;
    }
    GUID application;
    // The 16 bytes after the fixed byte are copied as they lie into the GUID.
    std::memcpy(&application, guid + 1, sizeof application);
    return "an object of " + std::to_string(size - kHeader - kStamp - kGuidElement) + " bytes from " +
           Text(application);
}

std::optional<std::string> Register(TDirectoryCall& call, Reader& block) {
    TApplicationConfig config;
    // A block that does not read leaves the session as it was.
    if (!block.ReadStamped(config)) return std::nullopt;
    const GUID application = config.GetApplicationGuid();
    // The session is marked registered before the snapshot is taken, and then the whole entity set
    // is posted to it as one AddEntity image. A silent server posts nothing, and the log says the
    // entities were not sent.
    call.session.SetRegistered(true, application);
    const TEntityList entities = call.server.Entities().Snapshot(true);
    TMemoryStream image(1024);
    TObjectFactory::WriteObject(entities, image, kWithTimestamps);
    const bool sent =
        !call.server.IsSilent() && call.session.Post(kAppAddEntity, image.GetData(), image.GetSize());
    // The detail names the application that the session holds after SetRegistered.
    return Text(call.session.GetApplication()) + "; AddEntity with " + std::to_string(entities.GetCount()) +
           (sent ? " entities sent" : " entities not sent");
}

std::optional<std::string> Unregister(TDirectoryCall& call, Reader& block) {
    GUID application;
    if (!block.Guid(application)) return std::nullopt;
    // The GUID read is only logged; the session is cleared with GUID_NULL whatever GUID the call
    // names.
    call.session.SetRegistered(false, GUID_NULL);
    return Text(application);
}

std::optional<std::string> GetEntity(TDirectoryCall& call, Reader& block) {
    GUID entity = GUID_NULL, application = GUID_NULL;
    // ReadEntity's result is only tested, not kept: the entity argument is read past, and the
    // GUIDs after it decide the lookup.
    if (!block.ReadEntity() || !block.Guid(entity) || !block.Guid(application)) return std::nullopt;
    const std::unique_ptr<TEntity> stored = call.server.Entities().Get(entity);
    // emplace sets up an empty answer before the lookup, so an entity that is not stored is
    // answered with no bytes instead of no answer.
    std::vector<BYTE>& answer = call.answer.emplace();
    if (!stored) return Text(entity) + ": not stored, empty answer";
    TMemoryStream image(512);
    TEntityFactory::WriteEntity(*stored, image, kWithTimestamps);
    answer.assign(image.GetData(), image.GetData() + image.GetSize());
    // The image is built first and then altered by the server's switch. kNone withdraws it.
    // kBadStamp flips every bit of byte 8. kPastSize rewrites the first four bytes, little-endian,
    // to the size plus one, so a 100-byte image claims 101.
    switch (call.server.GetGetEntityAnswer()) {
        case TGetEntityAnswer::kNormal:
            return Text(entity) + ": answered";
        case TGetEntityAnswer::kNone:
            call.answer.reset();
            return Text(entity) + ": not answered";
        case TGetEntityAnswer::kBadStamp:
            answer[8] ^= 0xFF;
            return Text(entity) + ": answered with a bad stamp";
        case TGetEntityAnswer::kPastSize: {
            const DWORD pastTheEnd = static_cast<DWORD>(answer.size()) + 1;
            for (size_t i = 0; i < 4; ++i) answer[i] = static_cast<BYTE>(pastTheEnd >> (8 * i));
            return Text(entity) + ": answered with a length past the bytes";
        }
    }
    // Reached only for a switch value that none of the cases names.
    return std::nullopt;
}

// PushEntity and PushNewEntity: the entity (factory form), the application GUID.
std::optional<std::string> Push(TDirectoryCall& call, Reader& block) {
    std::unique_ptr<TEntity> entity = block.ReadEntity();
    GUID application = GUID_NULL;
    if (!entity || !block.Guid(application)) return std::nullopt;
    // The calling session is passed to the entity set with the entity, and the detail reports
    // whether the set added it, changed it or left it unchanged.
    const TDirectoryEntitySet::Change change = call.server.Entities().Push(*entity, &call.session);
    return Text(entity->GetGuid()) + " " + Text(entity->GetName()) + ": " + ChangeText(change);
}

// Readers of the typed arguments, to build a method's reads.
auto AGuid(Reader& block) {
    // Each maker returns a lambda that reads one argument into a local it then drops, for use in
    // All; the block is captured by reference and must outlive the call.
    return [&block] {
        GUID guid;
        return block.Guid(guid);
    };
}
auto ADword(Reader& block) {
    return [&block] {
        uint32_t value;
        return block.Dword(value);
    };
}
auto ABool(Reader& block) {
    return [&block] {
        bool value;
        return block.Bool(value);
    };
}
template <class Record, class... Arguments>
auto AStamped(Reader& block, Arguments... arguments) {
    // The arguments are copied into the lambda and given to the record's constructor at read time,
    // e.g. AStamped<TEventActionRecordList>(b, 0u, 0u).
    return [&block, arguments...] {
        Record record(arguments...);
        return block.ReadStamped(record);
    };
}
auto AResult(Reader& block) {
    return [&block] { return block.ReadResult() != nullptr; };
}

struct Method {
    WORD id;
    const char* name;
    Handler handler;
};

// Built once, on first use. Lookups scan the table in order, and the first entry with a matching
// ID wins.
const std::vector<Method>& Methods() {
    static const std::vector<Method> methods = {
        {kRegisterApplication, "RegisterApplication", Register},
        {kUnregisterApplication, "UnregisterApplication", Unregister},
        {kMethod105, "Method105",
         [](TDirectoryCall&, Reader& b) -> std::optional<std::string> {
             TEntityList list;
             GUID application;
             // The list is read with ReadBare, not ReadStamped, and the application GUID must
             // follow it.
             if (!b.ReadBare(list) || !b.Guid(application)) return std::nullopt;
             return std::to_string(list.GetCount()) + " entities from " + Text(application);
         }},
        {kMethod106, "Method106", OpaqueObject},
        {kLogin, "Login",
         [](TDirectoryCall&, Reader& b) -> std::optional<std::string> {
             TUserLogin login;
             GUID application;
             if (!b.ReadStamped(login) || !b.Guid(application)) return std::nullopt;
             return "user \"" + Text(login.GetUserName()) + "\" for " + Text(application);
         }},
        {kMethod108, "Method108", [](TDirectoryCall&, Reader& b) { return All("", AGuid(b)); }},
        {kMethod109, "Method109",
         [](TDirectoryCall&, Reader& b) -> std::optional<std::string> {
             TEventDescriptor event;
             GUID application;
             if (!b.ReadStamped(event) || !b.Guid(application)) return std::nullopt;
             // The application GUID must read, but only the event ID is logged.
             return "event " + std::to_string(event.GetEventId());
         }},
        {kMethod10A, "Method10A", OpaqueObject},
        {kTestConnection, "TestConnection",
         [](TDirectoryCall& call, Reader& b) -> std::optional<std::string> {
             TResultPointer probe = b.ReadResult();
             GUID application;
             if (!probe || !b.Guid(application)) return std::nullopt;
             // A probe that is not a TResult is logged as code 0.
             const auto* result = dynamic_cast<const TResult*>(probe.get());
             std::string detail = "code " + std::to_string(result ? result->GetCode() : 0);
             // An asynchronous test returns its detail and leaves call.answer as it is.
             if (!call.synchronous) return detail;
             // A synchronous test is answered empty, unless the switch says the directory leaves it.
             if (call.server.IsAnsweringTests()) return detail + ", answered";
             // Resetting the optional leaves the call with no answer at all, which the log calls
             // "not answered".
             call.answer.reset();
             return detail + ", not answered";
         }},
        {kSendCommand, "SendCommand",
         [](TDirectoryCall&, Reader& b) -> std::optional<std::string> {
             const std::unique_ptr<TAppCommand> command = b.ReadCommand();
             GUID application;
             if (!command || !b.Guid(application)) return std::nullopt;
             return "kind " + std::to_string(command->GetKind()) + " code " + std::to_string(command->Code);
         }},
        {kGetEntity, "GetEntity", GetEntity},
        {kUpdateApplication, "UpdateApplication",
         [](TDirectoryCall&, Reader& b) -> std::optional<std::string> {
             const std::unique_ptr<TEntity> entity = b.ReadEntity();
             GUID application;
             if (!entity || !b.Guid(application)) return std::nullopt;
             return Text(entity->GetGuid()) + " " + Text(entity->GetName());
         }},
        {kPushNewEntity, "PushNewEntity", Push},
        {kMethod110, "Method110", [](TDirectoryCall&, Reader& b) { return All("", AGuid(b), AGuid(b)); }},
        {kMethod111, "Method111",
         [](TDirectoryCall&, Reader& b) { return All("", AGuid(b), AGuid(b), AGuid(b)); }},
        {kMethod112, "Method112",
         [](TDirectoryCall&, Reader& b) { return All("", AGuid(b), AGuid(b), AGuid(b)); }},
        {kPushEntity, "PushEntity", Push},

        {kQueryEvent, "QueryEvent",
         [](TDirectoryCall&, Reader& b) { return All("", AGuid(b), AStamped<TEventQuery>(b)); }},
        {kQueryMotion, "QueryMotion",
         [](TDirectoryCall&, Reader& b) { return All("", AGuid(b), AStamped<TMotionQuery>(b)); }},
        {kQuerySequence, "QuerySequence",
         [](TDirectoryCall&, Reader& b) { return All("", AGuid(b), AStamped<TSequenceQuery>(b)); }},
        {kExportSequence, "ExportSequence",
         [](TDirectoryCall&, Reader& b) {
             // The order of the reads must match what the caller sent exactly: All reads them one
             // after another from the same block, and the first mismatch makes the whole call
             // unreadable.
             return All("", AGuid(b), ADword(b), AStamped<TVideoSequence>(b), ABool(b), ABool(b),
                        AStamped<TConnectionInfo>(b));
         }},
        {kOpenSequence, "OpenSequence",
         [](TDirectoryCall&, Reader& b) {
             return All("", AGuid(b), ADword(b), AStamped<TVideoSequence>(b), ABool(b),
                        AStamped<TConnectionInfo>(b));
         }},
        {kStreamCommand, "StreamCommand",
         [](TDirectoryCall&, Reader& b) { return All("", AGuid(b), AGuid(b), AStamped<TStreamCommand>(b)); }},
        {kQueryMotion2, "QueryMotion2",
         [](TDirectoryCall&, Reader& b) { return All("", AGuid(b), AStamped<TMotionQuery>(b)); }},

        {kQueryEventResult, "QueryEventResult",
         [](TDirectoryCall&, Reader& b) {
             // The list records are built with (0u, 0u) and then filled by the stamped read.
             return All("", AGuid(b), AGuid(b), AStamped<TEventActionRecordList>(b, 0u, 0u), ADword(b));
         }},
        {kQuerySequenceResult, "QuerySequenceResult",
         [](TDirectoryCall&, Reader& b) {
             return All("", AGuid(b), AGuid(b), AStamped<TVideoSequenceList>(b, 0u, 0u, GUID_NULL),
                        ADword(b));
         }},
        {kSequenceCompleted, "SequenceCompleted",
         [](TDirectoryCall&, Reader& b) { return All("", AGuid(b), AGuid(b), ADword(b), AResult(b)); }},
        {kExportSequenceResult, "ExportSequenceResult",
         [](TDirectoryCall&, Reader& b) {
             return All("", AGuid(b), AGuid(b), ADword(b), AResult(b), AStamped<TConnectionInfo>(b));
         }},
        {kExportSequenceCompleted, "ExportSequenceCompleted",
         [](TDirectoryCall&, Reader& b) { return All("", AGuid(b), AGuid(b), ADword(b), AResult(b)); }},
        {kOpenSequenceResult, "OpenSequenceResult",
         [](TDirectoryCall&, Reader& b) {
             return All("", AGuid(b), AGuid(b), ADword(b), AResult(b), AStamped<TConnectionInfo>(b));
         }},
    };
    return methods;
}

}  // namespace

std::string DirectoryMethodName(WORD methodId) {
    for (const Method& method : Methods()) {
        // Looks up the same table as ServeDirectoryMethod, so a known ID logs the same name in
        // both places.
        if (method.id == methodId) return method.name;
    }
    char text[16];
    // An unknown ID gets hex text, e.g. 0x1FF gives "method 0x1FF"; the largest, "method 0xFFFF",
    // needs 14 bytes, which fit in 16.
    std::snprintf(text, sizeof text, "method 0x%X", methodId);
    return text;
}

void ServeDirectoryMethod(TDirectoryCall& call) {
    const WORD id = call.call.GetMethodID();
    // One reader for each call, shared in order by all of the handler's reads.
    Reader block(call.call.GetData(), call.call.GetDataSize());
    for (const Method& method : Methods()) {
        if (method.id != id) continue;
        const std::optional<std::string> detail = method.handler(call, block);
        // The line ends one of three ways: a non-empty detail follows the method's name after a
        // space, an empty detail adds nothing, and a failed read adds ": unreadable arguments".
        call.server.Log().Line(call.session.Name() + ": " + method.name +
                               (detail ? (detail->empty() ? "" : " " + *detail) : ": unreadable arguments"));
        return;
    }
    // An unknown ID is logged with the size of its data, and the call's answer is left as it came.
    call.server.Log().Line(call.session.Name() + ": unknown " + DirectoryMethodName(id) + " (" +
                           std::to_string(call.call.GetDataSize()) + " bytes)");
}
