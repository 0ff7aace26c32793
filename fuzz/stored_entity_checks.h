// What the stored-entity fuzz targets share: the folders and value names their inputs pick from, and the
// checks run on one entity's store once an input has written it (registry values or SQL rows alike): every
// class loads within bounds, a priority list that loads saves and loads back the same, every other class
// that loads, once saved, loads the same from then on, and single reads of every kind keep to their
// buffers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/guid.h"
#include "core/memory_stream.h"
#include "core/typed_stream.h"
#include "entities/applications/application_entity.h"
#include "entities/applications/backup_restore_entity.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/applications/site_entity.h"
#include "entities/applications/user_entity.h"
#include "entities/control/custom_entry_list.h"
#include "entities/control/custom_event_action_entity.h"
#include "entities/control/encoder_link_entity.h"
#include "entities/control/keyboard_entity.h"
#include "entities/control/monitor_group_entity.h"
#include "entities/control/schedule_entity.h"
#include "entities/control/script_entity.h"
#include "entities/control/sequence_entity.h"
#include "entities/control/vru_vtu_entity.h"
#include "entities/devices/output_pin_entity.h"
#include "entities/devices/serial_port_entity.h"
#include "entities/video/archive_schedule_entity.h"
#include "entities/video/audio_device_entity.h"
#include "entities/video/ptz_motor_entity.h"
#include "entities/video/unit_entity.h"
#include "entities/video/video_encoder_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_store.h"
#include "persistence/store/custom_list_items.h"

namespace stored_fuzz {

inline constexpr GUID kEntity = {
    0x5EC0DA7A, 0x0019, 0x4C1A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

// Folders of the entity's store (registry keys below its key, or SQL Keynames): the root, priority-list
// entries (two of them one name apart in case only), a custom list item, and the device classes' list items
// (event and action folders, attached entities and decoders named by GUID text or not, behaviours named by
// one ID in two spellings) and the application's status folders (numbered items among them, and one that is
// no number).
inline constexpr const WCHAR* kFolders[] = {
    nullptr,
    u"SYS-A",
    u"sys-b",
    u"SYS-B2",
    u"\u00C4ra",
    u"CustomEventList\\Id 0x00000001",
    u"Event2Action\\Event 0x40000385",
    u"Event2Action\\Other",
    u"Event2Action\\Other\\Action 0x00000001",
    u"Event2Action\\Event 0x40000385\\Any",
    u"AttachEntityList\\{A77AC4ED-0005-4000-8000-000000000005}",
    u"AttachEntityList\\NotAGuid",
    u"DecoderList\\{DEC0DE00-0002-4000-8000-000000000002}",
    u"BehaviorList\\1F",
    u"BehaviorList\\01f",
    u"BehaviorList\\Zz",
    u"Backup",
    u"Backup\\EncoderList\\{E7C0DE00-0003-4000-8000-000000000003}",
    u"ArchiverStats",
    u"ArchiverStats\\DiskStatsList\\1",
    u"ArchiverStats\\DiskStatsList\\10",
    u"BackupStatus",
    u"VMStats\\ScriptStatus\\0",
    u"VMStats\\ScriptStatus\\x",
    u"VMStats\\KeyboardStatus\\2",
    u"MonitorScreenPattern",
    u"MonitorScreenPattern\\Screen - 0",
    u"ScheduleList\\{17E30000-0077-4000-8000-000000000077}",
    u"ScheduleList\\NotAGuid",
    u"ManualCompressionConfig",
    u"EncoderList\\{E4C0DE00-0007-4000-8000-000000000007}",
    u"UnitDevice\\{5EC0DA7A-0019-4C1A-8001-020304050607}",
    u"UnitDevice\\{A77AC4ED-0005-4000-8000-000000000005}",
    u"UnitDevice\\NotAGuid",
    u"CustomActionList\\Id 0x80000001",
    u"Sequence\\0",
    u"Sequence\\10",
    u"Sequence\\x",
    u"User\\{05E40000-0006-4000-8000-000000000006}",
    u"MonitorList\\{4D0A1700-00A1-4000-8000-0000000000A1}",
    u"MonitorGroup\\{4D0A1700-00A1-4000-8000-0000000000A1}",
    u"BackupInfo",
    u"BackupInfo\\EncodersList\\{E4C0DE00-0007-4000-8000-000000000007}",
    u"RestoreInfo",
    u"RestoreInfo\\ArchiveInfoList\\{E4C0DE00-0007-4000-8000-000000000007}",
    u"RestoreInfo\\ArchiveInfoList\\{e4c0de00-0007-4000-8000-000000000007}"};
inline constexpr const WCHAR* kNames[] = {u"Type",
                                          u"Name",
                                          u"NameTimestamp",
                                          u"IsRunning",
                                          u"Remote",
                                          u"ParentTimestamp",
                                          u"Version",
                                          u"ListVersion",
                                          u"IP",
                                          u"Port",
                                          u"ConnectionType",
                                          u"Priority",
                                          u"Id",
                                          u"Description",
                                          u"DescriptionTimestamp",
                                          u"Application",
                                          u"EventID",
                                          u"ActionID",
                                          u"HandlerGuid",
                                          u"Value",
                                          u"Notes",
                                          u"UniqueID",
                                          u"EventActionTimestamp",
                                          u"BehaviorType",
                                          u"DutyCycle",
                                          u"NbPulse",
                                          u"DefaultState",
                                          u"SerialLoopback",
                                          u"SerialPortName",
                                          u"LocalIP",
                                          u"MulticastByGateway",
                                          u"CurrentConnectionType",
                                          u"Interface",
                                          u"ApplicationType",
                                          u"Capabilities",
                                          u"LocalPort",
                                          u"Time",
                                          u"VerifyData",
                                          u"BandwidthEstimation",
                                          u"UsedDiskSpace",
                                          u"LastBackupSize",
                                          u"ScriptID",
                                          u"Connected",
                                          u"MonitorCurrentPattern",
                                          u"MotionMask",
                                          u"PtzPresetMap",
                                          u"RFWEPKey",
                                          u"IsUnitRF",
                                          u"Volume",
                                          u"StartTime",
                                          u"PeriodType",
                                          u"FrameRate",
                                          u"Weekly",
                                          u"IsAudio",
                                          u"VideoCodecType",
                                          u"UnitConnectionType",
                                          u"Event2Action",
                                          u"EventAction",
                                          u"CustomEventList",
                                          u"CustomActionList",
                                          u"PtzPatternMap",
                                          u"PtzAuxMap",
                                          u"RFWepKey",
                                          u"BeginRecord",
                                          u"StopAlert",
                                          u"RecPrecision",
                                          u"PtzMotor",
                                          u"AudioEncGuid",
                                          u"Brigthness",
                                          u"Privileges",
                                          u"UserLevel",
                                          u"Right",
                                          u"Password",
                                          u"ScriptIL",
                                          u"ScriptCode",
                                          u"NextEvent",
                                          u"NextAction",
                                          u"SeqType",
                                          u"SeqEnc",
                                          u"SeqDwell",
                                          u"ScheduleType",
                                          u"ScheduleStart",
                                          u"ProtocolId",
                                          u"GroupDisplayMode",
                                          u"EncoderGuid",
                                          u"EncoderGuidTimestamp",
                                          u"VRUGuid",
                                          u"ArchiverGuid",
                                          u"BackupSize",
                                          u"EncoderName",
                                          u"RestoreSize",
                                          u"SiteURL",
                                          u"User"};
template <class T, size_t N>
T Pick(const T (&table)[N], uint8_t selector) {
    return table[selector % N];
}

// Every kind of single read, each buffer fenced by a canary. Whether a read succeeds depends on the input;
// what matters is that none reads or writes out of bounds.
inline void ReadEveryKind(TConfigStore& store, const WCHAR* folder, const WCHAR* name, uint8_t capacity) {
    TStringEx text(u"preset");
    (void)store.GetString(folder, name, text);
    uint32_t dword = 7999;
    (void)store.GetDword(folder, name, &dword);
    TGuid guid;
    (void)store.GetGuid(folder, name, guid);
    uint32_t size = 0;
    (void)store.GetValueSize(folder, name, &size);
    uint32_t type = 0;
    if (store.GetValueType(folder, name, &type) && (type < 1 || type > 3)) std::abort();

    constexpr uint8_t kCanary = 0x5A;
    std::vector<uint8_t> buffer(capacity + 1u, kCanary);
    uint32_t read = capacity;
    if (store.GetBinary(folder, name, buffer.data(), &read)) {
        if (read > capacity) std::abort();
    } else if (read != capacity) {
        std::abort();
    }
    if (buffer[capacity] != kCanary) std::abort();
}

inline bool SameEntries(const TPriorityListEntity& a, const TPriorityListEntity& b) {
    const TPriorityEntryList& x = a.GetPriorityList();
    const TPriorityEntryList& y = b.GetPriorityList();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!x[i].Name.Equals(y[i].Name) || !x[i].IP.Equals(y[i].IP) || x[i].Port != y[i].Port ||
            x[i].ConnectionType != y[i].ConnectionType || x[i].Priority != y[i].Priority)
            return false;
    const double va = a.GetListVersion(), vb = b.GetListVersion();
    return std::memcmp(&va, &vb, sizeof va) == 0;
}

// Stream form with timestamps: every value, presence bit and timestamp.
inline std::vector<uint8_t> StateOf(const TEntity& entity) {
    TMemoryStream bytes(512);
    TTypedStream stream(bytes);
    const_cast<TEntity&>(entity).Stream(stream, true, 1);
    return std::vector<uint8_t>(bytes.GetPayload(), bytes.GetPayload() + bytes.GetPayloadSize());
}

// A loaded device, saved, loads in the saved form; saved again, it loads the same. (The first load may
// differ from the second: folder names are written in their own spelling and order.) A save may refuse
// items that would share a folder, as two spellings of one behaviour ID do.
template <class E>
void CheckDeviceSavesStably(TEntityConfigSerializer& serializer, bool older) {
    E device(kEntity);
    if (!serializer.Load(device) || older) return;
    if (!serializer.Save(device)) return;
    E second(kEntity);
    if (!serializer.Load(second) || !serializer.Save(second)) std::abort();
    E third(kEntity);
    if (!serializer.Load(third) || StateOf(second) != StateOf(third)) std::abort();
}

inline void CheckPriorityList(TEntityConfigSerializer& serializer, bool older) {
    TPriorityListEntity list(kEntity);
    if (!serializer.Load(list) || older) return;
    list.GetFieldMask().SetAll(true);
    if (!serializer.Save(list)) std::abort();
    TPriorityListEntity back(kEntity);
    if (!serializer.Load(back)) std::abort();
    if (!SameEntries(list, back)) std::abort();
}

// The classes loaded from a store, one per input: each load reads every value its layout names, hundreds of
// them even from an empty store, so loading all of them would make every input cost as much as twenty.
using ClassCheck = void (*)(TEntityConfigSerializer&, bool);
inline constexpr ClassCheck kClassChecks[] = {
    &CheckPriorityList,
    &CheckDeviceSavesStably<TOutputPinEntity>,
    &CheckDeviceSavesStably<TSerialPortEntity>,
    &CheckDeviceSavesStably<TApplicationEntity>,
    &CheckDeviceSavesStably<TVideoEncoderEntity>,
    &CheckDeviceSavesStably<TPtzMotorEntity>,
    &CheckDeviceSavesStably<TUnitEntity>,
    &CheckDeviceSavesStably<TArchiveScheduleEntity>,
    &CheckDeviceSavesStably<TAudioDeviceEntity>,
    &CheckDeviceSavesStably<TUserEntity>,
    &CheckDeviceSavesStably<TSiteEntity>,
    &CheckDeviceSavesStably<TScriptEntity>,
    &CheckDeviceSavesStably<TCustomEventActionEntity>,
    &CheckDeviceSavesStably<TSequenceEntity>,
    &CheckDeviceSavesStably<TScheduleEntity>,
    &CheckDeviceSavesStably<TKeyboardEntity>,
    &CheckDeviceSavesStably<TMonitorGroupEntity>,
    &CheckDeviceSavesStably<TBackupRestoreEntity>,
    &CheckDeviceSavesStably<TVRUVTUEntity>,
    &CheckDeviceSavesStably<TEncoderLinkEntity>,
    // The class the stored header names.
    [](TEntityConfigSerializer& serializer, bool) {
        (void)serializer.CreateEntityByGuid(kEntity);  // built, or none: either answer is fine
    },
};

// The checks, on the entity's store as an input left it: the class that selector picks (or the one the
// stored header names), and single reads of every kind. older: its schema version is an old one, so nothing
// is saved over it (it is upgraded on its first load). The last record's folder, name and length pick the
// single reads.
inline void CheckStoredEntity(TEntityConfigSerializer& serializer, bool older, uint8_t selector,
                              uint8_t folder, uint8_t name, uint8_t length) {
    Pick(kClassChecks, selector)(serializer, older);

    TConfigDatabase& database = *serializer.GetDatabase();
    TConfigStore* store = database.OpenEntityStore(kEntity);
    if (!store) return;
    ReadEveryKind(*store, Pick(kFolders, folder), Pick(kNames, name), length);
    TCustomEventList events(0);
    ReadCustomEventFolders(*store, u"CustomEventList", events);
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (store->EnumValues(nullptr, names, &count) && count && !names) std::abort();
    FreeNameArray(names, count);
    database.ReleaseStoreFailed(store);
}

// A whole entity takes hundreds of bytes of records: unless the command line says otherwise, inputs start
// long instead of growing a few bytes at a time. For LLVMFuzzerInitialize.
inline void StartWithLongInputs(int* argc, char*** argv) {
    static std::vector<char*> args(*argv, *argv + *argc);
    static char maxLen[] = "-max_len=4096";
    static char lenControl[] = "-len_control=0";
    const auto given = [&](const char* flag) {
        return std::any_of(args.begin(), args.end(),
                           [&](const char* a) { return std::strncmp(a, flag, std::strlen(flag)) == 0; });
    };
    if (!given("-max_len=")) args.push_back(maxLen);
    if (!given("-len_control=")) args.push_back(lenControl);
    *argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    *argv = args.data();
}

}  // namespace stored_fuzz
