// The entities whose content is at most a reference: the type-22 entity, the VRU/VTU pair and the
// encoder link.
#include <gtest/gtest.h>

#include "entities/applications/application_entities_test_support.h"
#include "entities/control/control_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace control_test;
using application_test::LevelsBelow;

namespace {

class ReferenceEntities : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the entity classes are registered before any
    // test here builds an entity through the factory.
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

}  // namespace

TEST_F(ReferenceEntities, Type22IsAHeaderOnly) {
    TType22Entity entity(kDeviceGuid);
    entity.SetName(u"ab");
    entity.SetNameTimestamp(At(3));
    TEntity plain(kDeviceGuid, 22);
    plain.SetName(u"ab");
    plain.SetNameTimestamp(At(3));
    // Streamed with flags 1, a type-22 entity gives the same bytes as a plain TEntity of entity
    // type 22 with the same name and name timestamp, so the subclass adds nothing to the stream.
    EXPECT_EQ(Streamed(entity, 1), Streamed(plain, 1));
    EXPECT_EQ(entity.GetClassId(), kClassType22Entity);
    EXPECT_TRUE(entity.IsReplicated());
    void* out = nullptr;
    EXPECT_TRUE(entity.CastTo(kClassType22Entity, &out));
    EXPECT_FALSE(entity.CastTo(kClassDeviceEntity, &out));
    ExpectTravelsWhole(entity);

    TType22Entity other(kDeviceGuid);
    other.SetDescription(u"newer");
    other.SetDescriptionTimestamp(At(9));
    TType22Entity reply(kDeviceGuid);
    other.SetName(u"older");
    other.SetNameTimestamp(At(2));
    // other has a newer description (At(9)) but an older name (At(2) against entity's At(3)), so
    // entity takes the description, reply receives entity's newer name "ab", and the result is
    // kReconcileReply.
    EXPECT_EQ(entity.Reconcile(other, reply), kReconcileReply);
    EXPECT_TRUE(entity.GetDescription().Equals(u"newer"));
    EXPECT_TRUE(reply.GetName().Equals(u"ab"));
    EXPECT_TRUE(entity.CopyFrom(other, false));
}

TEST_F(ReferenceEntities, VruVtuStreamsItsTwoReferences) {
    const TVRUVTUEntity fresh(kDeviceGuid);
    EXPECT_EQ(fresh.GetEntityType(), 28u);
    EXPECT_FALSE(fresh.IsReplicated());
    EXPECT_EQ(fresh.GetVRUGuid(), GUID_NULL);
    // With flags 0 the two references are not written; only a tag-0C byte 00 follows the
    // network-device levels.
    EXPECT_EQ(Streamed(fresh, 0), Join({LevelsBelow<TNetworkDeviceEntity>(fresh, 0), Hex("0C 00")}));

    const TVRUVTUEntity full = Full<TVRUVTUEntity, FillVRUVTU>();
    // With flags 1 each GUID travels as tag 08 and 16 bytes, then 0C 01, then each of the two
    // timestamps as tag 07 and its ticks.
    EXPECT_EQ(Streamed(full, 1),
              Join({LevelsBelow<TNetworkDeviceEntity>(full, 1), Hex("08"), GuidBytes(kEncoderA), Hex("08"),
                    GuidBytes(kEncoderB), Hex("0C 01 07"), Ticks(Stamp(360)), Hex("07"), Ticks(Stamp(361))}));
    ExpectTravelsWhole(full);
    TVRUVTUEntity copy(kDeviceGuid);
    // The cast succeeds for the entity's own class and for both base classes.
    for (uint32_t id : {kClassVRUVTUEntity, kClassNetworkDeviceEntity, kClassDeviceEntity}) {
        void* out = nullptr;
        EXPECT_TRUE(copy.CastTo(id, &out)) << id;
    }

    using E = TVRUVTUEntity;
    // Each row gives ExpectMergeTable one field group: its name, its field-mask bit, a setter and
    // a matching check that use kGuidA for n 0 and kGuidB otherwise, and the group's timestamp
    // setter and getter.
    static const TGroupCase<E> groups[] = {
        {"VRUGuid", TFieldMask::kVRUGuidField, [](E& e, int n) { e.SetVRUGuid(n ? kGuidB : kGuidA); },
         [](const E& e, int n) { return e.GetVRUGuid() == (n ? kGuidB : kGuidA); },
         [](E& e, TDateTime t) { e.SetVRUGuidTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetVRUGuidTimestamp(); }},
        {"VTUGuid", TFieldMask::kVTUGuidField, [](E& e, int n) { e.SetVTUGuid(n ? kGuidB : kGuidA); },
         [](const E& e, int n) { return e.GetVTUGuid() == (n ? kGuidB : kGuidA); },
         [](E& e, TDateTime t) { e.SetVTUGuidTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetVTUGuidTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}

TEST_F(ReferenceEntities, EncoderLink) {
    using E = TEncoderLinkEntity;
    const E fresh(kDeviceGuid);
    EXPECT_EQ(fresh.GetEntityType(), 29u);
    EXPECT_FALSE(fresh.IsReplicated());
    // Without its group: the base part and a flag.
    EXPECT_EQ(Streamed(fresh, 1), Join({LevelsBelow<TEntity>(fresh, 1), Hex("0C 01")}));

    const E full = Full<E, FillEncoderLink>();
    // Unlike the VRU/VTU entity, the encoder GUID comes before the 0C 01 flag, and its timestamp
    // comes after the flag.
    EXPECT_EQ(Streamed(full, 1), Join({LevelsBelow<TEntity>(full, 1), Hex("08"), GuidBytes(kEncoderA),
                                       Hex("0C 01 07"), Ticks(Stamp(370))}));
    ExpectTravelsWhole(full);

    // The copy takes the base and the link; AssignLink and CopyLink take the link only.
    const E copy = full;
    EXPECT_EQ(StateOf(copy), StateOf(full));
    E assigned(kGuidB);
    // The target has a different GUID, so the checks below show that only the encoder GUID and its
    // timestamp move across.
    assigned.AssignLink(full);
    EXPECT_EQ(assigned.GetEncoderGuid(), kEncoderA);
    EXPECT_EQ(assigned.GetEncoderGuidTimestamp().ticks, Stamp(370));
    // The copied value does not set the field-mask bit, and the base fields, such as the name,
    // stay empty.
    EXPECT_FALSE(assigned.GetFieldMask().HasEncoderGuidField());
    EXPECT_EQ(assigned.GetName().GetLength(), 0u);

    // Built by the factory as the encoder's type, when that type can be built.
    std::unique_ptr<TEntity> encoder = full.CreateEncoderEntity();
    // The encoder is checked only when the factory can build type kEncoderEntityType; otherwise
    // CreateEncoderEntity must also return null.
    if (TEntityFactory::CreateEntityByType(E::kEncoderEntityType, GUID_NULL)) {
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(encoder->GetEntityType(), 1u);
        EXPECT_EQ(encoder->GetGuid(), kEncoderA);
        EXPECT_TRUE(encoder->GetName().Equals(u"Link"));
        EXPECT_TRUE(encoder->GetFieldMask().HasName());
    } else {
        EXPECT_EQ(encoder, nullptr);
    }

    // A single group: the encoder GUID with its timestamp.
    static const TGroupCase<E> groups[] = {
        {"EncoderGuid", TFieldMask::kEncoderGuidField,
         [](E& e, int n) { e.SetEncoderGuid(n ? kGuidB : kGuidA); },
         [](const E& e, int n) { return e.GetEncoderGuid() == (n ? kGuidB : kGuidA); },
         [](E& e, TDateTime t) { e.SetEncoderGuidTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetEncoderGuidTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
