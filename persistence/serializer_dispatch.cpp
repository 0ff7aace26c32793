/*
 * Maps an entity class id to the TEntityConfigSerializer Load and Save members for that class,
 * through a constexpr table of rows. Each row is built by Row from a static type E and two member
 * pointers. It holds two captureless lambdas, held as plain function pointers, that narrow the
 * TEntity to E and call the member on it. Several rows share one E under different class ids, so
 * those classes are stored with E's layout. FindSerializerDispatchRow scans the table in order and
 * returns the first row whose id matches, or null.
 */
#include "persistence/serializer_dispatch.h"

#include <type_traits>

#include "core/entity.h"
#include "entities/applications/application_entity.h"
#include "entities/applications/backup_restore_entity.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/applications/site_entity.h"
#include "entities/applications/user_entity.h"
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
#include "entities/video/archive_schedule_entity.h"
#include "entities/video/audio_device_entity.h"
#include "entities/video/ptz_motor_entity.h"
#include "entities/video/unit_entity.h"
#include "entities/video/video_device_entity.h"
#include "entities/video/video_encoder_entity.h"
#include "persistence/entity_config_serializer.h"

namespace {

template <class E>
E* Narrow(TEntity& entity) {
    // The base row needs no cast: any entity is already a TEntity. For every other E, EntityCast
    // may give null, which the row's lambdas turn into a false result.
    if constexpr (std::is_same_v<E, TEntity>)
        return &entity;
    else
        return EntityCast<E>(entity);
}

// The row of a class stored by E's operations; classId differs from E's own for the classes stored as
// their base (the video device variants, the second serial port class).
template <class E, bool (TEntityConfigSerializer::*Load)(TConfigStore&, E&),
          bool (TEntityConfigSerializer::*Save)(TConfigStore&, const E&)>
constexpr TSerializerDispatchRow Row(uint32_t classId = E::kClassId) {
    // The lambdas capture nothing, so they convert to function pointers and the row stays
    // constexpr. Load and Save are template arguments, so each instantiation has its own member
    // baked in.
    return {classId,
            [](TEntityConfigSerializer& serializer, TConfigStore& store, TEntity& entity) {
                E* narrowed = Narrow<E>(entity);
                // The && short-circuits, so the member is never called on a null narrowing. An
                // entity that does not cast to E makes the load fail with false.
                return narrowed != nullptr && (serializer.*Load)(store, *narrowed);
            },
            [](TEntityConfigSerializer& serializer, TConfigStore& store, const TEntity& entity) {
                // Narrowing only looks at the object; the save does not change it.
                const E* narrowed = Narrow<E>(const_cast<TEntity&>(entity));
                // The save mirrors the load: no narrowing means false, and the serializer is not
                // touched.
                return narrowed != nullptr && (serializer.*Save)(store, *narrowed);
            }};
}

using S = TEntityConfigSerializer;

// For example, the row for kClassVideoDeviceType16Entity is found by that id. It then narrows the
// entity to TVideoDeviceEntity and runs LoadVideoDevice or SaveVideoDevice. If two rows ever
// carried the same id, only the earlier one would be reached.
constexpr TSerializerDispatchRow kRows[] = {
    Row<TEntity, &S::LoadEntity, &S::SaveEntity>(),
    Row<TPriorityListEntity, &S::LoadPriorityList, &S::SavePriorityList>(),
    Row<TDeviceEntity, &S::LoadDevice, &S::SaveDevice>(),
    Row<TNetworkDeviceEntity, &S::LoadNetworkDevice, &S::SaveNetworkDevice>(),
    Row<TJoystickEntity, &S::LoadJoystick, &S::SaveJoystick>(),
    Row<TSerialPortEntity, &S::LoadSerialPort, &S::SaveSerialPort>(),
    Row<TSerialPortEntity, &S::LoadSerialPort, &S::SaveSerialPort>(kClassSerialPortType30Entity),
    Row<TIoPinEntity, &S::LoadIOPin, &S::SaveIOPin>(),
    Row<TInputPinEntity, &S::LoadInputPin, &S::SaveInputPin>(),
    Row<TOutputPinEntity, &S::LoadOutputPin, &S::SaveOutputPin>(),
    Row<TApplicationEntity, &S::LoadApplication, &S::SaveApplication>(),
    Row<TVideoDeviceEntity, &S::LoadVideoDevice, &S::SaveVideoDevice>(),
    Row<TVideoDeviceEntity, &S::LoadVideoDevice, &S::SaveVideoDevice>(kClassPlainVideoDeviceEntity),
    Row<TVideoDeviceEntity, &S::LoadVideoDevice, &S::SaveVideoDevice>(kClassVideoDeviceType16Entity),
    Row<TVideoDeviceEntity, &S::LoadVideoDevice, &S::SaveVideoDevice>(kClassVideoDeviceType0Entity),
    Row<TVideoEncoderEntity, &S::LoadVideoEncoder, &S::SaveVideoEncoder>(),
    Row<TAudioDeviceEntity, &S::LoadAudioDevice, &S::SaveAudioDevice>(),
    Row<TPtzMotorEntity, &S::LoadPtz, &S::SavePtz>(),
    Row<TUnitEntity, &S::LoadUnit, &S::SaveUnit>(),
    Row<TArchiveScheduleEntity, &S::LoadArchiveSchedule, &S::SaveArchiveSchedule>(),
    Row<TSiteEntity, &S::LoadSite, &S::SaveSite>(),
    Row<TUserEntity, &S::LoadUser, &S::SaveUser>(),
    Row<TCustomEventActionEntity, &S::LoadCustomEventAction, &S::SaveCustomEventAction>(),
    Row<TScriptEntity, &S::LoadScript, &S::SaveScript>(),
    Row<TType22Entity, &S::LoadType22, &S::SaveType22>(),
    Row<TSequenceEntity, &S::LoadSequence, &S::SaveSequence>(),
    Row<TScheduleEntity, &S::LoadSchedule, &S::SaveSchedule>(),
    Row<TKeyboardEntity, &S::LoadKeyboard, &S::SaveKeyboard>(),
    Row<TMonitorGroupEntity, &S::LoadMonitorGroup, &S::SaveMonitorGroup>(),
    Row<TBackupRestoreEntity, &S::LoadBackupRestore, &S::SaveBackupRestore>(),
    Row<TVRUVTUEntity, &S::LoadVRUVTU, &S::SaveVRUVTU>(),
    Row<TEncoderLinkEntity, &S::LoadEncoderLink, &S::SaveEncoderLink>(),
};

}  // namespace

const TSerializerDispatchRow* FindSerializerDispatchRow(uint32_t classId) {
    // The scan is linear over a short table and returns the first match.
    for (const TSerializerDispatchRow& row : kRows)
        if (row.classId == classId) return &row;
    // A class id with no row gives null, and the caller then has neither a load nor a save for it.
    return nullptr;
}
