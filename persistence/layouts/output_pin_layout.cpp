// The output pin's store, on top of the I/O pin: "DefaultState" and the behaviours in folder
// "BehaviorList", each with its companion timestamp. A behaviour is a folder named by its ID in upper-case
// hexadecimal ("%X") holding "BehaviorType" and, for type 1, "DutyCycle", "Period" and "NbPulse".
#include <optional>

#include "entities/devices/output_pin_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"
#include "platform/base/wide_text.h"

namespace {

constexpr const WCHAR* kDefaultStateValue = u"DefaultState";
constexpr const WCHAR* kDefaultStateTimestamp = u"DefaultStateTimestamp";
constexpr const WCHAR* kBehaviorListFolder = u"BehaviorList";
constexpr const WCHAR* kBehaviorListTimestamp = u"BehaviorListTimestamp";
constexpr const WCHAR* kBehaviorTypeValue = u"BehaviorType";
constexpr const WCHAR* kDutyCycleValue = u"DutyCycle";
constexpr const WCHAR* kPeriodValue = u"Period";
constexpr const WCHAR* kNbPulseValue = u"NbPulse";

// Type 1 is the only behaviour that stores pulse values. Types 2 and 3 store only their type.
constexpr int32_t kPulseBehavior = 1;

// A folder name that is a 32-bit number in hexadecimal (either case), or nothing.
std::optional<uint32_t> HexName(const WCHAR* name) {
    // A null or empty name is not a number.
    if (!name || !*name) return std::nullopt;
    uint64_t value = 0;
    for (const WCHAR* p = name; *p; ++p) {
        // Any character that is not a hex digit rejects the whole name; for example, "1G" is
        // skipped.
        if (!crt::iswxdigit(*p)) return std::nullopt;
        // Letters are lower-cased by setting bit 0x20, so 'B' becomes 'b', which gives 11. Digits
        // are taken as they are.
        const uint32_t digit = *p <= u'9' ? *p - u'0' : (*p | 0x20) - u'a' + 10;
        value = value * 16 + digit;
        // The check runs after each digit, so a nine-digit name such as "100000000" is rejected.
        // The 64-bit accumulator cannot overflow before this check.
        if (value > 0xFFFFFFFF) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

TStringEx BehaviorFolder(const WCHAR* folder, int32_t id) {
    TStringEx name;
    // The id is cast to unsigned first, so a negative id gives eight digits. For example, -1 gives
    // "FFFFFFFF", which HexName reads back as 0xFFFFFFFF.
    TStringEx::Format(name, u"%X", static_cast<uint32_t>(id));
    return JoinFolder(folder, name);
}

}  // namespace

bool TEntityConfigSerializer::LoadOutputPin(TConfigStore& store, TOutputPinEntity& entity) {
    // The I/O pin is loaded first, and only its result is returned.
    const bool pin = LoadIOPin(store, entity);
    uint32_t state = 0;
    // The stored dword goes to SetDefaultState as it is; there is no conversion to a flag here.
    if (store.GetDword(nullptr, kDefaultStateValue, &state)) entity.SetDefaultState(state);
    ReadTimestamp(store, kDefaultStateTimestamp, entity, &TOutputPinEntity::SetDefaultStateTimestamp);
    TBehaviorList behaviors;
    (void)LoadBehaviorList(store, kBehaviorListFolder, behaviors);  // a missing folder is an empty list
    // The list is set even when the folder is missing, which replaces the entity's behaviours with
    // an empty list.
    entity.SetBehaviorList(behaviors);
    ReadTimestamp(store, kBehaviorListTimestamp, entity, &TOutputPinEntity::SetBehaviorListTimestamp);
    return pin;
}

bool TEntityConfigSerializer::SaveOutputPin(TConfigStore& store, const TOutputPinEntity& entity) {
    const TFieldMask& mask = entity.GetFieldMask();
    // The I/O pin save result starts the tally.
    TStoreWrites writes(SaveIOPin(store, entity));
    if (mask.HasDefaultStateField()) {
        writes(store.SetDword(nullptr, kDefaultStateValue, static_cast<uint32_t>(entity.GetDefaultState())));
        writes(SetTimestamp(store, nullptr, kDefaultStateTimestamp, entity.GetDefaultStateTimestamp()));
    }
    if (mask.HasBehaviorListField()) {
        // SaveBehaviorList deletes the folder before writing, so behaviours removed from the list
        // do not load again.
        writes(SaveBehaviorList(store, kBehaviorListFolder, entity.GetBehaviorList()));
        writes(SetTimestamp(store, nullptr, kBehaviorListTimestamp, entity.GetBehaviorListTimestamp()));
    }
    return writes.Ok();
}

bool TEntityConfigSerializer::LoadBehaviorList(TConfigStore& store, const WCHAR* folder,
                                               TBehaviorList& list) {
    // The list is cleared even when the folder cannot be listed, so a failed load leaves it empty.
    list.Clear();
    WCHAR** names = nullptr;
    uint32_t count = 0;
    const bool listed = store.EnumSubFolders(folder, names, &count) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::optional<uint32_t> id = HexName(names[i]);
        // Sub-folders whose names are not hexadecimal are skipped.
        if (!id) continue;
        const TStringEx path = JoinFolder(folder, names[i]);
        uint32_t type = 0;
        // A behaviour folder with no readable "BehaviorType" is dropped.
        if (!store.GetDword(path, kBehaviorTypeValue, &type)) continue;
        switch (static_cast<int32_t>(type)) {
            case kPulseBehavior: {
                TBehavior pulse;  // a missing value keeps the behaviour's default
                for (auto [name, field] :
                     {std::pair{kDutyCycleValue, &pulse.DutyCycle}, std::pair{kPeriodValue, &pulse.Period},
                      std::pair{kNbPulseValue, &pulse.NbPulse}}) {
                    uint32_t value = 0;
                    // Each pulse value is read on its own, so one missing value does not drop the
                    // behaviour.
                    if (store.GetDword(path, name, &value)) *field = static_cast<int32_t>(value);
                }
                list.AddBehaviorType1(*id, pulse.DutyCycle, pulse.Period, pulse.NbPulse);
                break;
            }
            case 2:
                list.AddBehaviorType2(*id);
                break;
            case 3:
                list.AddBehaviorType3(*id);
                break;
            // Types other than 1, 2 and 3 are dropped on load.
            default:
                break;
        }
    }
    FreeNameArray(names, count);
    // This reports whether the folder could be listed, not whether any behaviour was read.
    return listed;
}

bool TEntityConfigSerializer::SaveBehaviorList(TConfigStore& store, const WCHAR* folder,
                                               const TBehaviorList& list) {
    // The folder is deleted first so that stale behaviours do not load again. The delete's answer
    // starts the tally.
    TStoreWrites writes(store.DeleteFolder(folder));
    // Behaviours of one ID share its folder: the last one is written.
    for (const TBehavior* behavior :
         LastOfEachFolder(list.GetItems(), [](const TBehavior& b) { return static_cast<uint32_t>(b.ID); })) {
        // The path is full from the root, which is why each create below passes a null parent.
        const TStringEx path = BehaviorFolder(folder, behavior->ID);
        writes(store.CreateFolder(nullptr, path));
        writes(store.SetDword(path, kBehaviorTypeValue, static_cast<uint32_t>(behavior->BehaviorType)));
        // Non-pulse behaviours store only their type.
        if (behavior->BehaviorType != kPulseBehavior) continue;
        writes(store.SetDword(path, kDutyCycleValue, static_cast<uint32_t>(behavior->DutyCycle)));
        writes(store.SetDword(path, kPeriodValue, static_cast<uint32_t>(behavior->Period)));
        writes(store.SetDword(path, kNbPulseValue, static_cast<uint32_t>(behavior->NbPulse)));
    }
    return writes.Ok();
}
