// The serializer over every entity class: one stored layout per dispatch row, and the replicator's bulk
// read over one stored entity of each entity type.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/entity_map.h"
#include "entities/applications/application_entities_test_support.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/control/control_entities_test_support.h"
#include "entities/video/video_entities_test_support.h"
#include "persistence/serializer_dispatch.h"
#include "persistence/serializer_test_support.h"

using namespace serializer_test;
using namespace control_test;

namespace {

// The class ids with a stored layout: every entity class but 10, 11 and 36 (which reports 28).
const std::set<uint32_t> kDispatchRows = [] {
    std::set<uint32_t> rows;
    for (uint32_t id = kClassEntity; id <= kClassSerialPortType30Entity; ++id) rows.insert(id);
    rows.erase(10);
    rows.erase(11);
    return rows;
}();

// An entity of the class entityType maps to, filled as class Base.
template <class Base>
std::function<std::unique_ptr<TEntity>(const GUID&)> ByType(uint32_t entityType, void (*fill)(Base&)) {
    return [entityType, fill](const GUID& guid) {
        std::unique_ptr<TEntity> entity = TEntityFactory::CreateEntityByType(entityType, guid);
        fill(*EntityCast<Base>(*entity));
        return entity;
    };
}

// An entity of a class id without a class of its own.
class TUnknownClassEntity : public TEntity {
public:
    TUnknownClassEntity(const GUID& guid, uint32_t classId) : TEntity(guid, 6) { SetClassId(classId); }
};

class SerializerEveryClassTest : public SerializerFixture {};

constexpr GUID GuidOf(uint32_t n) {
    return {0x0E7E0000 + n, 0x0031, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x31}};
}

}  // namespace

TEST_F(SerializerEveryClassTest, EachDispatchRowSavesAndLoads) {
    for (uint32_t id = 0; id < kClassIdLimit; ++id) {
        SCOPED_TRACE(id);
        const GUID guid = GuidOf(id);
        EXPECT_EQ(FindSerializerDispatchRow(id) != nullptr, kDispatchRows.contains(id));
        std::unique_ptr<TEntity> entity = TEntityFactory::CreateEntity(id, guid);
        if (!entity) {
            // A class id without a class: stored by no row, both ways.
            TUnknownClassEntity unknown(guid, id);
            EXPECT_FALSE(serializer.Save(unknown));
            EXPECT_FALSE(serializer.Load(unknown));
            continue;
        }
        // Every class the factory builds is stored by the row of the class id it reports.
        ASSERT_NE(FindSerializerDispatchRow(entity->GetClassId()), nullptr);
        // A store without a type holds no entity: the classes of type 254 are stored with type 6.
        if (entity->GetEntityType() == kEntityTypeNone) entity->SetEntityType(6);
        entity->SetName(u"every class");
        // The encoder link's store is whole only with its reference and that reference's timestamp.
        if (TEncoderLinkEntity* link = EntityCast<TEncoderLinkEntity>(*entity))
            link->SetEncoderGuid(kEncoderA);
        EXPECT_TRUE(serializer.Save(*entity));
        std::unique_ptr<TEntity> loaded = TEntityFactory::CreateEntity(id, guid);
        EXPECT_TRUE(serializer.Load(*loaded));
        // Nothing of the type-22 entity is stored.
        EXPECT_EQ(loaded->GetName().Equals(u"every class"), id != kClassType22Entity);
    }
}

// One stored entity of each entity type: sites and applications in full; units and archive schedules in
// full with the header's presence bits and their list group; network devices in full without their
// Event2Action; every other type the header alone; type 254 and the type-22 entity, whose store holds no
// header, not at all.
TEST_F(SerializerEveryClassTest, LoadAllEntitiesOverEveryType) {
    enum Kind { kFull, kHeaderMaskAndList, kNetworkDevice, kHeader, kNone };
    struct Case {
        uint32_t type;
        Kind kind;
        std::function<std::unique_ptr<TEntity>(const GUID&)> make;
    };
    const auto made = [](auto entity) -> std::unique_ptr<TEntity> {
        return std::make_unique<decltype(entity)>(std::move(entity));
    };
    using namespace application_test;
    const Case cases[] = {
        {0, kNetworkDevice, ByType<TVideoDeviceEntity>(0, &FillVideoDevice)},
        {1, kNetworkDevice, ByType<TVideoEncoderEntity>(1, &FillVideoEncoder)},
        {3, kNetworkDevice, ByType<TAudioDeviceEntity>(3, &FillAudioDevice)},
        {4, kNetworkDevice, ByType<TAudioDeviceEntity>(4, &FillAudioDevice)},
        {5, kNetworkDevice, ByType<TPtzMotorEntity>(5, &FillPtzMotor)},
        {11, kHeaderMaskAndList, ByType<TUnitEntity>(11, &FillUnit)},
        {14, kHeaderMaskAndList, ByType<TArchiveScheduleEntity>(14, &FillArchiveSchedule)},
        {16, kNetworkDevice, ByType<TVideoDeviceEntity>(16, &FillVideoDevice)},
        {17, kNetworkDevice, ByType<TAudioDeviceEntity>(17, &FillAudioDevice)},
        {18, kNetworkDevice, ByType<TAudioDeviceEntity>(18, &FillAudioDevice)},
        {2, kNetworkDevice, [&](const GUID& g) { return made(Full<TSerialPortEntity, FillSerialPort>(g)); }},
        {6, kHeader,
         [](const GUID& g) {
             auto plain = std::make_unique<TEntity>(g, 6);
             plain->SetName(u"plain");
             return plain;
         }},
        {7, kFull, [&](const GUID& g) { return made(Full<TSiteEntity, FillSite>(g)); }},
        {8, kHeader, [&](const GUID& g) { return made(Full<TUserEntity, FillUser>(g)); }},
        {9, kFull, [&](const GUID& g) { return made(Full<TApplicationEntity, FillApplication>(g)); }},
        {10, kNetworkDevice, [&](const GUID& g) { return made(Full<TJoystickEntity, FillJoystick>(g)); }},
        {12, kNetworkDevice, [&](const GUID& g) { return made(Full<TInputPinEntity, FillInputPin>(g)); }},
        {13, kNetworkDevice, [&](const GUID& g) { return made(Full<TOutputPinEntity, FillOutputPin>(g)); }},
        {15, kHeader,
         [&](const GUID& g) { return made(Full<TCustomEventActionEntity, FillCustomEventAction>(g)); }},
        {19, kHeader,
         [](const GUID& g) {
             auto list = std::make_unique<TPriorityListEntity>(g);
             list->SetName(u"group");
             list->AddEntry(u"SYS-A", u"10.0.0.1", 7999, 0, 0);
             return list;
         }},
        {21, kNetworkDevice, [&](const GUID& g) { return made(Full<TScriptEntity, FillScript>(g)); }},
        {22, kNone,
         [](const GUID& g) {
             auto entity = std::make_unique<TType22Entity>(g);
             entity->SetName(u"not stored");
             return entity;
         }},
        {23, kNetworkDevice, [&](const GUID& g) { return made(Full<TSequenceEntity, FillSequence>(g)); }},
        {24, kHeader, [&](const GUID& g) { return made(Full<TScheduleEntity, FillSchedule>(g)); }},
        {25, kHeader, [&](const GUID& g) { return made(Full<TKeyboardEntity, FillKeyboard>(g)); }},
        {26, kHeader, [&](const GUID& g) { return made(Full<TMonitorGroupEntity, FillMonitorGroup>(g)); }},
        {27, kHeader, [&](const GUID& g) { return made(Full<TBackupRestoreEntity, FillBackupRestore>(g)); }},
        {28, kNetworkDevice, [&](const GUID& g) { return made(Full<TVRUVTUEntity, FillVRUVTU>(g)); }},
        {29, kHeader, [&](const GUID& g) { return made(Full<TEncoderLinkEntity, FillEncoderLink>(g)); }},
        {30, kNetworkDevice,
         [](const GUID& g) {
             auto port = std::make_unique<TSerialPortType30Entity>(g);
             FillSerialPort(*port);
             return port;
         }},
        {31, kNetworkDevice,
         [](const GUID& g) {
             auto variant = std::make_unique<TSequenceVariantEntity>(g);
             FillSequence(*variant);
             variant->SetSeqType(1);
             return variant;
         }},
        {kEntityTypeNone, kNone,
         [](const GUID& g) {
             auto none = std::make_unique<TEntity>(g, 6);
             none->SetName(u"no type");
             return none;
         }},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<TEntity> entity = c.make(GuidOf(c.type));
        ASSERT_TRUE(serializer.Save(*entity)) << c.type;
        if (c.type == kEntityTypeNone) {
            ASSERT_TRUE(registry.WriteDword(kRootCode, KeyOf(GuidOf(c.type)), u"Type", kEntityTypeNone));
        }
    }

    TEntityMap map;
    ASSERT_TRUE(serializer.LoadAllEntities(map));
    size_t expectedCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const GUID guid = GuidOf(c.type);
        const TEntity* entity = map.Find(guid);
        if (c.kind == kNone) {
            EXPECT_EQ(entity, nullptr);
            continue;
        }
        ++expectedCount;
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->GetEntityType(), c.type);
        TEntity header(guid);
        ASSERT_TRUE(serializer.Load(header));
        if (c.kind == kHeader) {
            EXPECT_EQ(entity->GetClassId(), kClassEntity);
            EXPECT_TRUE(entity->HeaderEquals(header));
            EXPECT_EQ(entity->GetFieldMask().GetValue(), header.GetFieldMask().GetValue());
            continue;
        }
        std::unique_ptr<TEntity> loaded = TEntityFactory::CreateEntityByType(c.type, guid);
        ASSERT_TRUE(serializer.Load(*loaded));
        if (c.kind == kNetworkDevice) loaded->GetFieldMask().SetEvent2ActionField(false);
        if (c.kind == kHeaderMaskAndList) {
            loaded->GetFieldMask() = header.GetFieldMask();
            loaded->GetFieldMask().SetField(
                c.type == 11 ? TFieldMask::kAttachEntityListField : TFieldMask::kScheduleListField, true);
        }
        EXPECT_EQ(entity->GetClassId(), loaded->GetClassId());
        EXPECT_EQ(StateOf(*entity), StateOf(*loaded));
    }
    EXPECT_EQ(map.GetCount(), expectedCount);
}
