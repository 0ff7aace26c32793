/*
 * Holds the tables that tie entity class ids to entity types, and finds a row by linear scan. The
 * tables are not inverses. Types 3, 4, 17 and 18 all map to the audio device class, whose own row
 * gives kEntityTypeNone. Both type 6 and kEntityTypeNone map to kClassEntity.
 */
#include "core/class_ids.h"

namespace {

// Each of the 33 class ids appears once, so the first match in FindEntityClassRow is the only one.
constexpr TEntityClassRow kEntityClassRows[] = {
    {kClassEntity, kEntityTypeNone},
    {kClassApplicationEntity, 9},
    {kClassSiteEntity, 7},
    {kClassNetworkDeviceEntity, kEntityTypeNone},
    {kClassVideoDeviceEntity, kEntityTypeNone},
    {kClassVideoEncoderEntity, 1},
    {kClassPlainVideoDeviceEntity, kEntityTypeNone},
    {kClassAudioDeviceEntity, kEntityTypeNone},
    {kClassUserEntity, 8},
    {kClassPtzMotorEntity, 5},
    {kClassJoystickEntity, 10},
    {kClassSerialPortEntity, 2},
    {kClassUnitEntity, 11},
    {kClassIoPinEntity, kEntityTypeNone},
    {kClassInputPinEntity, 12},
    {kClassOutputPinEntity, 13},
    {kClassArchiveScheduleEntity, 14},
    {kClassCustomEventActionEntity, 15},
    {kClassVideoDeviceType16Entity, 16},
    {kClassVideoDeviceType0Entity, 0},
    {kClassDeviceEntity, kEntityTypeNone},
    {kClassPriorityListEntity, 19},
    {kClassScriptEntity, 21},
    {kClassType22Entity, 22},
    {kClassSequenceEntity, 23},
    {kClassScheduleEntity, 24},
    {kClassKeyboardEntity, 25},
    {kClassMonitorGroupEntity, 26},
    {kClassBackupRestoreEntity, 27},
    {kClassVRUVTUEntity, 28},
    {kClassEncoderLinkEntity, 29},
    {kClassSerialPortType30Entity, 30},
    {kClassSequenceVariantEntity, 31},
};

// Each type appears once; type 20 has no row, so FindEntityTypeRow(20) returns null.
constexpr TEntityTypeRow kEntityTypeRows[] = {
    {0, kClassVideoDeviceType0Entity},
    {1, kClassVideoEncoderEntity},
    {2, kClassSerialPortEntity},
    {3, kClassAudioDeviceEntity},
    {4, kClassAudioDeviceEntity},
    {5, kClassPtzMotorEntity},
    {6, kClassEntity},
    {7, kClassSiteEntity},
    {8, kClassUserEntity},
    {9, kClassApplicationEntity},
    {10, kClassJoystickEntity},
    {11, kClassUnitEntity},
    {12, kClassInputPinEntity},
    {13, kClassOutputPinEntity},
    {14, kClassArchiveScheduleEntity},
    {15, kClassCustomEventActionEntity},
    {16, kClassVideoDeviceType16Entity},
    {17, kClassAudioDeviceEntity},
    {18, kClassAudioDeviceEntity},
    {19, kClassPriorityListEntity},
    {21, kClassScriptEntity},
    {22, kClassType22Entity},
    {23, kClassSequenceEntity},
    {24, kClassScheduleEntity},
    {25, kClassKeyboardEntity},
    {26, kClassMonitorGroupEntity},
    {27, kClassBackupRestoreEntity},
    {28, kClassVRUVTUEntity},
    {29, kClassEncoderLinkEntity},
    {30, kClassSerialPortType30Entity},
    {31, kClassSequenceVariantEntity},
    {kEntityTypeNone, kClassEntity},
};

}  // namespace

// The spans view arrays of static storage, so they stay valid for the whole program.
std::span<const TEntityClassRow> EntityClassRows() {
    return kEntityClassRows;
}
std::span<const TEntityTypeRow> EntityTypeRows() {
    return kEntityTypeRows;
}

// Ids without a row, such as kClassFieldMask or kClassEntityList, give null.
const TEntityClassRow* FindEntityClassRow(uint32_t classId) {
    for (const TEntityClassRow& row : kEntityClassRows)
        if (row.classId == classId) return &row;
    return nullptr;
}

// kEntityTypeNone matches the last row and gives kClassEntity; any type above 31 other than 254
// gives null.
const TEntityTypeRow* FindEntityTypeRow(uint32_t entityType) {
    for (const TEntityTypeRow& row : kEntityTypeRows)
        if (row.entityType == entityType) return &row;
    return nullptr;
}
