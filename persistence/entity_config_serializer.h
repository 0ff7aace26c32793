// TEntityConfigSerializer: moves configuration entities between memory and a configuration database.
//
// The database holds one store per entity, named by the entity's GUID. Each whole-entity operation opens
// that store, works on it and releases it once: ReleaseStoreOk when the work succeeded (and the result is
// then whether the provider kept it), ReleaseStoreFailed otherwise. Loading first brings an older store up
// to the current schema version; so does saving, which then stamps the store current. The per-class Load
// and Save operations, chosen by the entity's class id through one table (serializer_dispatch.h), work on
// the store they are given and never open or release one; each calls its stored base first.
//
// Layouts: the header (entity_header_layout.cpp), GUID lists (guid_list_layout.cpp), the priority list
// (priority_list_layout.cpp), the device classes (<class>_layout.cpp: device, network device, serial port,
// joystick, I/O pin, input pin, output pin; attach_entity_list_layout.cpp), the application
// (application_layout.cpp, with its status values in backup_schedule_layout.cpp,
// archiver_stats_layout.cpp, backup_status_layout.cpp and vm_stats_layout.cpp), the video, PTZ, audio, unit
// and archive-schedule classes (<class>_layout.cpp; video_compression_layout.cpp, schedule_list_layout.cpp),
// the user, site, script, custom event and action, sequence, schedule, keyboard, monitor group, backup
// record (with backup_info_layout.cpp), VRU/VTU, encoder link and type-22 classes (<class>_layout.cpp).
//
// No state besides the provider and no lock: one thread at a time; the provider decides whether two
// serializers may work on one database at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "persistence/store/config_database.h"
#include "platform/base/types.h"

class TActionList;
class TApplicationEntity;
class TArchiverStats;
class TBackupSchedule;
class TBackupStatus;
class TCapabilities;
class TDiskStatsList;
class TVMStats;
struct TAppNetwork;
class TArchiveScheduleEntity;
class TAttachEntityList;
class TAudioDeviceEntity;
class TBehaviorList;
class TConfigDatabase;
class TConfigStore;
class TDeviceEntity;
class TEntity;
class TEntityList;
class TEntityMap;
class TGuidList;
class TInputPinEntity;
class TIoPinEntity;
class TJoystickEntity;
class TNetworkDeviceEntity;
class TOutputPinEntity;
class TPriorityListEntity;
class TPtzMotorEntity;
class TScheduleItem;
class TScheduleList;
class TSerialPortEntity;
class TUnitEntity;
class TVideoCompression;
class TVideoDeviceEntity;
class TVideoEncoderEntity;
class TArchiveInfoList;
class TBackupInfo;
class TBackupRestoreEntity;
class TCustomEventActionEntity;
class TEncoderLinkEntity;
class TKeyboardEntity;
class TMonitorGroupEntity;
class TRestoreInfo;
class TScheduleEntity;
class TScriptEntity;
class TSequenceEntity;
class TSiteEntity;
class TType22Entity;
class TUserEntity;
class TVRUVTUEntity;

class TEntityConfigSerializer {
public:
    // No provider yet: every operation fails until SetDatabase.
    TEntityConfigSerializer();
    // Works on its own copy of other's provider (same kind and settings); none when other has none or
    // the copy cannot be initialised.
    TEntityConfigSerializer(const TEntityConfigSerializer& other);
    TEntityConfigSerializer& operator=(const TEntityConfigSerializer&) = delete;
    virtual ~TEntityConfigSerializer();

    // Takes the provider; one already held is destroyed.
    void SetDatabase(std::unique_ptr<TConfigDatabase> provider);
    TConfigDatabase* GetDatabase() const { return database.get(); }

    // Fills guids with the GUID of every stored entity; true when the provider listed them.
    [[nodiscard]] virtual bool EnumEntities(TGuidList& guids);
    // A new, empty entity of the stored entity's type, carrying guid; null when the entity is not stored,
    // its header cannot be read or its type cannot be built. Reads the header only; no upgrade.
    virtual std::unique_ptr<TEntity> CreateEntityByGuid(const GUID& guid);
    // Removes everything stored for the entity.
    [[nodiscard]] virtual bool DeleteEntity(const GUID& guid);
    // Whether the entity is stored; kUnreadable also when there is no provider.
    [[nodiscard]] TEntityPresence FindEntity(const GUID& guid);
    // Loads the entity's stored groups into it (each read group marked present), after upgrading an older
    // store (an upgrade that fails does not stop the load: the old values are read as they are). False when
    // there is no store, the class has no stored layout, the class's Load fails, or the store could not be
    // read (the entity may then hold defaults in place of stored values). A load reads one snapshot and never
    // waits for a writer.
    [[nodiscard]] virtual bool Load(TEntity& entity);
    // Writes the groups the entity marks present and stamps the store with the current version. A store
    // of an older version is upgraded first (kept even when the save then fails); when the upgrade fails
    // nothing is written and the result is false (new values must not land among unconverted ones). False,
    // nothing kept, when the class has no stored layout or its Save fails.
    [[nodiscard]] virtual bool Save(const TEntity& entity);
    // Marks every group of the entity present, then Save; its result.
    [[nodiscard]] virtual bool SaveAllFields(TEntity& entity);

    // Per-class operations: the stored base first, then the class's own groups.
    [[nodiscard]] virtual bool LoadPriorityList(TConfigStore& store, TPriorityListEntity& entity);
    // The stored header; true when the store holds the entity.
    [[nodiscard]] virtual bool LoadEntity(TConfigStore& store, TEntity& entity);
    // Refuses (false, nothing written) a list with an entry whose name cannot be a folder of its own; false
    // when any write of the header or the list fails.
    [[nodiscard]] virtual bool SavePriorityList(TConfigStore& store, const TPriorityListEntity& entity);
    // Merges the header groups the entity marks present into the stored header; the others keep their
    // stored values, and a stored entity type is never replaced by 254 (none).
    [[nodiscard]] virtual bool SaveEntity(TConfigStore& store, const TEntity& entity);

    // The device classes. Every save succeeds only when every value and folder it writes was written; of
    // list items that one folder would hold the last is written, and an item of the null GUID, which no
    // folder can name, is left out.
    [[nodiscard]] virtual bool LoadDevice(TConfigStore& store, TDeviceEntity& entity);
    [[nodiscard]] virtual bool SaveDevice(TConfigStore& store, const TDeviceEntity& entity);
    [[nodiscard]] virtual bool LoadNetworkDevice(TConfigStore& store, TNetworkDeviceEntity& entity);
    [[nodiscard]] virtual bool SaveNetworkDevice(TConfigStore& store, const TNetworkDeviceEntity& entity);
    [[nodiscard]] virtual bool LoadSerialPort(TConfigStore& store, TSerialPortEntity& entity);
    [[nodiscard]] virtual bool SaveSerialPort(TConfigStore& store, const TSerialPortEntity& entity);
    [[nodiscard]] virtual bool LoadJoystick(TConfigStore& store, TJoystickEntity& entity);
    [[nodiscard]] virtual bool SaveJoystick(TConfigStore& store, const TJoystickEntity& entity);
    [[nodiscard]] virtual bool LoadIOPin(TConfigStore& store, TIoPinEntity& entity);
    [[nodiscard]] virtual bool SaveIOPin(TConfigStore& store, const TIoPinEntity& entity);
    [[nodiscard]] virtual bool LoadInputPin(TConfigStore& store, TInputPinEntity& entity);
    [[nodiscard]] virtual bool SaveInputPin(TConfigStore& store, const TInputPinEntity& entity);
    [[nodiscard]] virtual bool LoadOutputPin(TConfigStore& store, TOutputPinEntity& entity);
    [[nodiscard]] virtual bool SaveOutputPin(TConfigStore& store, const TOutputPinEntity& entity);

    // The video, PTZ, audio, unit and archive-schedule classes (video_device_layout.cpp and the files named
    // after the others). Saves succeed only when every value and folder they write was written; a value
    // that cannot be read never fails a load.
    [[nodiscard]] virtual bool LoadVideoDevice(TConfigStore& store, TVideoDeviceEntity& entity);
    [[nodiscard]] virtual bool SaveVideoDevice(TConfigStore& store, const TVideoDeviceEntity& entity);
    [[nodiscard]] virtual bool LoadVideoEncoder(TConfigStore& store, TVideoEncoderEntity& entity);
    [[nodiscard]] virtual bool SaveVideoEncoder(TConfigStore& store, const TVideoEncoderEntity& entity);
    [[nodiscard]] virtual bool LoadPtz(TConfigStore& store, TPtzMotorEntity& entity);
    [[nodiscard]] virtual bool SavePtz(TConfigStore& store, const TPtzMotorEntity& entity);
    [[nodiscard]] virtual bool LoadAudioDevice(TConfigStore& store, TAudioDeviceEntity& entity);
    [[nodiscard]] virtual bool SaveAudioDevice(TConfigStore& store, const TAudioDeviceEntity& entity);
    [[nodiscard]] virtual bool LoadUnit(TConfigStore& store, TUnitEntity& entity);
    [[nodiscard]] virtual bool SaveUnit(TConfigStore& store, const TUnitEntity& entity);
    [[nodiscard]] virtual bool LoadArchiveSchedule(TConfigStore& store, TArchiveScheduleEntity& entity);
    [[nodiscard]] virtual bool SaveArchiveSchedule(TConfigStore& store, const TArchiveScheduleEntity& entity);

    // The actions of one Event2Action entry: one sub-folder of folder per action, "Action 0x%08x" numbered
    // from 1, holding "ActionID", "HandlerGuid", "Value" and "Notes". Load appends, in the store's order,
    // every sub-folder whose "ActionID" can be read (the others are skipped) and answers true.
    [[nodiscard]] virtual bool LoadCustomActionItem(TConfigStore& store, const WCHAR* folder,
                                                    TActionList& actions);
    [[nodiscard]] virtual bool SaveCustomActionItem(TConfigStore& store, const WCHAR* folder,
                                                    const TActionList& actions);
    // Attached entities: one sub-folder of folder per reference, named by its GUID, holding "Type". Load
    // replaces the list with the sub-folders named by a GUID (others skipped); false when a "Type" could
    // not be read. Save replaces the folder; references to the null GUID, which no folder can name, are
    // left out.
    [[nodiscard]] virtual bool LoadAttachEntityList(TConfigStore& store, const WCHAR* folder,
                                                    TAttachEntityList& list);
    [[nodiscard]] virtual bool SaveAttachEntityList(TConfigStore& store, const WCHAR* folder,
                                                    const TAttachEntityList& list);
    // Behaviours: one sub-folder of folder per behaviour, named by its ID in upper-case hexadecimal, holding
    // "BehaviorType" and, for type 1, "DutyCycle", "Period" and "NbPulse". Load replaces the list: a
    // sub-folder not named in hexadecimal, or without "BehaviorType", or of a type other than 1 to 3, adds
    // nothing; a missing type-1 value takes TBehavior's default. True when the folder could be listed.
    [[nodiscard]] virtual bool LoadBehaviorList(TConfigStore& store, const WCHAR* folder,
                                                TBehaviorList& list);
    [[nodiscard]] virtual bool SaveBehaviorList(TConfigStore& store, const WCHAR* folder,
                                                const TBehaviorList& list);
    // A compression's eight values in folder. Load gives each value that can be read to the compression's
    // setter (so the limited ones are clamped) and leaves the others; true.
    [[nodiscard]] virtual bool LoadVideoCompression(TConfigStore& store, const WCHAR* folder,
                                                    TVideoCompression& compression);
    [[nodiscard]] virtual bool SaveVideoCompression(TConfigStore& store, const WCHAR* folder,
                                                    const TVideoCompression& compression);
    // A schedule item's values and its compression's in folder. Load takes each value that can be read
    // (the item's compression starts from a new default one); true.
    [[nodiscard]] virtual bool LoadScheduleItem(TConfigStore& store, const WCHAR* folder,
                                                TScheduleItem& item);
    [[nodiscard]] virtual bool SaveScheduleItem(TConfigStore& store, const WCHAR* folder,
                                                const TScheduleItem& item);
    // A schedule list: one sub-folder of folder per item, named by the item's GUID. Load replaces the list
    // with the sub-folders named by a GUID (others skipped), each item carrying its folder's GUID; true.
    // Save replaces the folder; an item of the null GUID, which no folder can name, is left out, and of
    // items of one GUID the last is written.
    [[nodiscard]] virtual bool LoadScheduleList(TConfigStore& store, const WCHAR* folder,
                                                TScheduleList& list);
    [[nodiscard]] virtual bool SaveScheduleList(TConfigStore& store, const WCHAR* folder,
                                                const TScheduleList& list);

    // The application, on the device base: "Interface", "AppInterface", "ApplicationType", the folders
    // "Backup", "ArchiverStats", "BackupStatus", "VMStats" and "MonitorScreenPattern", "Capabilities",
    // "LocalIp" and "LocalPort", each group with its companion timestamp (the monitor screen pattern's,
    // "MonitorTileTimeStamp", inside its folder). Load sets a status group only when its values could be
    // read, and the monitor screen pattern always; its result is the device base's. Save succeeds only
    // when every write, the status values' included, did.
    [[nodiscard]] virtual bool LoadApplication(TConfigStore& store, TApplicationEntity& entity);
    [[nodiscard]] virtual bool SaveApplication(TConfigStore& store, const TApplicationEntity& entity);
    // The status values below folder. Each Load stores every value it can read and answers true only when
    // it read them all (a list also when it could list its folder); each Save answers true only when
    // every write succeeded, and skips none after a failure.
    [[nodiscard]] virtual bool LoadBackupSchedule(TConfigStore& store, const WCHAR* folder,
                                                  TBackupSchedule& schedule);
    [[nodiscard]] virtual bool SaveBackupSchedule(TConfigStore& store, const WCHAR* folder,
                                                  const TBackupSchedule& schedule);
    [[nodiscard]] virtual bool LoadArchiverStats(TConfigStore& store, const WCHAR* folder,
                                                 TArchiverStats& stats);
    [[nodiscard]] virtual bool SaveArchiverStats(TConfigStore& store, const WCHAR* folder,
                                                 const TArchiverStats& stats);
    // One sub-folder per disk, numbered from 1; loaded in the numbers' order.
    [[nodiscard]] virtual bool LoadDiskStatsList(TConfigStore& store, const WCHAR* folder,
                                                 TDiskStatsList& list);
    [[nodiscard]] virtual bool SaveDiskStatsList(TConfigStore& store, const WCHAR* folder,
                                                 const TDiskStatsList& list);
    [[nodiscard]] virtual bool LoadBackupStatus(TConfigStore& store, const WCHAR* folder,
                                                TBackupStatus& status);
    [[nodiscard]] virtual bool SaveBackupStatus(TConfigStore& store, const WCHAR* folder,
                                                const TBackupStatus& status);
    // "ScriptStatus" and "KeyboardStatus", one sub-folder per record numbered from 0, loaded in the numbers'
    // order. Load replaces both lists (a value that cannot be read keeps the record's default) and answers
    // false only when a keyboard record lacks "Connected".
    [[nodiscard]] virtual bool LoadVMStats(TConfigStore& store, const WCHAR* folder, TVMStats& stats);
    [[nodiscard]] virtual bool SaveVMStats(TConfigStore& store, const WCHAR* folder, const TVMStats& stats);
    // At the root: "Capabilities" (32 bytes), "LocalIp" and "LocalPort".
    [[nodiscard]] virtual bool LoadCapabilities(TConfigStore& store, TCapabilities& capabilities);
    [[nodiscard]] virtual bool LoadAppNetwork(TConfigStore& store, TAppNetwork& network);
    [[nodiscard]] virtual bool SaveAppNetwork(TConfigStore& store, const TAppNetwork& network);
    // The backup schedule below folder of the database's global store, in one unit of work of its own;
    // false, nothing read or written, when the provider has no global store.
    [[nodiscard]] virtual bool LoadGlobalBackupSchedule(const WCHAR* folder, TBackupSchedule& schedule);
    [[nodiscard]] virtual bool SaveGlobalBackupSchedule(const WCHAR* folder, const TBackupSchedule& schedule);

    // The remaining classes. Loads read each group as far as it can be read and answer the stored base's
    // result, except the encoder link's, which also fails without its reference or that reference's
    // timestamp. Saves succeed only when every write, the sub-structures' included, did; of list items
    // that one folder would hold (custom entries of one id, archive entries of one encoder) the last
    // stays, and an archive entry of the null GUID is left out. The type-22 entity stores nothing.
    [[nodiscard]] virtual bool LoadUser(TConfigStore& store, TUserEntity& entity);
    [[nodiscard]] virtual bool SaveUser(TConfigStore& store, const TUserEntity& entity);
    [[nodiscard]] virtual bool LoadSite(TConfigStore& store, TSiteEntity& entity);
    [[nodiscard]] virtual bool SaveSite(TConfigStore& store, const TSiteEntity& entity);
    [[nodiscard]] virtual bool LoadScript(TConfigStore& store, TScriptEntity& entity);
    [[nodiscard]] virtual bool SaveScript(TConfigStore& store, const TScriptEntity& entity);
    [[nodiscard]] virtual bool LoadCustomEventAction(TConfigStore& store, TCustomEventActionEntity& entity);
    [[nodiscard]] virtual bool SaveCustomEventAction(TConfigStore& store,
                                                     const TCustomEventActionEntity& entity);
    [[nodiscard]] virtual bool LoadSequence(TConfigStore& store, TSequenceEntity& entity);
    [[nodiscard]] virtual bool SaveSequence(TConfigStore& store, const TSequenceEntity& entity);
    [[nodiscard]] virtual bool LoadSchedule(TConfigStore& store, TScheduleEntity& entity);
    [[nodiscard]] virtual bool SaveSchedule(TConfigStore& store, const TScheduleEntity& entity);
    [[nodiscard]] virtual bool LoadKeyboard(TConfigStore& store, TKeyboardEntity& entity);
    [[nodiscard]] virtual bool SaveKeyboard(TConfigStore& store, const TKeyboardEntity& entity);
    [[nodiscard]] virtual bool LoadMonitorGroup(TConfigStore& store, TMonitorGroupEntity& entity);
    [[nodiscard]] virtual bool SaveMonitorGroup(TConfigStore& store, const TMonitorGroupEntity& entity);
    [[nodiscard]] virtual bool LoadBackupRestore(TConfigStore& store, TBackupRestoreEntity& entity);
    [[nodiscard]] virtual bool SaveBackupRestore(TConfigStore& store, const TBackupRestoreEntity& entity);
    [[nodiscard]] virtual bool LoadType22(TConfigStore& store, TType22Entity& entity);
    [[nodiscard]] virtual bool SaveType22(TConfigStore& store, const TType22Entity& entity);
    [[nodiscard]] virtual bool LoadVRUVTU(TConfigStore& store, TVRUVTUEntity& entity);
    [[nodiscard]] virtual bool SaveVRUVTU(TConfigStore& store, const TVRUVTUEntity& entity);
    [[nodiscard]] virtual bool LoadEncoderLink(TConfigStore& store, TEncoderLinkEntity& entity);
    [[nodiscard]] virtual bool SaveEncoderLink(TConfigStore& store, const TEncoderLinkEntity& entity);
    // The backup and restore information below folder. Loads read what they can into info and answer
    // true; saves answer true only when every write did.
    [[nodiscard]] virtual bool LoadBackupInfo(TConfigStore& store, const WCHAR* folder, TBackupInfo& info);
    [[nodiscard]] virtual bool SaveBackupInfo(TConfigStore& store, const WCHAR* folder,
                                              const TBackupInfo& info);
    [[nodiscard]] virtual bool LoadRestoreInfo(TConfigStore& store, const WCHAR* folder, TRestoreInfo& info);
    [[nodiscard]] virtual bool SaveRestoreInfo(TConfigStore& store, const WCHAR* folder,
                                               const TRestoreInfo& info);
    // One sub-folder of folder per entry, named by its encoder's GUID. Load replaces the list with the
    // sub-folders named by a GUID (others skipped); false when a value could not be read (the entry is
    // kept with its defaults). Save replaces the folder.
    [[nodiscard]] virtual bool LoadArchiveInfoList(TConfigStore& store, const WCHAR* folder,
                                                   TArchiveInfoList& list);
    [[nodiscard]] virtual bool SaveArchiveInfoList(TConfigStore& store, const WCHAR* folder,
                                                   const TArchiveInfoList& list);

    // A GUID list as one sub-folder of folder per GUID, named by its braced text. Save replaces the
    // folder (an empty list leaves none; the null GUID, which no folder can name, is left out); false when
    // the old folder cannot be removed or at the first folder that cannot be created.
    [[nodiscard]] virtual bool SaveGuidList(const TGuidList& guids, TConfigStore& store, const WCHAR* folder);
    // Replaces guids with the sub-folders of folder that parse as GUIDs (null GUID left out), in the
    // store's order; true when the folder could be enumerated.
    [[nodiscard]] virtual bool LoadGuidList(TGuidList& guids, TConfigStore& store, const WCHAR* folder);

    // Brings a store of an older version up to the current one and stamps it, inside the caller's unit of
    // work (whose failure undoes it). False, nothing done, when the version cannot be read or is current;
    // false, version kept, when a step failed (it may have written: fail the unit) or the version is newer
    // than this code.
    [[nodiscard]] bool UpgradeStore(TConfigStore& store);
    // The stored version of store, 0 when it cannot be read. Releases the store (Ok when read, Failed
    // otherwise). REQUIRES: store was opened from this serializer's provider and not released.
    uint32_t GetStoreVersion(TConfigStore* store);

    // Clears the list, then adds every stored entity's header (an application entity in full), reading
    // the stores without upgrade. False at the first store that cannot be opened or read.
    [[nodiscard]] bool LoadEntityList(TEntityList& list);
    // Adds every stored entity, created by its type and loaded in full; the AND of the loads. False at
    // the first entity whose type cannot be built (those added before stay).
    [[nodiscard]] bool LoadEntityMap(TEntityMap& map);
    // The replicator's set: every stored entity as the replicator compares it (see the rules in the
    // implementation). Entities of type 254 are left out; one whose type cannot be built is added as its
    // header. False, map untouched, only when the entities cannot be listed.
    [[nodiscard]] bool LoadAllEntities(TEntityMap& map);
    // The same for these entities alone (one not stored is left out), so that a large store can be taken a
    // part at a time.
    void LoadEntitySet(std::span<const TGuid> guids, TEntityMap& map);

private:
    void AddToEntitySet(const GUID& guid, TEntityMap& map);
    // The chain of upgrade steps for a store of that version; stamps the store when all succeeded.
    [[nodiscard]] bool RunUpgrade(TConfigStore& store, uint32_t version);
    // Whether the store holds a version older than the current one (none: no).
    [[nodiscard]] static bool HoldsOlderVersion(TConfigStore& store);
    // Upgrades the entity's store in a unit of work of its own, before the load's or save's: kept only
    // when every step succeeded and the version was stamped; otherwise every write of the upgrade is undone,
    // also in the other stores it opened (they join the unit). True when the store holds no older version
    // afterwards.
    [[nodiscard]] bool UpgradeEntityStore(const GUID& guid);

    std::unique_ptr<TConfigDatabase> database;
};
