/*
 * Tests the network-device level. LowerLevels rebuilds the base and device prefix so each golden
 * stream can be compared level by level. The tests cover the defaults of a new device, a full
 * stream that carries ExtraValue, groups that are absent on read, the connection-type bit test,
 * merging of the three groups, and casts up the class chain.
 */
#include "entities/devices/network_device_entity.h"

#include <gtest/gtest.h>

#include "entities/devices/device_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace device_test;

namespace {

class NetworkDeviceEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// The base and device parts of an entity, written with the entity's own mask.
Bytes LowerLevels(const TNetworkDeviceEntity& entity, uint32_t flags) {
    // CopyFrom brings over the lower levels without stamping. The mask is then overwritten so the
    // prefix is written with the same presence bits as the entity.
    TDeviceEntity device(entity.GetGuid());
    device.CopyFrom(entity, false);
    device.GetFieldMask() = entity.GetFieldMask();
    return Streamed(device, flags);
}

}  // namespace

TEST_F(NetworkDeviceEntity, NewNetworkDeviceStreamsTheDevicePartAndItsFlag) {
    const TNetworkDeviceEntity device(kGuidA);
    EXPECT_EQ(device.GetClassId(), kClassNetworkDeviceEntity);
    const TDeviceNetwork& network = device.GetDeviceNetwork();
    EXPECT_EQ(network.WantedConnectionType, 0xFF);
    // The aggregate follows declaration order: Supported 0, Wanted 0xFF, LocalIP, Port, TCPPort,
    // ExtraValue and MulticastByGateway all zero or false.
    EXPECT_EQ(network, (TDeviceNetwork{0, 0xFF, 0, 0, 0, 0, false}));
    EXPECT_EQ(device.GetCurrentConnectionType(), 0);
    EXPECT_EQ(Streamed(device, 0), Join({Streamed(TDeviceEntity(kGuidA), 0), Hex("0C 00")}));
}

TEST_F(NetworkDeviceEntity, FullGoldenStreamCarriesExtraValue) {
    TNetworkDeviceEntity device = Full<TNetworkDeviceEntity, FillNetworkDevice>();
    TDeviceNetwork network = device.GetDeviceNetwork();
    // ExtraValue has no stored meaning, so the test sets it explicitly to show that stream and
    // copy both carry it.
    network.ExtraValue = 0xCAFE;
    device.SetDeviceNetwork(network);
    // Stream order: connection type, network (not in declaration order), decoders, flag, timestamps.
    const Bytes expected =
        Join({LowerLevels(device, 1), Hex("01 02"),
              Hex("03 7F 00 00 01  02 89 13  02 8A 13  03 FE CA 00 00  01 05  01 02  0C 01"),
              Hex("06 01 00 00 00 08"), GuidBytes(kDecoderGuid), Hex("0C 01  07"), Ticks(Stamp(22)),
              Hex("07"), Ticks(Stamp(20)), Hex("07"), Ticks(Stamp(21))});
    EXPECT_EQ(Streamed(device, 1), expected);
    ExpectTravelsWhole(device);

    TNetworkDeviceEntity copy(kGuidB);
    copy.CopyFrom(device, false);
    EXPECT_EQ(copy.GetDeviceNetwork().ExtraValue, 0xCAFEu);
}

TEST_F(NetworkDeviceEntity, AbsentGroupsReadBackAtTheirDefaults) {
    TNetworkDeviceEntity written(kGuidA);
    // Only the connection-type group is made present. At flag 0 no timestamps are written, so the
    // reader gets just the value and its presence bit.
    written.SetCurrentConnectionType(4);
    TNetworkDeviceEntity fresh(GUID_NULL);
    EXPECT_TRUE(ReadInto(fresh, Streamed(written, 0)));
    EXPECT_EQ(fresh.GetCurrentConnectionType(), 4);
    EXPECT_TRUE(fresh.GetFieldMask().HasCurrentConnectionTypeField());
    EXPECT_FALSE(fresh.GetFieldMask().HasDeviceNetworkField());
    // The absent network group leaves the reader's default settings, including
    // WantedConnectionType 0xFF, as they were.
    EXPECT_EQ(fresh.GetDeviceNetwork(), TDeviceNetwork());
}

TEST_F(NetworkDeviceEntity, ConnectionTypeSupport) {
    TNetworkDeviceEntity device(kGuidA);
    // A new device has SupportedConnectionType 0, so no mask can share a bit with it.
    EXPECT_FALSE(device.IsConnectionTypeSupported(0xFF));
    TDeviceNetwork network;
    network.SupportedConnectionType = 0x05;
    device.SetDeviceNetwork(network);
    // With 0x05, mask 0 gives 0 and false. 0x0C gives 0x04 and true, and 0x02 gives 0 and false.
    EXPECT_FALSE(device.IsConnectionTypeSupported(0));
    EXPECT_TRUE(device.IsConnectionTypeSupported(0x04));
    EXPECT_TRUE(device.IsConnectionTypeSupported(0x0C));
    EXPECT_FALSE(device.IsConnectionTypeSupported(0x02));
}

TEST_F(NetworkDeviceEntity, MergeTable) {
    using E = TNetworkDeviceEntity;
    static const TGroupCase<E> groups[] = {
        {"DeviceNetwork", TFieldMask::kDeviceNetworkField,
         [](E& e, int n) {
             TDeviceNetwork network;
             network.Port = static_cast<uint16_t>(100 + n);
             network.ExtraValue = static_cast<uint32_t>(n);
             e.SetDeviceNetwork(network);
         },
         [](const E& e, int n) {
             return e.GetDeviceNetwork().Port == 100 + n && e.GetDeviceNetwork().ExtraValue == uint32_t(n);
         },
         [](E& e, TDateTime t) { e.SetDeviceNetworkTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetDeviceNetworkTimestamp(); }},
        {"DecoderList", TFieldMask::kDecoderListField,
         [](E& e, int n) {
             TGuidList decoders;
             decoders.Add(n ? kGuidB : kGuidA);
             e.SetDecoderList(decoders);
         },
         [](const E& e, int n) {
             return e.GetDecoderList().GetCount() == 1 && e.GetDecoderList()[0] == (n ? kGuidB : kGuidA);
         },
         [](E& e, TDateTime t) { e.SetDecoderListTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetDecoderListTimestamp(); }},
        {"CurrentConnectionType", TFieldMask::kCurrentConnectionTypeField,
         [](E& e, int n) { e.SetCurrentConnectionType(static_cast<uint8_t>(1 + n)); },
         [](const E& e, int n) { return e.GetCurrentConnectionType() == 1 + n; },
         [](E& e, TDateTime t) { e.SetCurrentConnectionTypeTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetCurrentConnectionTypeTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}

TEST_F(NetworkDeviceEntity, CastsWalkUpToTheEntity) {
    TNetworkDeviceEntity device(kGuidA);
    for (uint32_t id : {kClassNetworkDeviceEntity, kClassDeviceEntity, kClassEntity}) {
        void* out = nullptr;
        EXPECT_TRUE(device.CastTo(id, &out));
        EXPECT_EQ(out, &device);
    }
    void* out = nullptr;
    // A sibling class that is not in the device's own chain is refused.
    EXPECT_FALSE(device.CastTo(kClassSerialPortEntity, &out));
    // A network device carries the device level: a plain device copies it.
    TDeviceEntity plain(kGuidB);
    // The copy goes down to the device level: the plain device takes the unique id 42 from the
    // filled network device.
    plain.CopyFrom(Full<TNetworkDeviceEntity, FillNetworkDevice>(), false);
    EXPECT_EQ(plain.GetUniqueID(), 42);
}
