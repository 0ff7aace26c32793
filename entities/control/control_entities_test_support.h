// Test helpers for the script, custom event and action, sequence, schedule, keyboard, monitor group and
// reference entities: script arguments and steps, and entities with every group of every level present
// (distinct values and timestamps), for the entity and layout tests. Timestamps follow device_test::Stamp
// numbering: 300 and up.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "entities/control/custom_event_action_entity.h"
#include "entities/control/encoder_link_entity.h"
#include "entities/control/keyboard_entity.h"
#include "entities/control/monitor_group_entity.h"
#include "entities/control/schedule_entity.h"
#include "entities/control/script_entity.h"
#include "entities/control/sequence_entity.h"
#include "entities/control/type22_entity.h"
#include "entities/control/vru_vtu_entity.h"
#include "entities/devices/device_entities_test_support.h"

namespace control_test {

using namespace device_test;

// Distinct fixed GUIDs that the Fill helpers below store as encoder, monitor, user, script and
// serial-port references.
inline constexpr GUID kEncoderA = {0xE7C0DE00, 0x00A1, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};
inline constexpr GUID kEncoderB = {0xE7C0DE00, 0x00B2, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xB2}};
inline constexpr GUID kMonitorA = {0x4D0A1700, 0x00A1, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};
inline constexpr GUID kMonitorB = {0x4D0A1700, 0x00B2, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xB2}};
inline constexpr GUID kUser = {0x05E40000, 0x0031, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x31}};
inline constexpr GUID kScript = {0x5C417700, 0x0026, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x26}};
inline constexpr GUID kPort = {0x5E41A100, 0x0015, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x15}};

// Reads payload into object with the reader's own flags (a level without a flag of its own takes them);
// true when every byte was consumed.
inline bool ReadWithFlags(TStreamable& object, const streamable_test::Bytes& payload, uint32_t flags) {
    // The Stream result is ignored, so a malformed payload shows only through its exception or
    // through bytes left unread.
    auto bytes = streamable_test::StreamOf(payload);
    TTypedStream stream(*bytes);
    object.Stream(stream, false, flags);
    return bytes->GetReadPosition() == bytes->GetSize();
}

// Script arguments. A text argument owns its BSTR; Step takes the arguments over.
template <auto Member = nullptr, class T = int>
VARIANT Of(VARTYPE vt, T value = {}) {
    // VariantInit clears the variant before vt is set. With the default null Member only vt
    // changes and value is ignored.
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    // if constexpr removes the assignment at compile time when no member is named.
    if constexpr (!std::is_null_pointer_v<decltype(Member)>) v.*Member = value;
    return v;
}
inline VARIANT I4(int32_t value) {
    return Of<&VARIANT::lVal>(VT_I4, value);
}
inline VARIANT R8(double value) {
    return Of<&VARIANT::dblVal>(VT_R8, value);
}
inline VARIANT Date(double value) {
    return Of<&VARIANT::date>(VT_DATE, value);
}
inline VARIANT Bool(VARIANT_BOOL value) {
    return Of<&VARIANT::boolVal>(VT_BOOL, value);
}
inline VARIANT Byte(uint8_t value) {
    return Of<&VARIANT::bVal>(VT_UI1, value);
}
inline VARIANT Text(const WCHAR* text) {
    // A null text stays a null BSTR. Otherwise SysAllocString makes a copy that the variant owns.
    return Of<&VARIANT::bstrVal>(VT_BSTR, text ? SysAllocString(text) : nullptr);
}
inline TScriptStep Step(uint32_t command, std::initializer_list<VARIANT> arguments = {}) {
    TScriptStep step;
    step.CommandId = command;
    uint32_t i = 0;
    // The VARIANTs are copied as plain structs, so a text argument's BSTR now belongs to the step
    // and not to the initializer list.
    for (const VARIANT& argument : arguments) step.Arguments[i++] = argument;
    return step;
}

inline TScriptSteps FullSteps() {
    TScriptSteps steps;
    // The two steps use every kind these helpers make: integer, byte, boolean, text with quotes,
    // double, date and a negative integer.
    steps.push_back(Step(4, {I4(7), Byte(0), Bool(VARIANT_TRUE)}));
    steps.push_back(Step(14, {Text(u"Alarm \"A\""), R8(2.5), Date(45000.25), I4(-1)}));
    return steps;
}

inline void FillScript(TScriptEntity& e) {
    FillNetworkDevice(e);
    e.SetScriptCode(u"<component/>");
    // Each entity takes its own range of ten stamps: script 300s, custom event and action 310s,
    // sequence 320s, schedule 330s, keyboard 340s, monitor group 350s, VRU/VTU 360s, encoder link
    // 370s. Names set in these helpers use Stamp(1).
    e.SetScriptCodeTimestamp(At(Stamp(300)));
    e.SetScriptIL(FullSteps());
    e.SetScriptILTimestamp(At(Stamp(301)));
}

inline void FillCustomEventAction(TCustomEventActionEntity& e) {
    e.SetName(u"Custom");
    e.SetNameTimestamp(At(Stamp(1)));
    TCustomEventList events(0);
    events.Add(std::make_unique<TCustomEvent>(0x800001, u"Door"));
    auto deleted = std::make_unique<TCustomEvent>(0x800002, u"Old");
    // One event is marked deleted, so the list carries a deleted entry next to a live one.
    deleted->Deleted = 1;
    events.Add(std::move(deleted));
    // The second argument is the highest id in the list, 0x800002, and the action list below does
    // the same with 0x80000001.
    e.SetCustomEventList(events, 0x800002);
    e.SetEventTimestamp(At(Stamp(310)));
    TCustomActionList actions(0);
    actions.Add(std::make_unique<TCustomAction>(0x80000001, u"Siren"));
    e.SetCustomActionList(actions, 0x80000001);
    e.SetActionTimestamp(At(Stamp(311)));
}

inline TSequenceSteps FullSequenceSteps() {
    return {{kEncoderA, 5000, 1, 2, 3, 1}, {kEncoderB, 3000, 0, 0, -1, 0}};
}

inline void FillSequence(TSequenceEntity& e) {
    FillNetworkDevice(e);
    e.SetSeqType(0);
    e.SetSequence(FullSequenceSteps());
    e.SetSeqTimestamp(At(Stamp(320)));
    e.SetState(2);
    e.SetSeqStateTimestamp(At(Stamp(321)));
    e.SetSeqDecoder(kDecoderGuid);
    e.SetSeqDecoderTimestamp(At(Stamp(322)));
    e.SetSeqStartStep(1);
    e.SetSeqIDTimestamp(At(Stamp(323)));
    e.SetSeqCurrentEncoder(kEncoderB);
    e.SetSeqCurrentEncoderTimestamp(At(Stamp(324)));
    e.SetSeqParentOfClone(kScript);
    e.SetSeqParentOfCloneTimestamp(At(Stamp(325)));
}

inline void FillSchedule(TScheduleEntity& e) {
    e.SetName(u"Schedule");
    e.SetNameTimestamp(At(Stamp(1)));
    e.SetScheduleScriptGuid(kScript);
    e.SetScheduleMonitorGuid(kMonitorA);
    e.SetScheduleCameraGuid(kEncoderA);
    e.SetScheduleUserGuid(kUser);
    e.SetScheduleTile(4);
    e.SetScheduleInfoTimestamp(At(Stamp(330)));
    e.SetScheduleType(2);
    // The end time is earlier in the day than the start, on the same date.
    e.SetScheduleStart(TDateTime(2024, 3, 4, 22, 0, 0));
    e.SetScheduleEnd(TDateTime(2024, 3, 4, 6, 30, 0));
    e.SetScheduleDayIndex(0x3E);
    e.SetScheduleCoverageTimestamp(At(Stamp(331)));
}

inline TGuidList Monitors() {
    // The keyboard's monitor list and the monitor group both use these same two monitors.
    TGuidList monitors;
    monitors.Add(kMonitorA);
    monitors.Add(kMonitorB);
    return monitors;
}

inline void FillKeyboard(TKeyboardEntity& e) {
    e.SetName(u"Keyboard");
    e.SetNameTimestamp(At(Stamp(1)));
    e.SetProtocolId(200);
    e.SetProtocolIdTStamp(At(Stamp(340)));
    e.SetKeyboardAddress(0x12);
    e.SetKeyboardAddressTStamp(At(Stamp(341)));
    e.SetUser(kUser);
    e.SetUserTStamp(At(Stamp(342)));
    e.SetMonitorList(Monitors());
    e.SetMonitorListTStamp(At(Stamp(343)));
    e.SetSerialPort(kPort);
    e.SetSerialPortTStamp(At(Stamp(344)));
}

inline void FillMonitorGroup(TMonitorGroupEntity& e) {
    e.SetName(u"Wall");
    e.SetNameTimestamp(At(Stamp(1)));
    e.SetMonitorGroup(Monitors());
    e.SetMonitorGroupTimestamp(At(Stamp(350)));
    e.SetGroupDisplayMode(3);
    e.SetGroupDisplayModeTimestamp(At(Stamp(351)));
}

inline void FillVRUVTU(TVRUVTUEntity& e) {
    FillNetworkDevice(e);
    // The VRU and VTU references reuse the two encoder GUIDs.
    e.SetVRUGuid(kEncoderA);
    e.SetVRUGuidTimestamp(At(Stamp(360)));
    e.SetVTUGuid(kEncoderB);
    e.SetVTUGuidTimestamp(At(Stamp(361)));
}

inline void FillEncoderLink(TEncoderLinkEntity& e) {
    e.SetName(u"Link");
    e.SetNameTimestamp(At(Stamp(1)));
    e.SetEncoderGuid(kEncoderA);
    e.SetEncoderGuidTimestamp(At(Stamp(370)));
}

}  // namespace control_test
