/*
 * Tests the serial port entity against exact byte streams: the defaults of a new port, a fully
 * filled port, and how loopback values map to the bool they travel as. It also checks the type-30
 * class's casts and replication, the single event, and the merge behaviour of each field group.
 * The classes are registered once for the suite so that reading can build objects. Expected
 * streams are the lower levels' bytes followed by this level's bytes.
 */
#include "entities/devices/serial_port_entity.h"

#include <gtest/gtest.h>

#include "entities/devices/device_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace device_test;

namespace {

class SerialPortEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// The levels below the serial port, written with the entity's own mask.
Bytes LowerLevels(const TSerialPortEntity& entity, uint32_t flags) {
    TNetworkDeviceEntity network(entity.GetGuid());
    network.CopyFrom(entity, false);
    // The mask is assigned after CopyFrom, so the network-device object streams exactly the groups
    // the port has present, whatever CopyFrom left in its mask.
    network.GetFieldMask() = entity.GetFieldMask();
    return Streamed(network, flags);
}

}  // namespace

TEST_F(SerialPortEntity, NewPortHasTheDefaultSettingsAndNoGroup) {
    const TSerialPortEntity port(kGuidA);
    EXPECT_EQ(port.GetClassId(), kClassSerialPortEntity);
    EXPECT_EQ(port.GetEntityType(), 2u);
    const TSerialPortSettings& settings = port.GetSerialPort();
    EXPECT_EQ(settings.SerialPortBaud, 9600u);
    EXPECT_EQ(settings.SerialPortBits, 8u);
    EXPECT_EQ(settings.SerialPortParity, 78u);
    EXPECT_EQ(settings.SerialPortStopBits, 1u);
    EXPECT_EQ(port.GetSerialChannel(), (TSerialChannelSettings{1024, 1000, 1024, 1000, 1024, 50}));
    // None of the mask bits from 16 up is set, which is how the test checks that no group of this
    // level is present.
    EXPECT_EQ(port.GetFieldMask().GetValue() >> 16, 0u);
    // With no group present, this level is only the with-timestamps flag, a false bool (tag 0C),
    // after the lower levels.
    EXPECT_EQ(Streamed(port, 0), Join({LowerLevels(port, 0), Hex("0C 00")}));
}

TEST_F(SerialPortEntity, FullGoldenStream) {
    const TSerialPortEntity port = Full<TSerialPortEntity, FillSerialPort>();
    // Loopback, line driver, port settings, channel settings, flag, then the timestamps in that order.
    const Bytes expected = Join({LowerLevels(port, 1), Hex("0C 01  03 03 00 00 00"),
                                 Hex("0F 08 00 00 00 43 00 4F 00 4D 00 33 00"
                                     "  06 00 4B 00 00  06 07 00 00 00  06 45 00 00 00  06 02 00 00 00  06 "
                                     "00 02 00 00  06 FA 00 00 00"
                                     "  06 D0 07 00 00  06 00 01 00 00  06 01 00 00 00  06 02 00 00 00  06 "
                                     "03 00 00 00  06 04 00 00 00"
                                     "  06 05 00 00 00  06 06 00 00 00  06 07 00 00 00"),
                                 Hex("06 00 08 00 00  06 F4 01 00 00  06 00 10 00 00  06 EE 02 00 00  06 00 "
                                     "20 00 00  06 3C 00 00 00"),
                                 Hex("0C 01  07"), Ticks(Stamp(32)), Hex("07"), Ticks(Stamp(33)), Hex("07"),
                                 Ticks(Stamp(30)), Hex("07"), Ticks(Stamp(31))});
    // The timestamps appear as stamps 32, 33, 30, 31, each after tag 07. This follows the form's
    // order: loopback, line driver, port, channel.
    EXPECT_EQ(Streamed(port, 1), expected);
    ExpectTravelsWhole(port);
}

TEST_F(SerialPortEntity, LoopbackTravelsAsABoolOfExactlyOne) {
    struct Case {
        uint32_t loopback;
        uint8_t streamed;
        uint32_t read;
    };
    // Only 1 streams as true. The values 2 and 0xFFFFFFFF stream as false and read back as 0.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {0xFFFFFFFF, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopback);
        TSerialPortEntity port(kGuidA);
        port.SetSerialLoopback(c.loopback);
        const Bytes streamed = Streamed(port, 0);
        // With flags 0 the level ends with the loopback bool and then a false flag, and no
        // timestamps follow.
        EXPECT_EQ(Bytes(streamed.end() - 4, streamed.end()), (Bytes{0x0C, c.streamed, 0x0C, 0x00}));
        TSerialPortEntity read(GUID_NULL);
        EXPECT_TRUE(ReadInto(read, streamed));
        EXPECT_EQ(read.GetSerialLoopback(), c.read);
    }
}

TEST_F(SerialPortEntity, SecondClassCastsToBothAndIsNotReplicated) {
    TSerialPortType30Entity type30(kGuidA);
    EXPECT_EQ(type30.GetClassId(), kClassSerialPortType30Entity);
    EXPECT_EQ(type30.GetEntityType(), 30u);
    EXPECT_FALSE(type30.IsReplicated());
    for (uint32_t id : {kClassSerialPortType30Entity, kClassSerialPortEntity, kClassNetworkDeviceEntity,
                        kClassDeviceEntity, kClassEntity}) {
        void* out = nullptr;
        EXPECT_TRUE(type30.CastTo(id, &out)) << id;
        EXPECT_EQ(out, &type30);
    }
    TSerialPortEntity port(kGuidA);
    EXPECT_TRUE(port.IsReplicated());
    // Out is preset to a non-null value, so the check shows that a failed cast writes null.
    void* out = &port;
    EXPECT_FALSE(port.CastTo(kClassSerialPortType30Entity, &out));
    EXPECT_EQ(out, nullptr);

    // A filled type-30 entity must also survive a round trip.
    TSerialPortType30Entity full(kDeviceGuid);
    FillSerialPort(full);
    ExpectTravelsWhole(full);
}

TEST_F(SerialPortEntity, RaisesOneEvent) {
    const TSerialPortEntity port(kGuidA);
    EXPECT_TRUE(port.IsEventSupported(0x40000385));
    // The neighbouring ids are rejected, and the event id does not count as an action.
    EXPECT_FALSE(port.IsEventSupported(0x40000384));
    EXPECT_FALSE(port.IsEventSupported(0x40000386));
    EXPECT_FALSE(port.IsActionSupported(0x40000385));
    TEventList events;
    EXPECT_TRUE(port.EnumSupportedEvents(events));
    ASSERT_EQ(events.GetCount(), 1u);
    EXPECT_EQ(events[0].GetEventId(), 0x40000385u);
    EXPECT_EQ(events[0].GetValue(), 0);
}

TEST_F(SerialPortEntity, MergeTable) {
    using E = TSerialPortEntity;
    // The rows follow the group array's order. Each row gives a setter and a checker that vary
    // with n, plus the group's timestamp setter and getter.
    static const TGroupCase<E> groups[] = {
        {"SerialPort", TFieldMask::kSerialPortField,
         [](E& e, int n) {
             TSerialPortSettings port;
             port.SerialPortName = n ? u"COM2" : u"COM1";
             port.SerialHandshakeSoftControl = static_cast<uint32_t>(n);
             e.SetSerialPort(port);
         },
         [](const E& e, int n) {
             // Only the name and the soft-control number vary with n, so the checker compares just
             // those two fields.
             return e.GetSerialPort().SerialPortName.Equals(n ? u"COM2" : u"COM1") &&
                    e.GetSerialPort().SerialHandshakeSoftControl == uint32_t(n);
         },
         [](E& e, TDateTime t) { e.SetSerialTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSerialTimestamp(); }},
        {"SerialChannel", TFieldMask::kSerialChannelField,
         [](E& e, int n) {
             // Only the capacity varies with n (60 or 61), and the checker reads that field alone.
             e.SetSerialChannel({1, 2, 3, 4, 5, static_cast<uint32_t>(60 + n)});
         },
         [](const E& e, int n) {
             return e.GetSerialChannel().SerialChannelCapacityBufferSize == uint32_t(60 + n);
         },
         [](E& e, TDateTime t) { e.SetChannelTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetChannelTimestamp(); }},
        {"SerialLoopback", TFieldMask::kSerialLoopbackField,
         [](E& e, int n) { e.SetSerialLoopback(uint32_t(n)); },
         [](const E& e, int n) { return e.GetSerialLoopback() == uint32_t(n); },
         [](E& e, TDateTime t) { e.SetSerialLoopbackTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSerialLoopbackTimestamp(); }},
        {"SerialLineDriver", TFieldMask::kSerialLineDriverField,
         [](E& e, int n) { e.SetSerialLineDriver(uint32_t(7 + n)); },
         [](const E& e, int n) { return e.GetSerialLineDriver() == uint32_t(7 + n); },
         [](E& e, TDateTime t) { e.SetSerialLineDriverTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSerialLineDriverTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
