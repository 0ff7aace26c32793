// Reads an entity store whose registry values hold arbitrary types and bytes, as another program or a
// damaged hive could leave them: the header, the priority list, the device classes' and the application's
// values and lists, custom list items and single values of every kind. A store with an older "Version" is
// upgraded on its first load, so the old binary forms (event maps, custom lists, name tables, masks, a
// unit's device folders naming itself or a missing entity) go through the schema upgrade too. Input: records
// {u8 folder, u8 value name, u8 registry type, u8 length, bytes}, written into one entity's key on a
// temporary hive in memory. Every read must keep within its buffer, a priority list that loads must save and
// load back the same, and a device, application or archive schedule that loads must, once saved, load the
// same from then on, as must every class of the later layouts (users, sites, scripts, custom lists,
// sequences, schedules, keyboards, monitor groups, backup records, references). Masks, PTZ name tables,
// privileges and script steps are stream messages of any bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/guid.h"
#include "core/memory_stream.h"
#include "core/registry.h"
#include "core/typed_stream.h"
#include "entities/application_entity.h"
#include "entities/archive_schedule_entity.h"
#include "entities/audio_device_entity.h"
#include "entities/backup_restore_entity.h"
#include "entities/custom_entry_list.h"
#include "entities/custom_event_action_entity.h"
#include "entities/encoder_link_entity.h"
#include "entities/entity_classes.h"
#include "entities/keyboard_entity.h"
#include "entities/monitor_group_entity.h"
#include "entities/output_pin_entity.h"
#include "entities/priority_list_entity.h"
#include "entities/ptz_motor_entity.h"
#include "entities/schedule_entity.h"
#include "entities/script_entity.h"
#include "entities/sequence_entity.h"
#include "entities/serial_port_entity.h"
#include "entities/site_entity.h"
#include "entities/unit_entity.h"
#include "entities/user_entity.h"
#include "entities/video_encoder_entity.h"
#include "entities/vru_vtu_entity.h"
#include "persistence/config_database.h"
#include "persistence/config_location.h"
#include "persistence/config_store.h"
#include "persistence/custom_list_items.h"
#include "persistence/entity_config_serializer.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/registry/registry_transaction.h"

namespace {

constexpr const WCHAR* kRootPath = u"SOFTWARE\\VexaFuzz";
constexpr const WCHAR* kEntityKey = u"SOFTWARE\\VexaFuzz\\{5EC0DA7A-0019-4C1A-8001-020304050607}";
constexpr GUID kEntity = {0x5EC0DA7A, 0x0019, 0x4C1A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

// Folders below the entity's key: the root, priority-list entries (two of them one name apart in case
// only), a custom list item, and the device classes' list items (event and action folders, attached
// entities and decoders named by GUID text or not, behaviours named by one ID in two spellings) and the
// application's status folders (numbered items among them, and one that is no number).
constexpr const WCHAR* kFolders[] = {nullptr,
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
constexpr const WCHAR* kNames[] = {u"Type",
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
constexpr DWORD kTypes[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_NONE, REG_EXPAND_SZ, REG_MULTI_SZ, REG_QWORD};

struct Fixture {
    Fixture() {
        RegisterEntityClasses();
        const TRegistryConfigLocation location(kRootPath, TRegistry::kLocalMachine, u"");
        serializer.SetDatabase(CreateConfigDatabase(&location));
    }
    registry::TemporaryHiveFolder hives{registry::MemoryFolder()};
    TEntityConfigSerializer serializer;
};

template <class T, size_t N>
T Pick(const T (&table)[N], uint8_t selector) {
    return table[selector % N];
}

void WriteRaw(const WCHAR* folder, const WCHAR* name, DWORD type, const uint8_t* data, DWORD size) {
    TStringEx path(kEntityKey);
    if (folder) {
        path += u"\\";
        path += folder;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, type, size ? data : nullptr, size);
    RegCloseKey(key);
}

// Every kind of single read, each buffer fenced by a canary. Whether a read succeeds depends on the input;
// what matters is that none reads or writes out of bounds.
void ReadEveryKind(TConfigStore& store, const WCHAR* folder, const WCHAR* name, uint8_t capacity) {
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

bool SameEntries(const TPriorityListEntity& a, const TPriorityListEntity& b) {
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
std::vector<uint8_t> StateOf(const TEntity& entity) {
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

}  // namespace

// A whole entity takes hundreds of bytes of records: unless the command line says otherwise, inputs start
// long instead of growing a few bytes at a time.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size > 4096) return 0;
    // One transaction for the whole setting of the stage: an input is hundreds of writes.
    registry::BeginTransaction();
    // A fresh root for each input, whether or not one was left.
    (void)TRegistry(TRegistry::kLocalMachine, TStringEx()).DeleteKey(TRegistry::kLocalMachine, kRootPath);

    size_t pos = 0;
    uint8_t lastFolder = 0, lastName = 0, lastLength = 0;
    while (pos + 4 <= size) {
        lastFolder = data[pos];
        lastName = data[pos + 1];
        const DWORD type = Pick(kTypes, data[pos + 2]);
        lastLength = data[pos + 3];
        pos += 4;
        const DWORD length = static_cast<DWORD>(std::min<size_t>(lastLength, size - pos));
        WriteRaw(Pick(kFolders, lastFolder), Pick(kNames, lastName), type, data + pos, length);
        pos += length;
    }
    if (registry::CommitTransaction() != ERROR_SUCCESS) std::abort();

    TEntityConfigSerializer& serializer = fixture.serializer;
    TPriorityListEntity list(kEntity);
    // A store of an older version is not saved over until it can be converted.
    DWORD version = 0;
    const bool older = TRegistry(TRegistry::kLocalMachine, TStringEx())
                           .ReadDword(TRegistry::kLocalMachine, kEntityKey, u"Version", version) &&
                       version < kConfigSchemaVersion;
    if (serializer.Load(list) && !older) {
        list.GetFieldMask().SetAll(true);
        if (!serializer.Save(list)) std::abort();
        TPriorityListEntity back(kEntity);
        if (!serializer.Load(back)) std::abort();
        if (!SameEntries(list, back)) std::abort();
    }
    CheckDeviceSavesStably<TOutputPinEntity>(serializer, older);
    CheckDeviceSavesStably<TSerialPortEntity>(serializer, older);
    CheckDeviceSavesStably<TApplicationEntity>(serializer, older);
    CheckDeviceSavesStably<TVideoEncoderEntity>(serializer, older);
    CheckDeviceSavesStably<TPtzMotorEntity>(serializer, older);
    CheckDeviceSavesStably<TUnitEntity>(serializer, older);
    CheckDeviceSavesStably<TArchiveScheduleEntity>(serializer, older);
    CheckDeviceSavesStably<TAudioDeviceEntity>(serializer, older);
    CheckDeviceSavesStably<TUserEntity>(serializer, older);
    CheckDeviceSavesStably<TSiteEntity>(serializer, older);
    CheckDeviceSavesStably<TScriptEntity>(serializer, older);
    CheckDeviceSavesStably<TCustomEventActionEntity>(serializer, older);
    CheckDeviceSavesStably<TSequenceEntity>(serializer, older);
    CheckDeviceSavesStably<TScheduleEntity>(serializer, older);
    CheckDeviceSavesStably<TKeyboardEntity>(serializer, older);
    CheckDeviceSavesStably<TMonitorGroupEntity>(serializer, older);
    CheckDeviceSavesStably<TBackupRestoreEntity>(serializer, older);
    CheckDeviceSavesStably<TVRUVTUEntity>(serializer, older);
    CheckDeviceSavesStably<TEncoderLinkEntity>(serializer, older);
    serializer.CreateEntityByGuid(kEntity);

    TConfigDatabase& database = *serializer.GetDatabase();
    TConfigStore* store = database.OpenEntityStore(kEntity);
    if (!store) return 0;
    ReadEveryKind(*store, Pick(kFolders, lastFolder), Pick(kNames, lastName), lastLength);
    TCustomEventList events(0);
    ReadCustomEventFolders(*store, u"CustomEventList", events);
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (store->EnumValues(nullptr, names, &count) && count && !names) std::abort();
    FreeNameArray(names, count);
    database.ReleaseStoreFailed(store);
    return 0;
}
