#include "entities/entity_classes.h"

#include <mutex>

#include "core/entity_factory.h"
#include "core/object_factory.h"
#include "entities/application_config.h"
#include "entities/application_entity.h"
#include "entities/archive_schedule_entity.h"
#include "entities/audio_device_entity.h"
#include "entities/backup_restore_entity.h"
#include "entities/connection_info.h"
#include "entities/custom_event_action_entity.h"
#include "entities/device_entity.h"
#include "entities/encoder_link_entity.h"
#include "entities/event_action_record.h"
#include "entities/event_action_record_list.h"
#include "entities/input_pin_entity.h"
#include "entities/joystick_entity.h"
#include "entities/keyboard_entity.h"
#include "entities/monitor_group_entity.h"
#include "entities/network_device_entity.h"
#include "entities/output_pin_entity.h"
#include "entities/priority_list_entity.h"
#include "entities/ptz_motor_entity.h"
#include "entities/schedule_entity.h"
#include "entities/script_entity.h"
#include "entities/sequence_entity.h"
#include "entities/serial_port_entity.h"
#include "entities/site_entity.h"
#include "entities/type22_entity.h"
#include "entities/unit_entity.h"
#include "entities/user_entity.h"
#include "entities/user_login.h"
#include "entities/video_device_entity.h"
#include "entities/video_encoder_entity.h"
#include "entities/video_sequence.h"
#include "entities/video_sequence_list.h"
#include "entities/vru_vtu_entity.h"

namespace {

template <class T, auto... Args>
std::unique_ptr<TStreamable> CreateObjectOf() {
    return std::make_unique<T>(Args...);
}

// One row per class of this library: an object creator for records and lists, an entity creator for
// entity classes.
struct TClassRow {
    uint32_t classId;
    TObjectFactory::Creator object;
    TEntityFactory::Creator entity;
};

constexpr TClassRow kClasses[] = {
    {kClassEventActionRecord, &CreateObjectOf<TEventActionRecord>, nullptr},
    {kClassVideoSequence, &CreateObjectOf<TVideoSequence>, nullptr},
    {kClassEventActionRecordList, &CreateObjectOf<TEventActionRecordList, 0u, 0u>, nullptr},
    {kClassVideoSequenceList, &CreateObjectOf<TVideoSequenceList, 0u, 0u, GUID_NULL>, nullptr},
    {kClassPriorityListEntity, nullptr, &CreateEntityOf<TPriorityListEntity>},
    {kClassDeviceEntity, nullptr, &CreateEntityOf<TDeviceEntity>},
    {kClassNetworkDeviceEntity, nullptr, &CreateEntityOf<TNetworkDeviceEntity>},
    {kClassJoystickEntity, nullptr, &CreateEntityOf<TJoystickEntity>},
    {kClassSerialPortEntity, nullptr, &CreateEntityOf<TSerialPortEntity>},
    {kClassSerialPortType30Entity, nullptr, &CreateEntityOf<TSerialPortType30Entity>},
    {kClassIoPinEntity, nullptr, &CreateEntityOf<TIoPinEntity>},
    {kClassInputPinEntity, nullptr, &CreateEntityOf<TInputPinEntity>},
    {kClassOutputPinEntity, nullptr, &CreateEntityOf<TOutputPinEntity>},
    {kClassConnectionInfo, &CreateObjectOf<TConnectionInfo>, nullptr},
    {kClassApplicationEntity, nullptr, &CreateEntityOf<TApplicationEntity>},
    {kClassSiteEntity, nullptr, &CreateEntityOf<TSiteEntity>},
    {kClassUserEntity, nullptr, &CreateEntityOf<TUserEntity>},
    {kClassBackupRestoreEntity, nullptr, &CreateEntityOf<TBackupRestoreEntity>},
    {kClassUserLogin, &CreateObjectOf<TUserLogin>, nullptr},
    {kClassApplicationConfig, &CreateObjectOf<TApplicationConfig>, nullptr},
    {kClassVideoDeviceEntity, nullptr, &CreateEntityOf<TVideoDeviceEntity>},
    {kClassPlainVideoDeviceEntity, nullptr, &CreateEntityOf<TPlainVideoDeviceEntity>},
    {kClassVideoDeviceType0Entity, nullptr, &CreateEntityOf<TVideoDeviceType0Entity>},
    {kClassVideoDeviceType16Entity, nullptr, &CreateEntityOf<TVideoDeviceType16Entity>},
    {kClassVideoEncoderEntity, nullptr, &CreateEntityOf<TVideoEncoderEntity>},
    {kClassArchiveScheduleEntity, nullptr, &CreateEntityOf<TArchiveScheduleEntity>},
    {kClassPtzMotorEntity, nullptr, &CreateEntityOf<TPtzMotorEntity>},
    {kClassAudioDeviceEntity, nullptr, &CreateEntityOf<TAudioDeviceEntity>},
    {kClassUnitEntity, nullptr, &CreateEntityOf<TUnitEntity>},
    {kClassScriptEntity, nullptr, &CreateEntityOf<TScriptEntity>},
    {kClassCustomEventActionEntity, nullptr, &CreateEntityOf<TCustomEventActionEntity>},
    {kClassSequenceEntity, nullptr, &CreateEntityOf<TSequenceEntity>},
    {kClassSequenceVariantEntity, nullptr, &CreateEntityOf<TSequenceVariantEntity>},
    {kClassScheduleEntity, nullptr, &CreateEntityOf<TScheduleEntity>},
    {kClassKeyboardEntity, nullptr, &CreateEntityOf<TKeyboardEntity>},
    {kClassMonitorGroupEntity, nullptr, &CreateEntityOf<TMonitorGroupEntity>},
    {kClassType22Entity, nullptr, &CreateEntityOf<TType22Entity>},
    {kClassVRUVTUEntity, nullptr, &CreateEntityOf<TVRUVTUEntity>},
    {kClassEncoderLinkEntity, nullptr, &CreateEntityOf<TEncoderLinkEntity>},
};

}  // namespace

void RegisterEntityClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const TClassRow& row : kClasses) {
            if (row.object) TObjectFactory::RegisterClass(row.classId, row.object);
            if (row.entity) TEntityFactory::RegisterClass(row.classId, row.entity);
        }
    });
}
