// The I/O pin's store, on top of the network device: "Capabilities", "BoardType", "PinNumber",
// "BoardNumber" and "ConfigTimestamp".
#include "entities/devices/io_pin_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kCapabilitiesValue = u"Capabilities";
constexpr const WCHAR* kBoardTypeValue = u"BoardType";
constexpr const WCHAR* kPinNumberValue = u"PinNumber";
constexpr const WCHAR* kBoardNumberValue = u"BoardNumber";
constexpr const WCHAR* kConfigTimestamp = u"ConfigTimestamp";

}  // namespace

bool TEntityConfigSerializer::LoadIOPin(TConfigStore& store, TIoPinEntity& entity) {
    // The network device is loaded first, and only its result is returned. Values missing below do
    // not fail the load.
    const bool network = LoadNetworkDevice(store, entity);
    // Read into a new configuration, which is set whatever was read.
    TIoPinConfig config;
    uint32_t value = 0;
    if (store.GetDword(nullptr, kCapabilitiesValue, &value))
        config.Capabilities = static_cast<uint8_t>(value);
    if (store.GetDword(nullptr, kBoardTypeValue, &value)) config.BoardType = static_cast<uint8_t>(value);
    (void)store.GetDword(nullptr, kPinNumberValue, &config.PinNumber);  // missing: 0
    (void)store.GetDword(nullptr, kBoardNumberValue, &config.BoardNumber);
    // The configuration is set even when nothing was read. Any value absent from the store takes
    // the fresh configuration's value, not the entity's earlier one.
    entity.SetConfig(config);
    // The timestamp is read on its own and may be present without the values, or missing when they
    // are present.
    ReadTimestamp(store, kConfigTimestamp, entity, &TIoPinEntity::SetConfigTimestamp);
    return network;
}

bool TEntityConfigSerializer::SaveIOPin(TConfigStore& store, const TIoPinEntity& entity) {
    TStoreWrites writes(SaveNetworkDevice(store, entity));
    // One mask bit covers all four values and the timestamp, so they are written together or not
    // at all.
    if (entity.GetFieldMask().HasConfigField()) {
        const TIoPinConfig& config = entity.GetConfig();
        writes(store.SetDword(nullptr, kCapabilitiesValue, config.Capabilities));
        writes(store.SetDword(nullptr, kBoardTypeValue, config.BoardType));
        writes(store.SetDword(nullptr, kPinNumberValue, config.PinNumber));
        writes(store.SetDword(nullptr, kBoardNumberValue, config.BoardNumber));
        writes(SetTimestamp(store, nullptr, kConfigTimestamp, entity.GetConfigTimestamp()));
    }
    return writes.Ok();
}
