// Large XML stores as the store writes them: saved one unit at a time in time linear in their size, and
// loaded again within the bounds of a load.
#include <chrono>
#include <filesystem>
#include <memory>

#include "core/entity.h"
#include "core/guid_list.h"
#include "entities/devices/device_entity.h"
#include "entities/entity_classes.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/store_unit.h"
#include "persistence/xml/xml_config_test_support.h"
#include "persistence/xml/xml_device_sample.h"
#include "platform/base/code_page.h"
#include "platform/com/guid.h"
#include "platform/xml/msxml.h"
#include "platform/xml/xml_test_seams.h"

namespace {

class XmlConfigScaleTest : public XmlConfigFixture {
protected:
    void SetUp() override {
        XmlConfigFixture::SetUp();
        ASSERT_TRUE(memory.Create());
    }
    void TearDown() override {
        memory.Release();
        XmlConfigFixture::TearDown();
    }
    // A provider over `memory`, a new document kept in memory until a test writes it to the file.
    std::unique_ptr<TConfigDatabase> InMemory() {
        const TXmlConfigLocation inMemory(&memory, u"Configuration", u"");
        return CreateConfigDatabase(&inMemory);
    }
    // A serializer over InMemory().
    void SerializeInMemory(TEntityConfigSerializer& serializer) {
        RegisterEntityClasses();
        serializer.SetDatabase(InMemory());
    }

    TXmlDocument memory;
};

std::string Text(const TStringEx& s) {
    return text::Utf16ToUtf8(s);
}

// Entities saved one by one, each in a unit of its own, into a document that holds more and more of them:
// each unit costs what it changes. The file the store writes loads again, its entities' and folders' GUID
// names among many others.
TEST_F(XmlConfigScaleTest, AStoreOfManyEntitiesSavesInLinearTimeAndLoadsAgain) {
    constexpr uint32_t kEntities = 17000;  // two GUID names each
    std::unique_ptr<TConfigDatabase> db = InMemory();
    const auto guid = [](uint32_t i) { return GUID{i, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 9}}; };
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 1; i <= kEntities; ++i) {
        TStoreUnit store(db.get(), TGuid(guid(i)));
        ASSERT_TRUE(store);
        WCHAR link[39] = {};
        StringFromGUID2(guid(i + kEntities), link, 39);
        ASSERT_TRUE(store->SetDword(nullptr, u"V", i) && store->SetDword(link, u"Channel", i));
        ASSERT_TRUE(store.Finish(true));
    }
    // Generous: a unit that copied the document for its undo took minutes here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    ASSERT_TRUE(memory.Save(File().c_str()));

    TXmlDocument loaded;
    ASSERT_TRUE(OpenXmlConfigDocument(loaded, File().c_str()));
    const TXmlConfigLocation location(&loaded, u"Configuration", File().c_str());
    std::unique_ptr<TConfigDatabase> again = CreateConfigDatabase(&location);
    TGuidList guids;
    ASSERT_EQ(again->EnumEntities(guids), 1u);
    EXPECT_EQ(guids.GetCount(), kEntities);
    EXPECT_EQ(Read(*again, guid(kEntities)), kEntities);
}

// An entity's first save reads its stored header before anything of it is there: looking for what is not
// stored must not visit the entities that are. Saving 100 more costs the same in a store of 100 as in one
// of 1,000 (counted in the children that the DOM's selections visit, all of them).
TEST_F(XmlConfigScaleTest, SavingNewEntitiesVisitsNoneOfThoseStored) {
    TEntityConfigSerializer serializer;
    SerializeInMemory(serializer);
    uint32_t saved = 0;
    const auto save = [&](uint32_t count) {
        const size_t before = xml::testing::NodesVisitedBySelections();
        for (uint32_t end = saved + count; saved < end;) {
            TEntity entity(GUID{++saved, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 7}}, 6);
            entity.SetName(u"Camera");
            EXPECT_TRUE(serializer.Save(entity));
        }
        return xml::testing::NodesVisitedBySelections() - before;
    };
    (void)save(100);  // the store of 100
    const size_t amongHundred = save(100);
    (void)save(800);  // the store of 1,000
    const size_t amongThousand = save(100);
    EXPECT_LE(amongThousand, amongHundred + amongHundred / 10) << amongHundred;
}

// Different names have no bound of their own, so the names the store makes, such as a folder per event of a
// device, never refuse a save: a store of 70,000 different events saves and loads again. A save refused at
// another bound says which, in a unit of the serializer's as in the document's own save.
TEST_F(XmlConfigScaleTest, TheStoresOwnNamesMeetNoBoundOfTheirOwn) {
    TEntityConfigSerializer serializer;
    SerializeInMemory(serializer);
    constexpr uint32_t kEvents = 40;
    constexpr uint32_t kDevices = 70000 / kEvents;
    const auto guid = [](uint32_t i) { return GUID{i, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 8}}; };
    const auto device = [&](uint32_t d) {
        TDeviceEntity entity(guid(d));
        TEvent2ActionList events;
        for (uint32_t e = 0; e < kEvents; ++e) events.SetEventActions(0x40000000 + d * kEvents + e, TActionList());
        entity.SetEvent2Action(events);
        return entity;
    };
    for (uint32_t d = 1; d <= kDevices; ++d) ASSERT_TRUE(serializer.Save(device(d))) << d;
    ASSERT_TRUE(memory.Save(File().c_str())) << Text(memory.GetLastError());
    EXPECT_EQ(Text(memory.GetLastError()), "No error");

    TXmlDocument loaded;
    ASSERT_TRUE(OpenXmlConfigDocument(loaded, File().c_str())) << Text(loaded.GetLastError());
    const TXmlConfigLocation location(&loaded, u"Configuration", File().c_str());
    TEntityConfigSerializer again;
    again.SetDatabase(CreateConfigDatabase(&location));
    {
        TStoreUnit last(again.GetDatabase(), TGuid(guid(kDevices)));
        WCHAR** names = nullptr;
        uint32_t count = 0;
        ASSERT_TRUE(last && last->EnumSubFolders(u"Event2Action", names, &count));
        FreeNameArray(names, count);
        EXPECT_EQ(count, kEvents);
    }

    const auto before = std::filesystem::file_size(File());
    const xml::testing::LimitTree limit(1000, xml::kMaxAttributes, xml::kMaxTreeBytes);
    EXPECT_FALSE(again.Save(device(kDevices + 1)));
    EXPECT_EQ(Text(loaded.GetLastError()), "The document holds more than 1000 elements.");
    EXPECT_EQ(std::filesystem::file_size(File()), before);
    EXPECT_FALSE(loaded.Save(File().c_str()));
    EXPECT_EQ(Text(loaded.GetLastError()), "The document holds more than 1000 elements.");
}

// The store's own file of many devices loads, is saved and loads again within the bounds of a load: here at a
// sixteenth of their size, with a sixteenth of the 20,000 devices a store is meant to hold.
TEST_F(XmlConfigScaleTest, AStoreOfDevicesLoadsWithinTheBounds) {
    const xml::testing::LimitTree limit(xml::kMaxElements / 16, xml::kMaxAttributes / 16, xml::kMaxTreeBytes / 16);
    std::unique_ptr<TConfigDatabase> db = InMemory();
    for (uint32_t i = 1; i <= 20000 / 16; ++i) ASSERT_TRUE(SaveSampleDevice(*db, i));
    ASSERT_TRUE(memory.Save(File().c_str()));
    for (int round = 0; round < 2; ++round) {
        TXmlDocument loaded;
        ASSERT_TRUE(OpenXmlConfigDocument(loaded, File().c_str()));
        ASSERT_TRUE(loaded.Save(File().c_str()));
    }
}

}  // namespace
