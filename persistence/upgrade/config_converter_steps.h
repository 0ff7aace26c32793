// The four schema steps of the upgrade chain, one per threshold, in the order they run. Each rewrites the
// values of the store being upgraded (and, for a unit, of its devices' stores) from the form older
// versions stored into the current one; the old binary forms are read with legacy_blob.h,
// legacy_lists.h and legacy_name_table.h.
//
// A step answers true when everything it had to convert is now in the current form: a write that fails
// fails its step (and so the whole upgrade, which the serializer then undoes). A value that is missing or
// does not parse is not a failure: it has nothing to convert, and each sub-step says what it does with it.
// The entity type is the header's (GetEntityConfig, SetEntityConfig), which every store keeps in its own
// form; a store without a header (the global store) has nothing to convert. No exception leaves a step.
// A null store answers false.
#pragma once

#include <cstdint>

#include "core/guid.h"
#include "persistence/upgrade/config_converter.h"

// Sub-thresholds inside the steps, compared with the stored version.
inline constexpr uint32_t kStoreVersion200CC = 0x000200CC;
inline constexpr uint32_t kStoreVersion200D2 = 0x000200D2;
inline constexpr uint32_t kStoreVersion200DE = 0x000200DE;
inline constexpr uint32_t kStoreVersion200EF = 0x000200EF;

// The entity that holds the system's custom event and action lists.
inline constexpr GUID kCustomEventActionGuid = {
    0xAAAAAAAA, 0xCA87, 0x41D1, {0xAF, 0xD1, 0x54, 0xCD, 0xCF, 0x32, 0x98, 0x5C}};

// Built for stores below 0x00020096: the codec type and the motion thresholds.
class TConfigConverter20096 : public TConfigConverter {
public:
    using TConfigConverter::TConfigConverter;
    // Both sub-steps, in order; true when both succeeded.
    bool Convert(TConfigStore* store, TConfigDatabase* provider) override;
    // An entity of type 0 whose "VideoCodecType" is 2 becomes type 16; another type-0 entity has its type
    // 0 written again.
    virtual bool ConvertCodecType(TConfigStore& store);
    // A video encoder's (type 1) "BeginRecord", "StopRecord", "BeginAlert" and "StopAlert" turn from
    // percents into cell counts of its "MotionMask" (its set cells, or all of them when none is set),
    // in 32-bit unsigned arithmetic. Without a mask of cells nothing changes.
    virtual bool ConvertMotionThresholds(TConfigStore& store);
};

// Built for stores below 0x0002009F: the action ids of the binary "Event2Action".
class TConfigConverter2009F : public TConfigConverter {
public:
    using TConfigConverter::TConfigConverter;
    bool Convert(TConfigStore* store, TConfigDatabase* provider) override;
    // Action 0x4000000C becomes 0x4000000B and 0x4000000D becomes 0x4000000C; the list is written back
    // (stamped 0x0002014F) only when one changed.
    virtual bool RenumberEventActions(TConfigStore& store);
};

// Built for stores below 0x000200D6. Each sub-step runs when the stored version lies below its own
// threshold; true when every one that ran succeeded.
class TConfigConverter200D6 : public TConfigConverter {
public:
    using TConfigConverter::TConfigConverter;
    bool Convert(TConfigStore* store, TConfigDatabase* provider) override;
    // Below 0x000200CC, any type: "MotionMask" resampled onto the grid of 16-pixel cells of its image
    // (old rows x 16 lines); a mask without cells is stored back empty. A mask that does not parse stays.
    virtual bool ResampleMotionMask(TConfigStore& store);
    // Below 0x000200D2, types 1 and 11: "Brigthness", "Contrast", "Hue" and "Saturation" set to 0.
    virtual bool ResetVideoAdjustments(TConfigStore& store);
    // Below 0x000200D6, a unit (type 11): the text "RFWepKey" copied, as its UTF-16 code units
    // (little-endian, no terminator), into the binary "RFWEPKey". "RFWepKey" stays: where names ignore
    // case (the registry) the binary replaces it.
    virtual bool ConvertWepKey(TConfigStore& store);
};

// Built for stores below 0x0002014F. True when every sub-step that ran succeeded.
class TConfigConverter2014F : public TConfigConverter {
public:
    using TConfigConverter::TConfigConverter;
    bool Convert(TConfigStore* store, TConfigDatabase* provider) override;

    // Below 0x000200EF. A video encoder lists its "PtzMotor" (type 5), "AudioEncGuid" (4) and
    // "AudioDecGuid" (3) in "AttachEntityList". A unit lists each device of "UnitDevice" that has a header,
    // with its type; each device lists the unit (type 11) and the unit's devices of other types than its
    // own; "UnitDevice" is deleted. The devices' stores join the unit of work of store. Nothing without a
    // provider.
    bool ConvertAttachments(TConfigStore& store, TConfigDatabase* provider);
    // "RecPrecision" 5000 becomes 20000. Nothing without a provider.
    bool ConvertRecPrecision(TConfigStore& store, TConfigDatabase* provider);
    // Below 0x000200DE, on the custom event/action entity only: the binary lists "CustomEventList" and
    // "CustomActionList" become folders of the same names (custom_list_items.h). A list that does not
    // parse stays as it is.
    bool ConvertCustomLists(TConfigStore& store);
    // Below 0x000200DE: the binary map "EventAction" becomes the folder "Event2Action"
    // (event_action_folders.h), each event with the actions of its first record list. A map that does not
    // parse changes nothing.
    bool ConvertEventActions(TConfigStore& store);
    // Below 0x000200DE, a PTZ motor (type 5): "PtzPresetMap", "PtzPatternMap" and "PtzAuxMap" rewritten
    // with wide names; a map that does not parse is stored as an empty table of its size.
    bool ConvertPtzMaps(TConfigStore& store);
};

// Lists guid with type in store's "AttachEntityList" (a folder named by the GUID's text holding "Type").
// False for the null GUID, or when a write failed.
bool AddAttachedEntity(TConfigStore& store, const TGuid& guid, uint32_t type);
