/*
 * Registers each streamable class of the library with one of core's two factories from a single
 * static table. Each row names a class id and either an object creator (records, lists, connection
 * and login values, config) or an entity creator. RegisterEntityClasses walks the table under
 * std::call_once, so the work runs once however many callers there are.
 */
#include "entities/entity_classes.h"

#include <mutex>

#include "core/entity_factory.h"
#include "core/object_factory.h"
#include "entities/applications/application_config.h"
#include "entities/applications/application_entity.h"
#include "entities/applications/backup_restore_entity.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/applications/site_entity.h"
#include "entities/applications/user_entity.h"
#include "entities/applications/user_login.h"
#include "entities/control/custom_event_action_entity.h"
#include "entities/control/encoder_link_entity.h"
#include "entities/control/keyboard_entity.h"
#include "entities/control/monitor_group_entity.h"
#include "entities/control/schedule_entity.h"
#include "entities/control/script_entity.h"
#include "entities/control/sequence_entity.h"
#include "entities/control/type22_entity.h"
#include "entities/control/vru_vtu_entity.h"
#include "entities/devices/device_entity.h"
#include "entities/devices/input_pin_entity.h"
#include "entities/devices/joystick_entity.h"
#include "entities/devices/network_device_entity.h"
#include "entities/devices/output_pin_entity.h"
#include "entities/devices/serial_port_entity.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence.h"
#include "entities/values/video_sequence_list.h"
#include "entities/video/archive_schedule_entity.h"
#include "entities/video/audio_device_entity.h"
#include "entities/video/ptz_motor_entity.h"
#include "entities/video/unit_entity.h"
#include "entities/video/video_device_entity.h"
#include "entities/video/video_encoder_entity.h"

namespace {

// Args are non-type template arguments passed to T's constructor. For example, the event-action
// record list is built as T(0u, 0u) and the video sequence list as T(0u, 0u, GUID_NULL). The
// result converts to a pointer to TStreamable.
template <class T, auto... Args>
std::unique_ptr<TStreamable> CreateObjectOf() {
    return std::make_unique<T>(Args...);
}

// One row per class of this library: an object creator for records and lists, an entity creator for
// entity classes.
struct TClassRow {
    // Every row in the table has exactly one of the two creators set, and the other null.
    uint32_t classId;
    TObjectFactory::Creator object;
    TEntityFactory::Creator entity;
};

// Constexpr, so the table is filled at compile time and can be read by the registration body
// without any start-up ordering concern.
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
    // Callers that arrive while the body runs wait for it to finish. If the body throws, the flag
    // stays unset and the next call runs it again.
    std::call_once(once, [] {
        for (const TClassRow& row : kClasses) {
            // Each creator is null-checked, so a row is registered only with the factory it has a
            // creator for.
            if (row.object) TObjectFactory::RegisterClass(row.classId, row.object);
            if (row.entity) TEntityFactory::RegisterClass(row.classId, row.entity);
        }
    });
}
