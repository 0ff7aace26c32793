// The input pin's store, on top of the I/O pin: "DefaultState", "RisingEdge" and "FallingEdge" under the
// one "RisingEdgeTimestamp", "EventOnSchedule", each with its companion timestamp.
#include "entities/devices/input_pin_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kDefaultStateValue = u"DefaultState";
constexpr const WCHAR* kDefaultStateTimestamp = u"DefaultStateTimestamp";
constexpr const WCHAR* kRisingEdgeValue = u"RisingEdge";
constexpr const WCHAR* kFallingEdgeValue = u"FallingEdge";
constexpr const WCHAR* kRisingEdgeTimestamp = u"RisingEdgeTimestamp";
constexpr const WCHAR* kEventOnScheduleValue = u"EventOnSchedule";
constexpr const WCHAR* kEventOnScheduleTimestamp = u"EventOnScheduleTimestamp";

}  // namespace

// The I/O pin is loaded first, and only its result is returned. A value missing here does not fail
// the load; it just leaves the entity's current value in place.
bool TEntityConfigSerializer::LoadInputPin(TConfigStore& store, TInputPinEntity& entity) {
    const bool pin = LoadIOPin(store, entity);
    uint32_t value = 0;
    // Any nonzero dword reads as true.
    if (store.GetDword(nullptr, kDefaultStateValue, &value)) entity.SetDefaultState(value != 0);
    ReadTimestamp(store, kDefaultStateTimestamp, entity, &TInputPinEntity::SetDefaultStateTimestamp);
    // Index 0 is the rising edge and index 1 the falling edge. Both share the single timestamp
    // read next.
    if (store.GetDword(nullptr, kRisingEdgeValue, &value)) entity.SetEdge(0, value);
    if (store.GetDword(nullptr, kFallingEdgeValue, &value)) entity.SetEdge(1, value);
    ReadTimestamp(store, kRisingEdgeTimestamp, entity, &TInputPinEntity::SetRisingEdgeTimestamp);
    if (store.GetDword(nullptr, kEventOnScheduleValue, &value)) entity.SetEventOnSchedule(value != 0);
    ReadTimestamp(store, kEventOnScheduleTimestamp, entity, &TInputPinEntity::SetEventOnScheduleTimestamp);
    return pin;
}

bool TEntityConfigSerializer::SaveInputPin(TConfigStore& store, const TInputPinEntity& entity) {
    // The I/O pin save result starts the tally, so a failure there fails this save too.
    TStoreWrites writes(SaveIOPin(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    // Only fields whose bit is set in the mask are written. Values for other fields keep whatever
    // the store already holds.
    if (mask.HasDefaultStateField()) {
        // The flag is stored as 1 or 0.
        writes(store.SetDword(nullptr, kDefaultStateValue, entity.GetDefaultState() ? 1 : 0));
        writes(SetTimestamp(store, nullptr, kDefaultStateTimestamp, entity.GetDefaultStateTimestamp()));
    }
    // One mask bit covers both edges and their shared timestamp, so all three are always written
    // together.
    if (mask.HasRisingEdgeField()) {
        writes(store.SetDword(nullptr, kRisingEdgeValue, entity.GetEdge(0)));
        writes(store.SetDword(nullptr, kFallingEdgeValue, entity.GetEdge(1)));
        writes(SetTimestamp(store, nullptr, kRisingEdgeTimestamp, entity.GetRisingEdgeTimestamp()));
    }
    if (mask.HasEventOnScheduleField()) {
        // The flag is stored as 1 or 0.
        writes(store.SetDword(nullptr, kEventOnScheduleValue, entity.GetEventOnSchedule() ? 1 : 0));
        writes(SetTimestamp(store, nullptr, kEventOnScheduleTimestamp, entity.GetEventOnScheduleTimestamp()));
    }
    return writes.Ok();
}
