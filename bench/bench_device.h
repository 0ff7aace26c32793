// The device both store benchmarks save and load: a header, a device number and two events whose three
// actions make six folders of the store.
#pragma once

#include "core/guid.h"
#include "entities/devices/device_entity.h"

namespace bench_support {

inline TDeviceEntity BenchDevice(const GUID& guid, const WCHAR* name, const WCHAR* description) {
    constexpr GUID kHandlerGuid = {0xA77AC4ED, 0x0005, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0, 0x05}};
    TDeviceEntity device(guid, 6);
    device.SetName(name);
    device.SetDescription(description);
    device.SetIsRunning(1);
    TActionList gate, record;
    gate.AddAction(1, kHandlerGuid, 5, u"Open the gate");
    gate.AddAction(2, kHandlerGuid, 0, u"Ring");
    record.AddAction(3, kHandlerGuid, 7, u"Record");
    TEvent2ActionList events;
    events.SetEventActions(0x40000385, gate);
    events.SetEventActions(0x4000000A, record);
    device.SetEvent2Action(events);
    device.SetUniqueID(42, false);
    return device;
}

}  // namespace bench_support
