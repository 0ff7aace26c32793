// Class ids of the streamable objects and the tables that tie entity classes to entity types.
//
// The ids are part of every marshalled object and must never change. Every class that the factories can
// build has its id here; whether a factory builds it today depends on whether its class has been
// registered (see object_factory.h and entity_factory.h).
#pragma once

#include <cstdint>
#include <span>

enum : uint32_t {
    kClassFieldMask = 1,
    kClassEntity = 2,
    kClassApplicationEntity = 3,
    kClassSiteEntity = 4,
    kClassNetworkDeviceEntity = 5,
    kClassVideoDeviceEntity = 6,
    kClassVideoEncoderEntity = 7,
    kClassPlainVideoDeviceEntity = 8,
    kClassAudioDeviceEntity = 9,
    kClassUserEntity = 12,
    kClassPtzMotorEntity = 13,
    kClassJoystickEntity = 14,
    kClassSerialPortEntity = 15,
    kClassUnitEntity = 16,
    kClassIoPinEntity = 17,
    kClassInputPinEntity = 18,
    kClassOutputPinEntity = 19,
    kClassArchiveScheduleEntity = 20,
    kClassCustomEventActionEntity = 21,
    kClassVideoDeviceType16Entity = 22,
    kClassVideoDeviceType0Entity = 23,
    kClassDeviceEntity = 24,
    kClassPriorityListEntity = 25,
    kClassScriptEntity = 26,
    kClassType22Entity = 27,
    kClassSequenceEntity = 28,
    kClassScheduleEntity = 29,
    kClassKeyboardEntity = 30,
    kClassMonitorGroupEntity = 31,
    kClassBackupRestoreEntity = 32,
    kClassVRUVTUEntity = 33,
    kClassEncoderLinkEntity = 34,
    kClassSerialPortType30Entity = 35,
    kClassSequenceVariantEntity = 36,  // the object it makes reports kClassSequenceEntity

    kClassEntityList = 64,
    kClassGuidList = 65,
    kClassUserLogin = 66,
    kClassApplicationConfig = 67,
    // Members of the video device family that travel only inside their owners; no factory builds them.
    kClassArchivingSettings = 68,
    kClassVideoAttributes = 69,
    kClassVideoCompression = 70,
    kClassBoardType = 71,
    kClassConnectionInfo = 73,
    kClassStreamCommand = 74,
    kClassEventActionRecord = 75,
    kClassVideoSequence = 76,
    kClassScheduleItem = 77,  // travels only inside its owner
    kClassEventActionRecordList = 79,
    kClassVideoSequenceList = 80,
    kClassPtzType = 81,       // travels only inside its owner
    kClassScheduleList = 83,  // travels only inside its owner
};

// Entity type of an entity that has none.
inline constexpr uint32_t kEntityTypeNone = 254;

// Factory ids run below this bound; the factories keep one slot per id.
inline constexpr uint32_t kClassIdLimit = 128;

// One row per entity class id: the entity type that TEntityFactory::CreateEntity gives the new object.
struct TEntityClassRow {
    uint32_t classId;
    uint32_t entityType;
};

// One row per entity type that TEntityFactory::CreateEntityByType knows: the class id it builds. The new
// object carries the requested type (for the classes that take it from their constructor).
struct TEntityTypeRow {
    uint32_t entityType;
    uint32_t classId;
};

std::span<const TEntityClassRow> EntityClassRows();
std::span<const TEntityTypeRow> EntityTypeRows();

// The row of a class id or an entity type; null when there is none.
const TEntityClassRow* FindEntityClassRow(uint32_t classId);
const TEntityTypeRow* FindEntityTypeRow(uint32_t entityType);
