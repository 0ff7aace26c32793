/*
 * Performs the individual schema upgrade steps on one entity's store. Each Convert rejects a null
 * store, then runs sub-conversions chosen by the stored version. It combines their results so that
 * one failure does not skip the rest. Most sub-conversions first read the header's entity type and
 * return true, changing nothing, when the type does not match or the value is absent. They rewrite
 * values in newer forms: plain values, stream messages or folder layouts. The 2014F step also
 * opens other entity stores through the provider to link a unit and its devices through
 * attach-entity folders.
 */
#include "persistence/upgrade/config_converter_steps.h"

#include <memory>
#include <optional>
#include <vector>

#include "core/entity.h"
#include "core/memory_stream.h"
#include "core/typed_stream.h"
#include "entities/control/custom_entry_list.h"
#include "entities/devices/attach_entity_list.h"
#include "entities/devices/event2action_list.h"
#include "entities/video/motion_mask.h"
#include "persistence/layouts/event_action_folders.h"
#include "persistence/layouts/guid_folders.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/layouts/stream_message_value.h"
#include "persistence/store/config_database.h"
#include "persistence/store/custom_list_items.h"
#include "persistence/upgrade/legacy_blob.h"
#include "persistence/upgrade/legacy_lists.h"
#include "persistence/upgrade/legacy_name_table.h"

namespace {

constexpr uint32_t kTypeVideoDevice0 = 0;
constexpr uint32_t kTypeVideoEncoder = 1;
constexpr uint32_t kTypeAudioDecoder = 3;
constexpr uint32_t kTypeAudioEncoder = 4;
constexpr uint32_t kTypePtzMotor = 5;
constexpr uint32_t kTypeUnit = 11;
constexpr uint32_t kTypeVideoDevice16 = 16;

constexpr const WCHAR* kVideoCodecTypeValue = u"VideoCodecType";
constexpr const WCHAR* kMotionMaskValue = u"MotionMask";
constexpr const WCHAR* kThresholdValues[] = {u"BeginRecord", u"StopRecord", u"BeginAlert", u"StopAlert"};
constexpr const WCHAR* kEvent2ActionValue = u"Event2Action";
constexpr const WCHAR* kAdjustmentValues[] = {u"Brigthness", u"Contrast", u"Hue", u"Saturation"};
// The old and new names differ only in letter case. ConvertWepKey reads the first as text and
// writes the second as binary.
constexpr const WCHAR* kOldWepKeyValue = u"RFWepKey";
constexpr const WCHAR* kWepKeyValue = u"RFWEPKey";
constexpr const WCHAR* kUnitDeviceFolder = u"UnitDevice";
constexpr const WCHAR* kAttachEntityListFolder = u"AttachEntityList";
constexpr const WCHAR* kTypeValue = u"Type";
constexpr const WCHAR* kRecPrecisionValue = u"RecPrecision";
constexpr const WCHAR* kCustomEventListName = u"CustomEventList";
constexpr const WCHAR* kCustomActionListName = u"CustomActionList";
constexpr const WCHAR* kEventActionValue = u"EventAction";

constexpr uint32_t kOldRecPrecision = 5000;
constexpr uint32_t kRecPrecision = 20000;

// The header's entity type; false when the store holds no header.
bool ReadEntityType(TConfigStore& store, uint32_t& type) {
    // The header is read into a placeholder entity, and only its type is used.
    TEntity header(GUID_NULL);
    if (!store.GetEntityConfig(header)) return false;
    type = header.GetEntityType();
    return true;
}

// Writes only the header's entity type; the other header groups stay as stored.
bool WriteEntityType(TConfigStore& store, uint32_t type) {
    // The store's own GUID is used, so the header written back keeps the entity's identity.
    TEntity header(*store.GetEntityGuid().GetGuid());
    header.SetEntityType(type);
    return store.SetEntityConfig(header) != 0;
}

// The plain blob name of the root parsed into object; false, object a default one, when the value is
// missing or does not parse.
template <class T>
bool ReadPlainBlob(TConfigStore& store, const WCHAR* name, T& object) {
    const std::optional<std::vector<uint8_t>> bytes = ReadBinaryValue(store, nullptr, name);
    if (bytes && ParsePlainBlob(bytes->data(), static_cast<uint32_t>(bytes->size()), object)) return true;
    // Resetting keeps a partly parsed object from leaking into the caller's use.
    object = T();
    return false;
}

// A legacy custom list turned into its folders, when the value parses.
template <class Legacy, class Current>
bool ConvertCustomList(TConfigStore& store, const WCHAR* name,
                       bool (*writeFolders)(TConfigStore&, const WCHAR*, const Current&)) {
    Legacy legacy;
    // A missing or unloadable legacy list counts as already converted.
    if (!LoadLegacyBlob(store, nullptr, name, legacy)) return true;
    Current current(0);
    using Entry = typename Current::Items::value_type::element_type;
    for (const auto& item : legacy.GetItems())
        current.Add(std::make_unique<Entry>(item->Id, item->Description));
    // The folder of that name is deleted before the new folders are written under it. writes
    // collects both results.
    TStoreWrites writes(store.DeleteFolder(name));
    writes(writeFolders(store, name, current));
    return writes.Ok();
}

// One PTZ name table rewritten with wide names; one that does not parse becomes an empty table.
template <class Table>
bool ConvertPtzMap(TConfigStore& store, const WCHAR* name) {
    const std::optional<std::vector<uint8_t>> bytes = ReadBinaryValue(store, nullptr, name);
    // No stored value means nothing to convert. A value that does not parse is still rewritten, as
    // an empty table.
    if (!bytes) return true;
    Table table;
    if (!ParsePlainBlob(bytes->data(), static_cast<uint32_t>(bytes->size()), table)) table = Table();
    return SetStreamMessage(store, nullptr, name, table) != 0;
}

}  // namespace

bool TConfigConverter20096::Convert(TConfigStore* store, TConfigDatabase*) {
    if (!store) return false;
    // The codec step is kept in a local so the threshold step runs even when it failed.
    const bool codec = ConvertCodecType(*store);
    return ConvertMotionThresholds(*store) && codec;
}

bool TConfigConverter20096::ConvertCodecType(TConfigStore& store) {
    uint32_t type = 0;
    // Only type 0 is considered. A codec value of exactly 2 turns it into type 16, and any other
    // codec rewrites type 0 unchanged.
    if (!ReadEntityType(store, type) || type != kTypeVideoDevice0) return true;
    uint32_t codec = 0;
    const bool mpeg = store.GetDword(nullptr, kVideoCodecTypeValue, &codec) && codec == 2;
    return WriteEntityType(store, mpeg ? kTypeVideoDevice16 : kTypeVideoDevice0);
}

bool TConfigConverter20096::ConvertMotionThresholds(TConfigStore& store) {
    uint32_t type = 0;
    if (!ReadEntityType(store, type) || type != kTypeVideoEncoder) return true;
    TMotionMask mask;
    (void)ReadPlainBlob(store, kMotionMaskValue, mask);  // none: an empty grid, nothing to convert
    const uint32_t gridCells = mask.GetColumns() * mask.GetRows();
    // An absent or unparsable mask leaves a zero-cell grid, so the percentages stay as stored.
    if (static_cast<int32_t>(gridCells) <= 0) return true;
    const uint32_t setCells = mask.GetSetCellCount();
    // Percentages become cell counts of the set cells, or of the whole grid when none are set. For
    // example, 50 percent of 40 set cells stores 50 * 40 / 100 = 20.
    const uint32_t cells = setCells ? setCells : gridCells;
    TStoreWrites writes;
    for (const WCHAR* name : kThresholdValues) {
        uint32_t percent = 0;
        // Only thresholds already present are rewritten. The division truncates: 33 percent of 10
        // cells gives 3.
        if (store.GetDword(nullptr, name, &percent))
            writes(store.SetDword(nullptr, name, percent * cells / 100));
    }
    return writes.Ok();
}

bool TConfigConverter2009F::Convert(TConfigStore* store, TConfigDatabase*) {
    return store && RenumberEventActions(*store);
}

bool TConfigConverter2009F::RenumberEventActions(TConfigStore& store) {
    TEvent2ActionList events;
    if (!LoadLegacyBlob(store, nullptr, kEvent2ActionValue, events)) return true;
    // 0x4000000C moves first, so that no action moves twice.
    const bool renumbered = events.ReplaceActionId(0x4000000C, 0x4000000B);
    // The second replacement is evaluated before ||, so both always run. When neither changed
    // anything, the stored value is left as it was.
    if (!(events.ReplaceActionId(0x4000000D, 0x4000000C) || renumbered)) return true;
    TMemoryStream message(0x200);
    const uint32_t version = kConfigSchemaVersion;
    (void)message.Write(&version, sizeof version, nullptr);  // fails only past 4 GiB
    TTypedStream stream(message);
    // The value is written only when the list streamed into the message.
    return events.Stream(stream, true, 0) &&
           WriteStreamMessage(store, nullptr, kEvent2ActionValue, message) != 0;
}

bool TConfigConverter200D6::Convert(TConfigStore* store, TConfigDatabase*) {
    if (!store) return false;
    const uint32_t version = GetStoredVersion();
    bool ok = true;
    // Each sub-step runs only for stored versions below its own threshold. Their results are
    // combined without skipping.
    if (version < kStoreVersion200CC) ok = ResampleMotionMask(*store) && ok;
    if (version < kStoreVersion200D2) ok = ResetVideoAdjustments(*store) && ok;
    if (version < kStoreVersion200D6) ok = ConvertWepKey(*store) && ok;
    return ok;
}

bool TConfigConverter200D6::ResampleMotionMask(TConfigStore& store) {
    const std::optional<std::vector<uint8_t>> bytes = ReadBinaryValue(store, nullptr, kMotionMaskValue);
    if (!bytes) return true;
    TMotionMask old;
    // A mask that does not parse is left as stored and counts as converted.
    if (!ParsePlainBlob(bytes->data(), static_cast<uint32_t>(bytes->size()), old)) return true;
    TMotionMask resampled;
    // A grid with no columns or no rows is replaced by a default mask.
    if (old.GetColumns() && old.GetRows()) {
        (void)resampled.SetImageSize(old.GetRows() * TMotionMask::kCellSize,
                                     old.GetColumns() * TMotionMask::kCellSize);
        (void)TMotionMask::Resample(old,
                                    resampled);  // answers whether it had to scale, not whether it worked
    }
    return SetStreamMessage(store, nullptr, kMotionMaskValue, resampled) != 0;
}

bool TConfigConverter200D6::ResetVideoAdjustments(TConfigStore& store) {
    uint32_t type = 0;
    // Applies to encoders and units. All four adjustments are set to 0, whether stored or not.
    if (!ReadEntityType(store, type) || (type != kTypeVideoEncoder && type != kTypeUnit)) return true;
    TStoreWrites writes;
    for (const WCHAR* name : kAdjustmentValues) writes(store.SetDword(nullptr, name, 0));
    return writes.Ok();
}

bool TConfigConverter200D6::ConvertWepKey(TConfigStore& store) {
    uint32_t type = 0;
    if (!ReadEntityType(store, type) || type != kTypeUnit) return true;
    TStringEx key;
    if (!store.GetString(nullptr, kOldWepKeyValue, key)) return true;
    std::vector<uint8_t> bytes;
    // Each UTF-16 unit becomes two bytes, low byte first: "AB" becomes 41 00 42 00, four bytes in
    // all.
    for (unsigned i = 0; i < key.GetLength(); ++i) {
        const char16_t unit = static_cast<const WCHAR*>(key)[i];
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    // Never a null pointer: a store takes null data for a deletion.
    static const uint8_t kNothing = 0;
    return store.SetBinary(nullptr, kWepKeyValue, bytes.empty() ? &kNothing : bytes.data(),
                           static_cast<uint32_t>(bytes.size())) != 0;
}

bool TConfigConverter2014F::Convert(TConfigStore* store, TConfigDatabase* provider) {
    if (!store) return false;
    const uint32_t version = GetStoredVersion();
    bool ok = true;
    // The attachments run before the RecPrecision change. The custom lists are converted only in
    // the store whose GUID is kCustomEventActionGuid.
    if (version < kStoreVersion200EF) ok = ConvertAttachments(*store, provider) && ok;
    ok = ConvertRecPrecision(*store, provider) && ok;
    if (version < kStoreVersion200DE) {
        if (store->GetEntityGuid() == kCustomEventActionGuid) ok = ConvertCustomLists(*store) && ok;
        ok = ConvertEventActions(*store) && ok;
        ok = ConvertPtzMaps(*store) && ok;
    }
    return ok;
}

bool TConfigConverter2014F::ConvertAttachments(TConfigStore& store, TConfigDatabase* provider) {
    uint32_t type = 0;
    // Without a provider, no device store can be opened, so nothing is linked.
    if (!provider || !ReadEntityType(store, type)) return true;
    TStoreWrites writes;
    if (type == kTypeVideoEncoder) {
        // Each of these GUID values on an encoder becomes an attachment of the given type.
        const struct {
            const WCHAR* name;
            uint32_t type;
        } kReferences[] = {{u"PtzMotor", kTypePtzMotor},
                           {u"AudioEncGuid", kTypeAudioEncoder},
                           {u"AudioDecGuid", kTypeAudioDecoder}};
        for (const auto& reference : kReferences) {
            TGuid guid;
            (void)store.GetGuid(nullptr, reference.name, guid);  // missing or no GUID: the null GUID
            if (!guid.IsNull()) writes(AddAttachedEntity(store, guid, reference.type));
        }
        return writes.Ok();
    }
    if (type != kTypeUnit) return true;

    TGuidList devices;
    (void)ReadGuidFolders(devices, store, kUnitDeviceFolder);  // no folder: no devices
    TAttachEntityList attachments;
    for (const GUID& guid : devices) {
        // The first pass only reads device types. Each reached device is released with
        // ReleaseStoreOk, even when it holds no header.
        TConfigStore* device = provider->OpenEntityStore(guid);
        if (!device) continue;  // a device that cannot be reached is left out
        uint32_t deviceType = 0;
        if (ReadEntityType(*device, deviceType))
            (void)attachments.Add(deviceType, guid, false);  // once per GUID
        writes(provider->ReleaseStoreOk(device));
    }
    // Second pass: the unit links each device, and each device links back to the unit. Each device
    // also links every other attachment of a different type. For X (type 1) and Y (type 5), X gets
    // the unit and Y, and Y gets the unit and X. Two devices of the same type are not linked to
    // each other.
    for (const auto& a : attachments.GetItems()) {
        writes(AddAttachedEntity(store, a->Guid, a->Type));
        // The device was read a moment ago in this unit of work: not reaching it now is a failure.
        TConfigStore* device = provider->OpenEntityStore(a->Guid);
        if (!writes(device != nullptr)) continue;
        TStoreWrites deviceWrites(AddAttachedEntity(*device, store.GetEntityGuid(), kTypeUnit));
        for (const auto& b : attachments.GetItems())
            if (b->Type != a->Type) deviceWrites(AddAttachedEntity(*device, b->Guid, b->Type));
        // A device whose own writes failed is released with ReleaseStoreFailed, and the whole step
        // reports failure.
        if (deviceWrites.Ok()) {
            writes(provider->ReleaseStoreOk(device));
        } else {
            provider->ReleaseStoreFailed(device);
            writes(false);
        }
    }
    // The UnitDevice folder is deleted even when some links failed.
    writes(store.DeleteFolder(kUnitDeviceFolder));
    return writes.Ok();
}

bool TConfigConverter2014F::ConvertRecPrecision(TConfigStore& store, TConfigDatabase* provider) {
    uint32_t precision = 0;
    // Only exactly 5000 is replaced. Any other stored precision, or none, is left alone.
    if (!provider || !store.GetDword(nullptr, kRecPrecisionValue, &precision) ||
        precision != kOldRecPrecision)
        return true;
    return store.SetDword(nullptr, kRecPrecisionValue, kRecPrecision) != 0;
}

bool TConfigConverter2014F::ConvertCustomLists(TConfigStore& store) {
    // The action list is converted even when the event list failed.
    const bool events = ConvertCustomList<TLegacyCustomEventList, TCustomEventList>(
        store, kCustomEventListName, WriteCustomEventFolders);
    return ConvertCustomList<TLegacyCustomActionList, TCustomActionList>(store, kCustomActionListName,
                                                                         WriteCustomActionFolders) &&
           events;
}

bool TConfigConverter2014F::ConvertEventActions(TConfigStore& store) {
    TLegacyEventActionMap map;
    if (!LoadLegacyBlob(store, nullptr, kEventActionValue, map)) return true;
    // Only the first record list of an entry holds actions the current form keeps.
    TEvent2ActionList events;
    // Each entry keeps its event id. Each record's id, handler GUID, value and notes are copied
    // into the new action list.
    for (const auto& entry : map.GetItems()) {
        auto event = std::make_unique<TEvent2Action>(entry->EventId);
        for (const auto& record : entry->Actions.GetItems()) {
            const TGuid handler = record->GetGuid();
            (void)event->Actions.AddAction(record->GetId(), *handler.GetGuid(), record->GetValue(),
                                           record->GetNotes());
        }
        events.Append(std::move(event));
    }
    return WriteEvent2ActionFolders(store, events);
}

bool TConfigConverter2014F::ConvertPtzMaps(TConfigStore& store) {
    uint32_t type = 0;
    if (!ReadEntityType(store, type) || type != kTypePtzMotor) return true;
    // Each of the three tables is converted regardless of how the others went.
    const bool presets = ConvertPtzMap<TLegacyPresetNames>(store, u"PtzPresetMap");
    const bool patterns = ConvertPtzMap<TLegacyPatternNames>(store, u"PtzPatternMap");
    return ConvertPtzMap<TLegacyAuxNames>(store, u"PtzAuxMap") && presets && patterns;
}

// Creates an AttachEntityList subfolder for the GUID and stores the type as its "Type" value. A
// null GUID returns false without writing anything.
bool AddAttachedEntity(TConfigStore& store, const TGuid& guid, uint32_t type) {
    if (guid.IsNull() || !store.CreateFolder(kAttachEntityListFolder, guid)) return false;
    TGuid text(guid);
    return store.SetDword(JoinFolder(kAttachEntityListFolder, text.ToString()), kTypeValue, type) != 0;
}
