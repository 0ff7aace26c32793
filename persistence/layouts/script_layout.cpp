// The script's store, on top of the network device: "ScriptCode" and the steps as "ScriptIL" (a stream
// message of the step list), each with its companion timestamp.
#include "entities/control/script_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/layouts/stream_message_value.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kScriptCodeValue = u"ScriptCode";
constexpr const WCHAR* kScriptCodeTimestamp = u"ScriptCodeTimestamp";
constexpr const WCHAR* kScriptILValue = u"ScriptIL";
constexpr const WCHAR* kScriptILTimestamp = u"ScriptILTimestamp";

// The steps of the stored message; none when it is missing or cannot be read (a malformed message, a
// count the bytes cannot hold): the load goes on without them.
std::optional<TScriptSteps> ReadSteps(TConfigStore& store) {
    const std::optional<std::vector<uint8_t>> bytes = ReadBinaryValue(store, nullptr, kScriptILValue);
    if (!bytes) return std::nullopt;
    TMemoryStream message(bytes->data(), static_cast<uint32_t>(bytes->size()));
    if (!message.IsValid()) return std::nullopt;
    TTypedStream stream(message);
    TScriptSteps steps;
    try {
        StreamScriptSteps(stream, steps, false);
    } catch (const TVexaException&) {
        return std::nullopt;
    }
    return steps;
}

}  // namespace

bool TEntityConfigSerializer::LoadScript(TConfigStore& store, TScriptEntity& entity) {
    const bool network = LoadNetworkDevice(store, entity);
    TStringEx code;
    if (store.GetString(nullptr, kScriptCodeValue, code)) entity.SetScriptCode(code);
    ReadTimestamp(store, kScriptCodeTimestamp, entity, &TScriptEntity::SetScriptCodeTimestamp);
    if (const std::optional<TScriptSteps> steps = ReadSteps(store)) entity.SetScriptIL(*steps);
    ReadTimestamp(store, kScriptILTimestamp, entity, &TScriptEntity::SetScriptILTimestamp);
    return network;
}

bool TEntityConfigSerializer::SaveScript(TConfigStore& store, const TScriptEntity& entity) {
    TStoreWrites writes(SaveNetworkDevice(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasScriptCodeField()) {
        writes(store.SetString(nullptr, kScriptCodeValue, entity.GetScriptCode()));
        writes(SetTimestamp(store, nullptr, kScriptCodeTimestamp, entity.GetScriptCodeTimestamp()));
    }
    if (mask.HasScriptILField()) {
        TMemoryStream message(0x200);
        TTypedStream stream(message);
        // Writing only reads the steps.
        StreamScriptSteps(stream, const_cast<TScriptSteps&>(entity.GetScriptIL()), true);
        writes(WriteStreamMessage(store, nullptr, kScriptILValue, message));
        writes(SetTimestamp(store, nullptr, kScriptILTimestamp, entity.GetScriptILTimestamp()));
    }
    return writes.Ok();
}
