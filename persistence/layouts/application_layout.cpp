// The application's store, on top of the device base: "Interface" (any size), "AppInterface",
// "ApplicationType", the backup schedule in "Backup", "Capabilities" (32 bytes), the archiver statistics
// in "ArchiverStats", the backup status in "BackupStatus", "LocalIp" and "LocalPort", the script and
// keyboard status in "VMStats", each with its companion timestamp, and the monitor screen pattern in
// "MonitorScreenPattern": the two GUIDs as text, "MonitorCurrentTile", a folder "Screen - 0" and
// "Screen - 1" holding each screen's "MonitorCurrentPattern", and the group's "MonitorTileTimeStamp".
#include <cstring>
#include <vector>

#include "entities/applications/application_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

// Names of the values and folders in the entity's key. Calls below that pass a null folder address
// the entity's key itself, where the test's KeyOf writes Interface. Calls that pass a folder
// constant address the sub-folder of that name.
constexpr const WCHAR* kInterfaceValue = u"Interface";
constexpr const WCHAR* kInterfaceTimestamp = u"InterfaceTimestamp";
constexpr const WCHAR* kAppInterfaceValue = u"AppInterface";
constexpr const WCHAR* kAppInterfaceTimestamp = u"AppInterfaceTimestamp";
constexpr const WCHAR* kApplicationTypeValue = u"ApplicationType";
constexpr const WCHAR* kApplicationTypeTimestamp = u"ApplicationTypeTimestamp";
constexpr const WCHAR* kBackupFolder = u"Backup";
constexpr const WCHAR* kBackupTimestamp = u"BackupTimestamp";
constexpr const WCHAR* kCapabilitiesValue = u"Capabilities";
constexpr const WCHAR* kCapabilitiesTimestamp = u"CapabilitiesTimestamp";
constexpr const WCHAR* kArchiverStatsFolder = u"ArchiverStats";
constexpr const WCHAR* kArchiverStatsTimestamp = u"ArchiverStatsTimestamp";
constexpr const WCHAR* kBackupStatusFolder = u"BackupStatus";
constexpr const WCHAR* kBackupStatusTimestamp = u"BackupStatusTimestamp";
constexpr const WCHAR* kLocalIpValue = u"LocalIp";
constexpr const WCHAR* kLocalPortValue = u"LocalPort";
constexpr const WCHAR* kAppNetworkTimestamp = u"AppNetworkTimestamp";
constexpr const WCHAR* kVMStatsFolder = u"VMStats";
constexpr const WCHAR* kVMStatsTimestamp = u"VMStatsTimestamp";
constexpr const WCHAR* kPatternFolder = u"MonitorScreenPattern";
constexpr const WCHAR* kCurrentDecoderValue = u"MonitorCurrentDecoder";
constexpr const WCHAR* kCurrentEncoderValue = u"MonitorCurrentEncoder";
constexpr const WCHAR* kCurrentTileValue = u"MonitorCurrentTile";
constexpr const WCHAR* kCurrentPatternValue = u"MonitorCurrentPattern";
constexpr const WCHAR* kTileTimestamp = u"MonitorTileTimeStamp";

// Each capability word is stored as four bytes, low byte first, so the stored value is four times
// the word count in length.
constexpr uint32_t kCapabilityBytes = TCapabilities::kWords * 4;

// Builds the path of one screen's sub-folder under the pattern folder. For example, 1 gives
// "Screen - 1" joined to "MonitorScreenPattern". Only saving uses these names; loading enumerates
// the sub-folders instead.
TStringEx ScreenFolder(uint32_t screen) {
    TStringEx name;
    TStringEx::Format(name, u"%s - %d", u"Screen", screen);
    return JoinFolder(kPatternFolder, name);
}

// Reads what can be read of the pattern into a default one; the screens are the folder's first two
// sub-folders in the store's order, whatever their names.
TMonitorScreenPattern LoadPattern(TConfigStore& store, TApplicationEntity& entity) {
    // Starts from a default pattern, so each field that cannot be read keeps its default while the
    // rest still load.
    TMonitorScreenPattern pattern;
    (void)store.GetGuid(kPatternFolder, kCurrentDecoderValue,
                        pattern.MonitorCurrentDecoder);  // null when missing
    (void)store.GetGuid(kPatternFolder, kCurrentEncoderValue,
                        pattern.MonitorCurrentEncoder);  // null when missing
    (void)store.GetDword(kPatternFolder, kCurrentTileValue, &pattern.MonitorCurrentTile);  // 0 when missing
    // The enumeration fills names and count; both start empty so the free below is harmless if it
    // fails.
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (store.EnumSubFolders(kPatternFolder, names, &count)) {
        // Takes at most kScreens sub-folders, indexed by their place in the enumeration rather
        // than by name. If the store lists "A screen", "Screen - 0" and "Screen - 1", then "A
        // screen" becomes screen 0, "Screen - 0" becomes screen 1, and the third is dropped.
        for (uint32_t screen = 0; screen < count && screen < TMonitorScreenPattern::kScreens; ++screen)
            (void)store.GetDword(JoinFolder(kPatternFolder, names[screen]), kCurrentPatternValue,
                                 &pattern.MonitorCurrentPattern[screen]);  // 0 when missing
    }
    // Runs whether or not the enumeration succeeded; on failure names is still null and count
    // zero.
    FreeNameArray(names, count);
    TDateTime stamp;
    // The tile timestamp goes on the entity, not into the pattern, and only when it can be read.
    // Otherwise the entity keeps whatever stamp it already had.
    if (GetTimestamp(store, kPatternFolder, kTileTimestamp, stamp)) entity.SetMonitorTileTimeStamp(stamp);
    return pattern;
}

}  // namespace

// Loads the device base first, and that result is the only one returned. A missing or partial
// application group leaves its field unset on the entity but never fails the load.
bool TEntityConfigSerializer::LoadApplication(TConfigStore& store, TApplicationEntity& entity) {
    const bool device = LoadDevice(store, entity);

    uint32_t size = 0;
    // Probes the size first so the buffer fits the stored bytes. A zero size is skipped, so an
    // empty stored Interface loads as no Interface at all.
    if (store.GetValueSize(nullptr, kInterfaceValue, &size) && size != 0) {
        std::vector<uint8_t> bytes(size);
        // size is passed in and out, so SetInterface gets the byte count GetBinary reports.
        if (store.GetBinary(nullptr, kInterfaceValue, bytes.data(), &size))
            entity.SetInterface(bytes.data(), size);
    }
    // Each timestamp is read on its own, so it loads even when its value is missing or empty. An
    // empty Interface still gets its InterfaceTimestamp.
    ReadTimestamp(store, kInterfaceTimestamp, entity, &TApplicationEntity::SetInterfaceTimestamp);
    // value is reused by both reads below; each setter runs only when its own read succeeded, so a
    // stale value is never applied.
    uint32_t value = 0;
    if (store.GetDword(nullptr, kAppInterfaceValue, &value))
        entity.SetAppInterface(static_cast<uint8_t>(value));
    ReadTimestamp(store, kAppInterfaceTimestamp, entity, &TApplicationEntity::SetAppInterfaceTimestamp);
    if (store.GetDword(nullptr, kApplicationTypeValue, &value))
        entity.SetApplicationType(static_cast<uint8_t>(value));
    ReadTimestamp(store, kApplicationTypeTimestamp, entity, &TApplicationEntity::SetApplicationTypeTimestamp);

    // Each status value is read into a default one and set only when it could be read whole.
    if (TBackupSchedule backup; LoadBackupSchedule(store, kBackupFolder, backup)) entity.SetBackup(backup);
    ReadTimestamp(store, kBackupTimestamp, entity, &TApplicationEntity::SetBackupTimestamp);
    // On success LoadCapabilities overwrites every word, so the constructor argument matters only
    // for the words of a failed read, and those are then not set.
    if (TCapabilities capabilities(false); LoadCapabilities(store, capabilities))
        entity.SetCapabilities(capabilities);
    ReadTimestamp(store, kCapabilitiesTimestamp, entity, &TApplicationEntity::SetCapabilitiesTimestamp);
    if (TArchiverStats stats; LoadArchiverStats(store, kArchiverStatsFolder, stats))
        entity.SetArchiverStats(stats);
    ReadTimestamp(store, kArchiverStatsTimestamp, entity, &TApplicationEntity::SetArchiverStatsTimestamp);
    if (TBackupStatus status; LoadBackupStatus(store, kBackupStatusFolder, status))
        entity.SetBackupStatus(status);
    ReadTimestamp(store, kBackupStatusTimestamp, entity, &TApplicationEntity::SetBackupStatusTimestamp);
    // The network group is set only when both LocalIp and LocalPort were read.
    if (TAppNetwork network; LoadAppNetwork(store, network)) entity.SetAppNetwork(network);
    ReadTimestamp(store, kAppNetworkTimestamp, entity, &TApplicationEntity::SetAppNetworkTimestamp);
    if (TVMStats stats; LoadVMStats(store, kVMStatsFolder, stats)) entity.SetVMStats(stats);
    ReadTimestamp(store, kVMStatsTimestamp, entity, &TApplicationEntity::SetVMStatsTimestamp);

    // Always set, whatever could be read: an application saved without it loads as well.
    entity.SetMonitorScreenPattern(LoadPattern(store, entity));
    // The application groups' outcome does not affect this result.
    return device;
}

// TStoreWrites is seeded with the device save's result and collects every later write; Ok() gives
// the overall result. Only groups whose field-mask bit is set are written, so groups left out keep
// what the store already holds.
bool TEntityConfigSerializer::SaveApplication(TConfigStore& store, const TApplicationEntity& entity) {
    TStoreWrites writes(SaveDevice(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasInterfaceField()) {
        writes(SetBytes(store, nullptr, kInterfaceValue, entity.GetInterface()));
        writes(SetTimestamp(store, nullptr, kInterfaceTimestamp, entity.GetInterfaceTimestamp()));
    }
    if (mask.HasAppInterfaceField()) {
        writes(store.SetDword(nullptr, kAppInterfaceValue, entity.GetAppInterface()));
        writes(SetTimestamp(store, nullptr, kAppInterfaceTimestamp, entity.GetAppInterfaceTimestamp()));
    }
    if (mask.HasApplicationTypeField()) {
        writes(store.SetDword(nullptr, kApplicationTypeValue, entity.GetApplicationType()));
        writes(SetTimestamp(store, nullptr, kApplicationTypeTimestamp, entity.GetApplicationTypeTimestamp()));
    }
    if (mask.HasBackupField()) {
        writes(SaveBackupSchedule(store, kBackupFolder, entity.GetBackup()));
        writes(SetTimestamp(store, nullptr, kBackupTimestamp, entity.GetBackupTimestamp()));
    }
    if (mask.HasCapabilitiesField()) {
        // Byte i holds bits 8*(i%4) upward of word i/4. A first word of 1 gives 01 00 00 00, and a
        // last word of 0x80000000 ends the value with 80.
        uint8_t bytes[kCapabilityBytes];
        for (uint32_t i = 0; i < kCapabilityBytes; ++i)
            bytes[i] = static_cast<uint8_t>(entity.GetCapabilities().GetWord(i / 4) >> (8 * (i % 4)));
        writes(store.SetBinary(nullptr, kCapabilitiesValue, bytes, kCapabilityBytes));
        writes(SetTimestamp(store, nullptr, kCapabilitiesTimestamp, entity.GetCapabilitiesTimestamp()));
    }
    if (mask.HasArchiverStatsField()) {
        writes(SaveArchiverStats(store, kArchiverStatsFolder, entity.GetArchiverStats()));
        writes(SetTimestamp(store, nullptr, kArchiverStatsTimestamp, entity.GetArchiverStatsTimestamp()));
    }
    if (mask.HasBackupStatusField()) {
        writes(SaveBackupStatus(store, kBackupStatusFolder, entity.GetBackupStatus()));
        writes(SetTimestamp(store, nullptr, kBackupStatusTimestamp, entity.GetBackupStatusTimestamp()));
    }
    if (mask.HasAppNetworkField()) {
        writes(SaveAppNetwork(store, entity.GetAppNetwork()));
        writes(SetTimestamp(store, nullptr, kAppNetworkTimestamp, entity.GetAppNetworkTimestamp()));
    }
    if (mask.HasVMStatsField()) {
        writes(SaveVMStats(store, kVMStatsFolder, entity.GetVMStats()));
        writes(SetTimestamp(store, nullptr, kVMStatsTimestamp, entity.GetVMStatsTimestamp()));
    }
    if (mask.HasMonitorScreenPatternField()) {
        const TMonitorScreenPattern& pattern = entity.GetMonitorScreenPattern();
        // Creates the folder before writing values into it. Each screen folder is created by its
        // full path below the pattern folder.
        writes(store.CreateFolder(nullptr, kPatternFolder));
        writes(store.SetGuid(kPatternFolder, kCurrentDecoderValue, pattern.MonitorCurrentDecoder));
        writes(store.SetGuid(kPatternFolder, kCurrentEncoderValue, pattern.MonitorCurrentEncoder));
        writes(store.SetDword(kPatternFolder, kCurrentTileValue, pattern.MonitorCurrentTile));
        // Writes the screens under index names "Screen - 0" and "Screen - 1". LoadPattern reads
        // them back by enumeration position, not by these names.
        for (uint32_t screen = 0; screen < TMonitorScreenPattern::kScreens; ++screen) {
            const TStringEx folder = ScreenFolder(screen);
            writes(store.CreateFolder(nullptr, folder));
            writes(store.SetDword(folder, kCurrentPatternValue, pattern.MonitorCurrentPattern[screen]));
        }
        // Unlike the other group timestamps, which sit in the entity's key, this stamp is written
        // inside the pattern folder.
        writes(SetTimestamp(store, kPatternFolder, kTileTimestamp, entity.GetMonitorTileTimeStamp()));
    }
    return writes.Ok();
}

// The buffer is zeroed and size starts at its capacity, so any bytes the read leaves unfilled give
// zero bits.
bool TEntityConfigSerializer::LoadCapabilities(TConfigStore& store, TCapabilities& capabilities) {
    uint8_t bytes[kCapabilityBytes] = {};
    uint32_t size = kCapabilityBytes;
    if (!store.GetBinary(nullptr, kCapabilitiesValue, bytes, &size)) return false;
    for (uint32_t word = 0; word < TCapabilities::kWords; ++word) {
        uint32_t value = 0;
        // Reassembles each word low byte first, the inverse of the save loop. For example, 01 00
        // 00 00 gives 1 and 00 00 00 80 gives 0x80000000.
        for (uint32_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[word * 4 + i]) << (8 * i);
        capabilities.SetWord(word, value);
    }
    return true;
}

// network is left untouched unless both values are read.
bool TEntityConfigSerializer::LoadAppNetwork(TConfigStore& store, TAppNetwork& network) {
    uint32_t ip = 0;
    uint32_t port = 0;
    if (!store.GetDword(nullptr, kLocalIpValue, &ip) || !store.GetDword(nullptr, kLocalPortValue, &port))
        return false;
    network.LocalIp = ip;
    // The port is truncated to 16 bits, so a stored 0x0001138D loads as 0x138D.
    network.LocalPort = static_cast<uint16_t>(port);
    return true;
}

// Both writes are made even when the first fails; the result comes from writes.Ok().
bool TEntityConfigSerializer::SaveAppNetwork(TConfigStore& store, const TAppNetwork& network) {
    TStoreWrites writes;
    writes(store.SetDword(nullptr, kLocalIpValue, network.LocalIp));
    writes(store.SetDword(nullptr, kLocalPortValue, network.LocalPort));
    return writes.Ok();
}
