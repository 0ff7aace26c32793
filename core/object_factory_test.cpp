/*
 * Tests TObjectFactory and TEntityFactory against golden bytes, the set of ids core builds alone,
 * registration refusals, release results and damaged input. Streams come from the shared test
 * support (Hex, StreamOf, Marshalled). Read positions are checked against
 * TMemoryStream::kHeaderSize to show how many bytes a failed read consumed. The damage tests rely
 * on the entity reader answering null where the object reader may throw TVexaException.
 */
#include "core/object_factory.h"

#include <gtest/gtest.h>

#include <set>

#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/field_mask.h"
#include "core/guid_list.h"
#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"

using namespace streamable_test;

namespace {

// Sets every header field, including a timestamp, so a round trip compares a fully populated
// entity of type 6.
TEntity FullEntity() {
    TEntity e(kGuidA, 6);
    e.SetName(u"name");
    e.SetDescription(u"d");
    e.SetParentGuid(kGuidB);
    e.SetIsRunning(1);
    TDateTime t;
    t.ticks = 42;
    e.SetNameTimestamp(t);
    return e;
}

}  // namespace

TEST(ObjectFactory, EmptyGuidListMarshalsAsTheGoldenVector) {
    // The golden vector has the 4 stamp bytes, then the class-id element (03 followed by 4 value
    // bytes), then the empty list's own body.
    EXPECT_EQ(Marshalled(TGuidList(), 0), Hex("4F 01 02 00 03 41 00 00 00 06 00 00 00 00"));
    auto bytes = StreamOf(Hex("4F 01 02 00 03 41 00 00 00 06 00 00 00 00"));
    std::unique_ptr<TStreamable> read = TObjectFactory::ReadObject(*bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetClassId(), kClassGuidList);
    EXPECT_EQ(dynamic_cast<TGuidList&>(*read).GetCount(), 0u);
}

// Core alone builds its own classes; every other id waits for its class to be registered.
TEST(ObjectFactory, CoreBuildsItsOwnClassesOnly) {
    const std::set<uint32_t> objects = {kClassFieldMask, kClassEntity, kClassEntityList, kClassGuidList};
    // The loop includes kClassIdLimit itself, the first id with no table slot.
    for (uint32_t id = 0; id <= kClassIdLimit; ++id) {
        SCOPED_TRACE(id);
        std::unique_ptr<TStreamable> object = TObjectFactory::CreateObject(id);
        EXPECT_EQ(object != nullptr, objects.count(id) == 1);
        if (object) {
            EXPECT_EQ(object->GetClassId(), id);
        }
        // The entity factory answers only for kClassEntity, whatever GUID is passed.
        EXPECT_EQ(TEntityFactory::CreateEntity(id, kGuidA) != nullptr, id == kClassEntity);
    }
    EXPECT_EQ(TObjectFactory::CreateObject(0xFFFFFFFF), nullptr);
    EXPECT_EQ(dynamic_cast<TFieldMask&>(*TObjectFactory::CreateObject(kClassFieldMask)).GetValue(), 0u);
    // Among types 0 to 300, only type 6 and kEntityTypeNone build an entity.
    for (uint32_t type = 0; type <= 300; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<TEntity> entity = TEntityFactory::CreateEntityByType(type, kGuidA);
        EXPECT_EQ(entity != nullptr, type == 6 || type == kEntityTypeNone);
        if (entity) {
            EXPECT_EQ(entity->GetClassId(), kClassEntity);
            EXPECT_EQ(entity->GetEntityType(), type);
            EXPECT_EQ(entity->GetGuid(), kGuidA);
        }
    }
}

TEST(ObjectFactory, RegistrationRefusesBuiltInEntityAndOutOfRangeIds) {
    const TObjectFactory::Creator object = [] {
        return std::unique_ptr<TStreamable>(std::make_unique<TGuidList>());
    };
    EXPECT_FALSE(TObjectFactory::RegisterClass(kClassGuidList, object));
    EXPECT_FALSE(TObjectFactory::RegisterClass(kClassPriorityListEntity, object));
    // kClassIdLimit is one past the table, so it is refused, and the check below shows nothing was
    // built for it.
    EXPECT_FALSE(TObjectFactory::RegisterClass(kClassIdLimit, object));
    EXPECT_FALSE(TEntityFactory::RegisterClass(kClassEntity, &CreateEntityOf<TEntity>));
    EXPECT_FALSE(TEntityFactory::RegisterClass(10, &CreateEntityOf<TEntity>));
    EXPECT_FALSE(TEntityFactory::RegisterClass(kClassGuidList, &CreateEntityOf<TEntity>));
    EXPECT_EQ(TObjectFactory::CreateObject(kClassIdLimit), nullptr);
}

TEST(ObjectFactory, ReleaseAnswers) {
    std::unique_ptr<TStreamable> object;
    // Releasing an empty object pointer still answers true, unlike ReleaseEntity below.
    EXPECT_TRUE(TObjectFactory::ReleaseObject(object));
    object = TObjectFactory::CreateObject(kClassGuidList);
    EXPECT_TRUE(TObjectFactory::ReleaseObject(object));
    EXPECT_EQ(object, nullptr);
    std::unique_ptr<TEntity> entity;
    EXPECT_FALSE(TEntityFactory::ReleaseEntity(entity));
    entity = TEntityFactory::CreateEntity(kClassEntity, kGuidA);
    EXPECT_TRUE(TEntityFactory::ReleaseEntity(entity));
    EXPECT_EQ(entity, nullptr);
}

TEST(ObjectFactory, WrongStampConsumesFourBytesAndUnknownClassLeavesTheBody) {
    auto wrong = StreamOf(Hex("4F 01 02 01 03 41 00 00 00 06 00 00 00 00"));
    EXPECT_EQ(TObjectFactory::ReadObject(*wrong), nullptr);
    // Only the fourth stamp byte differs, and the reader stops right after the 4 stamp bytes.
    EXPECT_EQ(wrong->GetReadPosition(), TMemoryStream::kHeaderSize + 4);

    auto unknown = StreamOf(Hex("4F 01 02 00 03 25 00 00 00 06 00 00 00 00"));
    EXPECT_EQ(TObjectFactory::ReadObject(*unknown), nullptr);
    // 4 stamp bytes plus a 1-byte tag and 4 value bytes make 9; the 5-byte body stays unread.
    EXPECT_EQ(unknown->GetReadPosition(), TMemoryStream::kHeaderSize + 9);

    auto shortStamp = StreamOf(Hex("4F 01"));
    // 2 bytes cannot hold the 4-byte stamp.
    EXPECT_EQ(TEntityFactory::ReadEntity(*shortStamp), nullptr);
}

TEST(EntityFactory, MarshalledEntityReadsBackWhole) {
    const TEntity e = FullEntity();
    TMemoryStream bytes(512);
    TEntityFactory::WriteEntity(e, bytes, 1);
    std::unique_ptr<TEntity> read = TEntityFactory::ReadEntity(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->HeaderEquals(e));
    EXPECT_EQ(read->GetFieldMask().GetValue(), e.GetFieldMask().GetValue());
    // The cursor at the recorded size shows that the read consumed exactly what the write
    // produced.
    EXPECT_EQ(bytes.GetReadPosition(), bytes.GetSize());
}

TEST(EntityFactory, CloneIsAnIndependentCopyOfTheSameClass) {
    const TEntity e = FullEntity();
    std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(e);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetClassId(), kClassEntity);
    EXPECT_TRUE(clone->HeaderEquals(e));
    clone->SetName(u"other");
    // The original keeps its name after the clone changes, so no state is shared.
    EXPECT_TRUE(e.GetName().Equals(u"name"));
}

// Every cut of a marshalled entity, and a wrong tag in its body, fails cleanly: the entity reader gives
// null, the object reader null or the stream's exception; the sanitizers see no leak and no stray read.
TEST(EntityFactory, TruncatedAndMalformedStreamsFailCleanly) {
    const Bytes whole = Marshalled(FullEntity(), 1);
    // Covers every strict prefix, from the empty stream up to one byte short of the whole.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        auto bytes = StreamOf(part);
        EXPECT_EQ(TEntityFactory::ReadEntity(*bytes), nullptr);
        auto again = StreamOf(part);
        try {
            // Either outcome is accepted here; the loop only needs each read to end without a
            // crash or leak.
            EXPECT_EQ(TObjectFactory::ReadObject(*again), nullptr);
        } catch (const TVexaException&) {
        }
    }
    // Starting at 9 skips the stamp and the class-id element, so only the entity body is damaged.
    for (size_t at = 9; at < whole.size(); ++at) {
        Bytes bad = whole;
        bad[at] ^= 0x80;  // a tag byte becomes unknown, or a value changes
        auto bytes = StreamOf(bad);
        std::unique_ptr<TEntity> read = TEntityFactory::ReadEntity(*bytes);  // null or some entity
        (void)read;
    }
    Bytes wrongTag = whole;
    // Byte 9 is the first byte of the body.
    wrongTag[9] = 0x06;  // the with-timestamps flag comes as another kind
    auto bytes = StreamOf(wrongTag);
    EXPECT_EQ(TEntityFactory::ReadEntity(*bytes), nullptr);
    auto again = StreamOf(wrongTag);
    // The same bytes give null from the entity reader but an exception from the object reader, so
    // the entity reader turns the stream's exception into null.
    EXPECT_THROW(TObjectFactory::ReadObject(*again), TVexaException);
}
