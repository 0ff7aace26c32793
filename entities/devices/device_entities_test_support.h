// Test helpers for the device entity classes: entities with every group of every level present (distinct
// values and timestamps), and a table-driven check of the newer-timestamp rule for one class's groups.
// Later entity classes add their own Full... builder and group table the same way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/entity_factory.h"
#include "core/streamable_test_support.h"
#include "entities/devices/device_entity.h"
#include "entities/devices/input_pin_entity.h"
#include "entities/devices/joystick_entity.h"
#include "entities/devices/network_device_entity.h"
#include "entities/devices/output_pin_entity.h"
#include "entities/devices/serial_port_entity.h"

namespace device_test {

using streamable_test::At;
using streamable_test::Bytes;

inline constexpr GUID kDeviceGuid = {0xDE71CE00, 0x0024, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x24}};
inline constexpr GUID kHandlerGuid = {0x4A4D1E00, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr GUID kAttachedGuid = {0xA77AC4ED, 0x0005, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};
inline constexpr GUID kDecoderGuid = {0xDEC0DE00, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

// Timestamps of the full entities: Stamp(n) for the group numbered n.
constexpr int64_t Stamp(int n) {
    return 0x01D5000000000000 + n;
}

// What a stream with timestamps carries: every value, the mask and every timestamp.
inline Bytes StateOf(const TEntity& entity) {
    return streamable_test::Streamed(entity, 1);
}

inline void FillDevice(TDeviceEntity& e) {
    e.SetName(u"Device");
    e.SetNameTimestamp(At(Stamp(1)));
    TEvent2ActionList actions;
    actions.AddEventAction(TSerialPortEntity::kEventId, TEventActionRecord(0x401, kHandlerGuid, 7, u"go"));
    e.SetEvent2Action(actions);
    e.SetEventActionTimestamp(At(Stamp(10)));
    TAttachEntityList attached;
    attached.Add(5, kAttachedGuid, false);
    e.SetAttachEntityList(attached);
    e.SetAttachListTimestamp(At(Stamp(11)));
    e.SetUniqueID(42, false);
    e.SetUniqueIDTimestamp(At(Stamp(12)));
}

inline TDeviceNetwork FullNetwork() {
    TDeviceNetwork network;
    network.SupportedConnectionType = 0x05;
    network.WantedConnectionType = 0x02;
    network.LocalIP = 0x0100007F;
    network.Port = 5001;
    network.TCPPort = 5002;
    network.MulticastByGateway = true;
    return network;
}

inline void FillNetworkDevice(TNetworkDeviceEntity& e) {
    FillDevice(e);
    e.SetDeviceNetwork(FullNetwork());
    e.SetDeviceNetworkTimestamp(At(Stamp(20)));
    TGuidList decoders;
    decoders.Add(kDecoderGuid);
    e.SetDecoderList(decoders);
    e.SetDecoderListTimestamp(At(Stamp(21)));
    e.SetCurrentConnectionType(2);
    e.SetCurrentConnectionTypeTimestamp(At(Stamp(22)));
}

inline TSerialChannelSettings FullChannel() {
    return {2048, 500, 4096, 750, 8192, 60};
}

inline TSerialPortSettings FullPort() {
    TSerialPortSettings port;
    port.SerialPortName = u"COM3";
    port.SerialPortBaud = 19200;
    port.SerialPortBits = 7;
    port.SerialPortParity = 'E';
    port.SerialPortStopBits = 2;
    port.SerialPortReadAtOnce = 512;
    port.SerialPortReadInterCharTimeout = 250;
    port.SerialPortReadTotalTimeout = 2000;
    port.SerialPortWriteAtOnce = 256;
    port.SerialHandshakeHandshake = 1;
    port.SerialHandshakeSoftFlow = 2;
    port.SerialHandshakeCTSFlow = 3;
    port.SerialHandshakeDSRFlow = 4;
    port.SerialHandshakeRTSControl = 5;
    port.SerialHandshakeDTRControl = 6;
    port.SerialHandshakeSoftControl = 7;
    return port;
}

inline void FillSerialPort(TSerialPortEntity& e) {
    FillNetworkDevice(e);
    e.SetSerialPort(FullPort());
    e.SetSerialTimestamp(At(Stamp(30)));
    e.SetSerialChannel(FullChannel());
    e.SetChannelTimestamp(At(Stamp(31)));
    e.SetSerialLoopback(1);
    e.SetSerialLoopbackTimestamp(At(Stamp(32)));
    e.SetSerialLineDriver(3);
    e.SetSerialLineDriverTimestamp(At(Stamp(33)));
}

inline void FillJoystick(TJoystickEntity& e) {
    FillNetworkDevice(e);
    e.SetButtons(TJoystickButtons(9, 8, 7, 6));
    e.SetJoystickTimestamp(At(Stamp(40)));
}

inline void FillIoPin(TIoPinEntity& e) {
    FillNetworkDevice(e);
    e.SetConfig({3, 12, 2, 0x81});
    e.SetConfigTimestamp(At(Stamp(50)));
}

inline void FillInputPin(TInputPinEntity& e) {
    FillIoPin(e);
    e.SetDefaultState(true);
    e.SetDefaultStateTimestamp(At(Stamp(60)));
    e.SetEdge(0, 0x1234);
    e.SetEdge(1, 0x1235);
    e.SetRisingEdgeTimestamp(At(Stamp(61)));
    e.SetEventOnSchedule(true);
    e.SetEventOnScheduleTimestamp(At(Stamp(62)));
}

inline TBehaviorList FullBehaviors() {
    TBehaviorList behaviors;
    behaviors.AddBehaviorType2(0x1F);
    behaviors.AddBehaviorType1(0x40000386, 30, 1000, 5);
    behaviors.AddBehaviorType3(7);
    return behaviors;
}

inline void FillOutputPin(TOutputPinEntity& e) {
    FillIoPin(e);
    e.SetDefaultState(1);
    e.SetDefaultStateTimestamp(At(Stamp(70)));
    e.SetBehaviorList(FullBehaviors());
    e.SetBehaviorListTimestamp(At(Stamp(71)));
}

template <class E, void (*Fill)(E&)>
E Full(const GUID& guid = kDeviceGuid) {
    E e(guid);
    Fill(e);
    return e;
}

// The entity travels whole: marshalled with timestamps and read back by the entity factory, and cloned,
// it keeps its class and every value, presence bit and timestamp.
inline void ExpectTravelsWhole(const TEntity& entity) {
    auto bytes = streamable_test::StreamOf(streamable_test::Marshalled(entity, 1));
    std::unique_ptr<TEntity> read = TEntityFactory::ReadEntity(*bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetClassId(), entity.GetClassId());
    EXPECT_EQ(bytes->GetReadPosition(), bytes->GetSize());
    EXPECT_EQ(StateOf(*read), StateOf(entity));
    std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(entity);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetClassId(), entity.GetClassId());
    EXPECT_EQ(StateOf(*clone), StateOf(entity));
}

// One field group of class E as the merge tables drive it.
template <class E>
struct TGroupCase {
    const char* name;
    uint32_t bit;
    // Gives the entity the group's value number n (0 or 1, distinct) and marks it present.
    void (*set)(E& entity, int n);
    // Whether the entity holds value number n.
    bool (*holds)(const E& entity, int n);
    void (*setStamp)(E& entity, TDateTime stamp);
    const TDateTime& (*stampOf)(const E& entity);
};

// For each group: the other copy newer (taken with its timestamp, result 0), older (the reply receives this
// copy's value and timestamp, result 2), equal or absent there (nothing); and CopyFrom takes it with its
// timestamp. Every other group stays absent, so the results are this group's alone.
template <class E>
void ExpectMergeTable(std::span<const TGroupCase<E>> groups) {
    struct Order {
        const char* name;
        int64_t mine, theirs;
        bool theirsPresent;
    };
    const Order orders[] = {{"other newer", 1, 2, true},
                            {"other older", 3, 2, true},
                            {"equal", 2, 2, true},
                            {"absent in other", 1, 2, false}};
    for (const TGroupCase<E>& group : groups) {
        for (const Order& order : orders) {
            SCOPED_TRACE(std::string(group.name) + ", " + order.name);
            E mine(kDeviceGuid);
            group.set(mine, 0);
            group.setStamp(mine, At(order.mine));
            E theirs(kDeviceGuid);
            if (order.theirsPresent) group.set(theirs, 1);
            group.setStamp(theirs, At(order.theirs));
            E reply(kDeviceGuid);
            const uint32_t classBits = reply.GetFieldMask().GetValue();

            const bool taken = order.theirsPresent && order.theirs > order.mine;
            const bool replied = order.theirsPresent && order.theirs < order.mine;
            EXPECT_EQ(mine.Reconcile(theirs, reply), replied ? kReconcileReply : kReconcileNothing);
            EXPECT_TRUE(group.holds(mine, taken ? 1 : 0));
            EXPECT_EQ(group.stampOf(mine).ticks, taken ? order.theirs : order.mine);
            EXPECT_TRUE(mine.GetFieldMask().HasField(group.bit));
            EXPECT_EQ(reply.GetFieldMask().HasField(group.bit), replied);
            if (replied) {
                EXPECT_TRUE(group.holds(reply, 0));
                EXPECT_EQ(group.stampOf(reply).ticks, order.mine);
                EXPECT_EQ(reply.GetFieldMask().GetValue(), classBits | (1u << group.bit));
            }
        }

        SCOPED_TRACE(std::string(group.name) + ", CopyFrom");
        E source(kDeviceGuid);
        group.set(source, 1);
        group.setStamp(source, At(9));
        E copy(kDeviceGuid);
        EXPECT_TRUE(copy.CopyFrom(source, false));
        EXPECT_TRUE(group.holds(copy, 1));
        EXPECT_EQ(group.stampOf(copy).ticks, 9);
        EXPECT_EQ(copy.GetFieldMask().GetValue(), source.GetFieldMask().GetValue());
    }
}

}  // namespace device_test
