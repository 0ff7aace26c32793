// The backup schedule below a folder: "Type", "Occurence", "Days", "Time" (8-byte ticks), "LogType",
// "VerifyData", "Restrict", "ArchivePlayer" and the encoders as a GUID list in "EncoderList". Below an
// application's "Backup", or in the database's global store for the schedule that belongs to no entity.
#include "entities/applications/backup_schedule.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_store.h"
#include "persistence/store/store_unit.h"

namespace {

// These are the value names that Load and Save share below the schedule's folder. "Occurence" is
// spelled as stored, and changing any name moves the value it names.
constexpr const WCHAR* kTypeValue = u"Type";
constexpr const WCHAR* kOccurenceValue = u"Occurence";
constexpr const WCHAR* kDaysValue = u"Days";
constexpr const WCHAR* kTimeValue = u"Time";
constexpr const WCHAR* kLogTypeValue = u"LogType";
constexpr const WCHAR* kVerifyDataValue = u"VerifyData";
constexpr const WCHAR* kRestrictValue = u"Restrict";
constexpr const WCHAR* kArchivePlayerValue = u"ArchivePlayer";
// A subfolder, joined below the schedule's folder with JoinFolder, whose content is handled by
// LoadGuidList and SaveGuidList.
constexpr const WCHAR* kEncoderListFolder = u"EncoderList";

// A signed field stored as a dword.
uint32_t GetInt(TConfigStore& store, const WCHAR* folder, const WCHAR* name, int32_t& field) {
    uint32_t value = 0;
    // Answers 0 and leaves field untouched when the dword cannot be read, so a missing value keeps
    // whatever the caller put there; answers 1 otherwise.
    if (!store.GetDword(folder, name, &value)) return 0;
    // The bits are kept as they are: a stored 0xFFFFFFFF loads as -1, which undoes the uint32_t
    // cast that SaveBackupSchedule writes with.
    field = static_cast<int32_t>(value);
    return 1;
}

}  // namespace

bool TEntityConfigSerializer::LoadBackupSchedule(TConfigStore& store, const WCHAR* folder,
                                                 TBackupSchedule& schedule) {
    TStoreWrites reads;  // every value read
    // Each read's answer goes into reads, so one missing value does not stop the others from
    // loading.
    reads(GetInt(store, folder, kTypeValue, schedule.Type));
    reads(GetInt(store, folder, kOccurenceValue, schedule.Occurence));
    reads(GetInt(store, folder, kDaysValue, schedule.Days));
    reads(GetTimestamp(store, folder, kTimeValue, schedule.Time));
    reads(GetInt(store, folder, kLogTypeValue, schedule.LogType));
    reads(GetFlag(store, folder, kVerifyDataValue, schedule.VerifyData));
    reads(GetFlag(store, folder, kRestrictValue, schedule.Restrict));
    reads(GetFlag(store, folder, kArchivePlayerValue, schedule.ArchivePlayer));
    // What is stored replaces the list; a missing folder empties it.
    TGuidList encoders;
    (void)LoadGuidList(encoders, store, JoinFolder(folder, kEncoderListFolder));
    // LoadGuidList's answer is dropped, so the encoder list has no say in what this load returns.
    schedule.EncoderList = encoders;
    return reads.Ok();
}

bool TEntityConfigSerializer::SaveBackupSchedule(TConfigStore& store, const WCHAR* folder,
                                                 const TBackupSchedule& schedule) {
    TStoreWrites writes;
    // Signed fields are written as their bit pattern, so -1 is stored as 0xFFFFFFFF and GetInt
    // turns it back into -1.
    writes(store.SetDword(folder, kTypeValue, static_cast<uint32_t>(schedule.Type)));
    writes(store.SetDword(folder, kOccurenceValue, static_cast<uint32_t>(schedule.Occurence)));
    writes(store.SetDword(folder, kDaysValue, static_cast<uint32_t>(schedule.Days)));
    writes(SetTimestamp(store, folder, kTimeValue, schedule.Time));
    writes(store.SetDword(folder, kLogTypeValue, static_cast<uint32_t>(schedule.LogType)));
    // Flags are stored as a dword holding 1 or 0.
    writes(store.SetDword(folder, kVerifyDataValue, schedule.VerifyData ? 1 : 0));
    writes(store.SetDword(folder, kRestrictValue, schedule.Restrict ? 1 : 0));
    writes(store.SetDword(folder, kArchivePlayerValue, schedule.ArchivePlayer ? 1 : 0));
    // Unlike on load, the encoder list's result counts toward this save's answer.
    writes(SaveGuidList(schedule.EncoderList, store, JoinFolder(folder, kEncoderListFolder)));
    return writes.Ok();
}

bool TEntityConfigSerializer::LoadGlobalBackupSchedule(const WCHAR* folder, TBackupSchedule& schedule) {
    // Without a database nothing is opened and the answer is false.
    if (!database) return false;
    TStoreUnit unit(database.get(), database->OpenGlobalStore());
    // TStoreUnit tests false when the global store could not be opened, and then neither the load
    // nor Finish runs.
    if (!unit) return false;
    // The load runs on the unit's store, and its answer is handed to Finish, whose result is
    // returned.
    return unit.Finish(LoadBackupSchedule(*unit, folder, schedule));
}

bool TEntityConfigSerializer::SaveGlobalBackupSchedule(const WCHAR* folder, const TBackupSchedule& schedule) {
    if (!database) return false;
    TStoreUnit unit(database.get(), database->OpenGlobalStore());
    if (!unit) return false;
    // Same shape as the load: the save's answer goes through Finish on the same global store.
    return unit.Finish(SaveBackupSchedule(*unit, folder, schedule));
}
