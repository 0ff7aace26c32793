// The stored layouts of the reference entities: the VRU/VTU pair, the encoder link and the type-22 entity.
#include <gtest/gtest.h>

#include "entities/control/control_entities_test_support.h"
#include "persistence/layouts/device_layout_test_support.h"

using namespace device_layout_test;
using namespace control_test;
using streamable_test::Ticks;

namespace {

using ReferenceLayoutTest = DeviceLayoutFixture;

}  // namespace

// A load reads the references only when the entity already carries their groups.
TEST_F(ReferenceLayoutTest, VruVtuGoldenLayoutAndMarkedLoads) {
    const TVRUVTUEntity full = Full<TVRUVTUEntity, FillVRUVTU>();
    ASSERT_TRUE(serializer.Save(full));
    EXPECT_EQ(Dump(kDeviceGuid),
              Layout({kDeviceValues,
                      kNetworkValues,
                      {GuidValue("VRUGuid", kEncoderA), Binary("VRUGuidTimestamp", Ticks(Stamp(360))),
                       GuidValue("VTUGuid", kEncoderB), Binary("VTUGuidTimestamp", Ticks(Stamp(361))),
                       TypeValue(28)}},
                     {kDeviceFolders, kNetworkFolders}));

    TVRUVTUEntity fresh(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(fresh));
    EXPECT_FALSE(fresh.GetFieldMask().HasVRUGuidField());
    EXPECT_FALSE(fresh.GetFieldMask().HasVTUGuidField());
    EXPECT_EQ(fresh.GetVRUGuid(), GUID_NULL);
    EXPECT_EQ(fresh.GetVTUGuidTimestamp().ticks, 0);

    TVRUVTUEntity marked(kDeviceGuid);
    marked.SetVRUGuid(GUID_NULL);
    marked.SetVTUGuid(GUID_NULL);
    ASSERT_TRUE(serializer.Load(marked));
    EXPECT_EQ(StateOf(marked), StateOf(full));

    // Only the VTU marked: the VRU stays as it was.
    TVRUVTUEntity half(kDeviceGuid);
    half.SetVTUGuid(GUID_NULL);
    ASSERT_TRUE(serializer.Load(half));
    EXPECT_EQ(half.GetVTUGuid(), kEncoderB);
    EXPECT_EQ(half.GetVRUGuid(), GUID_NULL);
}

// A link without its reference or that reference's timestamp is not whole: the load fails, and the
// dispatcher rolls its unit of work back.
TEST_F(ReferenceLayoutTest, EncoderLinkGoldenLayoutAndIncompleteStores) {
    const TEncoderLinkEntity full = Full<TEncoderLinkEntity, FillEncoderLink>();
    ASSERT_TRUE(serializer.Save(full));
    EXPECT_EQ(Dump(kDeviceGuid),
              Layout({{GuidValue("EncoderGuid", kEncoderA), Binary("EncoderGuidTimestamp", Ticks(Stamp(370))),
                       "Name = SZ \"Link\"", Binary("NameTimestamp", Ticks(Stamp(1))), TypeValue(29),
                       "Version = DWORD 0x0002014F"}}));
    TEncoderLinkEntity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(StateOf(loaded), StateOf(full));

    ASSERT_TRUE(registry.DeleteValue(kRootCode, KeyOf(kDeviceGuid), u"EncoderGuidTimestamp"));
    TEncoderLinkEntity withoutStamp(kDeviceGuid);
    EXPECT_FALSE(serializer.Load(withoutStamp));
    EXPECT_EQ(withoutStamp.GetEncoderGuid(), kEncoderA);  // read, but the load reports the gap
    EXPECT_TRUE(withoutStamp.GetFieldMask().HasEncoderGuidField());

    ASSERT_TRUE(serializer.Save(full));
    ASSERT_TRUE(registry.DeleteValue(kRootCode, KeyOf(kDeviceGuid), u"EncoderGuid"));
    TEncoderLinkEntity withoutGuid(kDeviceGuid);
    EXPECT_FALSE(serializer.Load(withoutGuid));
    EXPECT_FALSE(withoutGuid.GetFieldMask().HasEncoderGuidField());
    EXPECT_EQ(withoutGuid.GetEncoderGuidTimestamp().ticks, Stamp(370));
}

// Nothing but the version is stored: not even the header.
TEST_F(ReferenceLayoutTest, Type22StoresNothing) {
    TType22Entity entity(kDeviceGuid);
    entity.SetName(u"not stored");
    ASSERT_TRUE(serializer.Save(entity));
    EXPECT_EQ(Dump(kDeviceGuid), "Version = DWORD 0x0002014F\n");
    TType22Entity loaded(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_EQ(loaded.GetName().GetLength(), 0u);
    EXPECT_EQ(serializer.CreateEntityByGuid(kDeviceGuid), nullptr);
}
