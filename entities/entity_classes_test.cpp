#include "entities/entity_classes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/object_factory.h"
#include "core/streamable_test_support.h"

using namespace streamable_test;

namespace {

// What each factory builds today; every id and type not listed answers null until its class is
// registered. A class id maps to the class id the object reports.
const std::map<uint32_t, uint32_t> kEntities = {
    {kClassEntity, kClassEntity},
    {kClassPriorityListEntity, kClassPriorityListEntity},
    {kClassNetworkDeviceEntity, kClassNetworkDeviceEntity},
    {kClassJoystickEntity, kClassJoystickEntity},
    {kClassSerialPortEntity, kClassSerialPortEntity},
    {kClassIoPinEntity, kClassIoPinEntity},
    {kClassInputPinEntity, kClassInputPinEntity},
    {kClassOutputPinEntity, kClassOutputPinEntity},
    {kClassDeviceEntity, kClassDeviceEntity},
    {kClassSerialPortType30Entity, kClassSerialPortType30Entity},
    {kClassApplicationEntity, kClassApplicationEntity},
    {kClassSiteEntity, kClassSiteEntity},
    {kClassUserEntity, kClassUserEntity},
    {kClassBackupRestoreEntity, kClassBackupRestoreEntity},
    {kClassVideoDeviceEntity, kClassVideoDeviceEntity},
    {kClassVideoEncoderEntity, kClassVideoEncoderEntity},
    {kClassPlainVideoDeviceEntity, kClassPlainVideoDeviceEntity},
    {kClassAudioDeviceEntity, kClassAudioDeviceEntity},
    {kClassPtzMotorEntity, kClassPtzMotorEntity},
    {kClassUnitEntity, kClassUnitEntity},
    {kClassArchiveScheduleEntity, kClassArchiveScheduleEntity},
    {kClassVideoDeviceType16Entity, kClassVideoDeviceType16Entity},
    {kClassVideoDeviceType0Entity, kClassVideoDeviceType0Entity},
    {kClassCustomEventActionEntity, kClassCustomEventActionEntity},
    {kClassScriptEntity, kClassScriptEntity},
    {kClassType22Entity, kClassType22Entity},
    {kClassSequenceEntity, kClassSequenceEntity},
    {kClassScheduleEntity, kClassScheduleEntity},
    {kClassKeyboardEntity, kClassKeyboardEntity},
    {kClassMonitorGroupEntity, kClassMonitorGroupEntity},
    {kClassVRUVTUEntity, kClassVRUVTUEntity},
    {kClassEncoderLinkEntity, kClassEncoderLinkEntity},
    {kClassSequenceVariantEntity, kClassSequenceEntity},
};
// The classes whose new objects the replicator skips.
const std::set<uint32_t> kNotReplicated = {kClassSerialPortType30Entity,  kClassApplicationEntity,
                                           kClassVideoDeviceType16Entity, kClassAudioDeviceEntity,
                                           kClassSequenceVariantEntity,   kClassVRUVTUEntity,
                                           kClassEncoderLinkEntity};
// The object factory builds every entity class and these; the members that travel only inside their
// owners (68 to 71, 77, 81, 83) it does not.
const std::map<uint32_t, uint32_t> kObjects = [] {
    std::map<uint32_t, uint32_t> objects = kEntities;
    objects.insert({{kClassFieldMask, kClassFieldMask},
                    {kClassEntityList, kClassEntityList},
                    {kClassGuidList, kClassGuidList},
                    {kClassEventActionRecord, kClassEventActionRecord},
                    {kClassVideoSequence, kClassVideoSequence},
                    {kClassEventActionRecordList, kClassEventActionRecordList},
                    {kClassVideoSequenceList, kClassVideoSequenceList},
                    {kClassConnectionInfo, kClassConnectionInfo},
                    {kClassUserLogin, kClassUserLogin},
                    {kClassApplicationConfig, kClassApplicationConfig}});
    return objects;
}();
// Entity type -> class id reported.
const std::map<uint32_t, uint32_t> kEntityTypes = {
    {0, kClassVideoDeviceType0Entity},
    {1, kClassVideoEncoderEntity},
    {2, kClassSerialPortEntity},
    {3, kClassAudioDeviceEntity},
    {4, kClassAudioDeviceEntity},
    {5, kClassPtzMotorEntity},
    {6, kClassEntity},
    {7, kClassSiteEntity},
    {8, kClassUserEntity},
    {9, kClassApplicationEntity},
    {10, kClassJoystickEntity},
    {11, kClassUnitEntity},
    {12, kClassInputPinEntity},
    {13, kClassOutputPinEntity},
    {14, kClassArchiveScheduleEntity},
    {16, kClassVideoDeviceType16Entity},
    {17, kClassAudioDeviceEntity},
    {18, kClassAudioDeviceEntity},
    {19, kClassPriorityListEntity},
    {15, kClassCustomEventActionEntity},
    {21, kClassScriptEntity},
    {22, kClassType22Entity},
    {23, kClassSequenceEntity},
    {24, kClassScheduleEntity},
    {25, kClassKeyboardEntity},
    {26, kClassMonitorGroupEntity},
    {27, kClassBackupRestoreEntity},
    {28, kClassVRUVTUEntity},
    {29, kClassEncoderLinkEntity},
    {30, kClassSerialPortType30Entity},
    {31, kClassSequenceEntity},  // the variant
    {kEntityTypeNone, kClassEntity},
};

class EntityClasses : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

}  // namespace

TEST_F(EntityClasses, SweepOfClassIdsOverBothFactories) {
    RegisterEntityClasses();  // a second call changes nothing
    for (uint32_t id = 0; id <= kClassIdLimit; ++id) {
        SCOPED_TRACE(id);
        std::unique_ptr<TStreamable> object = TObjectFactory::CreateObject(id);
        const auto expected = kObjects.find(id);
        ASSERT_EQ(object != nullptr, expected != kObjects.end());
        if (object) {
            EXPECT_EQ(object->GetClassId(), expected->second);
        }

        std::unique_ptr<TEntity> entity = TEntityFactory::CreateEntity(id, kGuidA);
        const auto expectedEntity = kEntities.find(id);
        ASSERT_EQ(entity != nullptr, expectedEntity != kEntities.end());
        if (entity) {
            EXPECT_EQ(entity->GetClassId(), expectedEntity->second);
            EXPECT_EQ(entity->GetGuid(), kGuidA);
            EXPECT_EQ(entity->GetEntityType(), FindEntityClassRow(id)->entityType);
            // Every class answers its own id and the entity's; the replicator leaves alone the serial port's
            // second class, an application of no replicated kind (a new one is of kind 0), the video device
            // of type 16, audio devices made without a type, the sequence variant (of type 1) and the two
            // reference classes.
            void* out = nullptr;
            EXPECT_TRUE(entity->CastTo(entity->GetClassId(), &out));
            EXPECT_TRUE(entity->CastTo(kClassEntity, &out));
            EXPECT_EQ(entity->IsReplicated(), !kNotReplicated.contains(id));
        }
    }
}

TEST_F(EntityClasses, SweepOfEntityTypes) {
    for (uint32_t type = 0; type <= 300; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<TEntity> entity = TEntityFactory::CreateEntityByType(type, kGuidB);
        const auto expected = kEntityTypes.find(type);
        ASSERT_EQ(entity != nullptr, expected != kEntityTypes.end());
        if (entity) {
            EXPECT_EQ(entity->GetClassId(), expected->second);
            EXPECT_EQ(entity->GetEntityType(), type);
            EXPECT_EQ(entity->GetGuid(), kGuidB);
            // Of the audio devices only types 3 and 4 are replicated.
            if (expected->second == kClassAudioDeviceEntity) {
                EXPECT_EQ(entity->IsReplicated(), type == 3 || type == 4);
            }
        }
    }
}

// The data tables agree with each other: every mapped type names an entity class whose default type is
// that type, or one of the classes that carry the type they are given (2 and 9).
TEST_F(EntityClasses, TypeTableAndClassTableAgree) {
    for (const TEntityTypeRow& row : EntityTypeRows()) {
        SCOPED_TRACE(row.entityType);
        const TEntityClassRow* cls = FindEntityClassRow(row.classId);
        ASSERT_NE(cls, nullptr);
        if (cls->entityType != row.entityType) {
            EXPECT_TRUE(row.classId == kClassEntity || row.classId == kClassAudioDeviceEntity);
        }
    }
    for (uint32_t type : {20u, 32u, 253u, 255u}) EXPECT_EQ(FindEntityTypeRow(type), nullptr);
    for (uint32_t id : {0u, 1u, 10u, 11u, 37u, 64u}) EXPECT_EQ(FindEntityClassRow(id), nullptr);
}
