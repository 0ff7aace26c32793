// The XML provider: the factory and the clone, the entities it lists, units of work on the document and
// its file, and the files it refuses to start from.
#include "persistence/xml/xml_config_database.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/entity.h"
#include "persistence/store/store_unit.h"
#include "persistence/xml/xml_config_test_support.h"
#include "platform/kernel/clock.h"
#include "platform/xml/xml_test_seams.h"

namespace {

// These appear in documents loaded below as the element names
// "_00000001-0000-4000-8000-000000000001" and "_00000002-0000-4000-8000-000000000002".
constexpr GUID kFirst = {0x00000001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kSecond = {0x00000002, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};

// An empty string gives an empty u16string without going through the conversion.
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

class XmlConfigDatabaseTest : public XmlConfigFixture {
protected:
    // One kept unit that sets "V" of the entity.
    void Write(TConfigDatabase& db, const GUID& guid, uint32_t value) {
        // Finish(true) ends the unit as kept. An ASSERT that fails here returns from this helper
        // only, as gtest's fatal assertions do.
        TStoreUnit store(&db, TGuid(guid));
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->SetDword(nullptr, u"V", value));
        ASSERT_TRUE(store.Finish(true));
    }
};

TEST_F(XmlConfigDatabaseTest, TheFactoryAndTheCloneBuildTheXmlKind) {
    EXPECT_EQ(database->IsXml(), 1u);
    EXPECT_EQ(database->IsRegistry() + database->IsSql(), 0u);
    // The fixture's provider has already run Init, which made the root element because the
    // document had none.
    EXPECT_EQ(Xml(), u"<Configuration/>\n") << "Init makes the root element of an empty document";
    // Without a document Init answers 0, so the factory gives no provider.
    const TXmlConfigLocation noDocument(nullptr, u"Configuration", u"");
    EXPECT_EQ(CreateConfigDatabase(&noDocument), nullptr);
    TXmlDocument empty;
    ASSERT_TRUE(empty.Create());
    // A root name with spaces cannot be created as an element, so Init fails on this empty
    // document.
    const TXmlConfigLocation badRoot(&empty, u"not a name", u"");
    EXPECT_EQ(CreateConfigDatabase(&badRoot), nullptr);
    EXPECT_EQ(database->OpenEntityStore(TGuid()), nullptr) << "the null GUID is the global store's";

    // A document that has its root already keeps it, whatever its name.
    ASSERT_TRUE(empty.LoadXml(u"<Other/>"));
    // This document already has a root named Other, which is bound as it is rather than replaced
    // by Configuration.
    const TXmlConfigLocation other(&empty, u"Configuration", u"");
    std::unique_ptr<TConfigDatabase> onOther = CreateConfigDatabase(&other);
    ASSERT_NE(onOther, nullptr);
    Write(*onOther, kFirst, 1);
    TStringEx xml;
    ASSERT_TRUE(empty.GetXml(xml));
    // rfind with position 0 tests for a prefix: the written document still starts with the Other
    // root.
    EXPECT_EQ(Text(xml).rfind(u"<Other>", 0), 0u);

    // The clone must carry the same document, root name and file as the provider it was made from.
    std::unique_ptr<TConfigDatabase> clone = CloneConfigDatabase(database.get());
    ASSERT_NE(clone, nullptr);
    auto* xmlClone = dynamic_cast<TXmlConfigDatabase*>(clone.get());
    ASSERT_NE(xmlClone, nullptr);
    EXPECT_EQ(xmlClone->GetDocument(), &document);
    EXPECT_EQ(Text(xmlClone->GetRootName()), u"Configuration");
    EXPECT_EQ(Text(xmlClone->GetFile()), File());
    // The original provider is dropped first, so the write below depends on the clone alone.
    database.reset();
    Write(*clone, kFirst, 5);
    // A written DWORD appears in the file as an element holding its decimal text, with ElementType
    // 1 and ValueType 0.
    EXPECT_NE(FileBytes().find("<V ElementType=\"1\" ValueType=\"0\">5</V>"), std::string::npos)
        << "the clone writes the same file";
}

TEST_F(XmlConfigDatabaseTest, EnumEntitiesListsTheEntityElementsInDocumentOrder) {
    TGuidList guids;
    // The list is filled beforehand so the check shows that EnumEntities clears it.
    guids.Add(kFirst);
    EXPECT_EQ(database->EnumEntities(guids), 1u) << "a document without entities lists none, and succeeds";
    EXPECT_EQ(guids.GetCount(), 0u);

    // Each element after the first fails one condition for an entity: a value, a plain folder, a
    // GUID name with the folder ValueType, the null GUID, a name that is no GUID, and no
    // attributes. Only kSecond and kFirst qualify.
    ASSERT_TRUE(document.LoadXml(
        u"<Configuration>"
        u"<_00000002-0000-4000-8000-000000000002 ElementType='0' ValueType='3'/>"
        u"<Port ElementType='1' ValueType='0'>7999</Port>"                         // a global value
        u"<Settings ElementType='0' ValueType='1'/>"                               // a global folder
        u"<_00000003-0000-4000-8000-000000000003 ElementType='0' ValueType='1'/>"  // named so, but a folder
        u"<_00000000-0000-0000-0000-000000000000 ElementType='0' ValueType='3'/>"  // the null GUID
        u"<_nonsense ElementType='0' ValueType='3'/>"
        u"<_00000004-0000-4000-8000-000000000004/>"  // no attributes
        u"<_00000001-0000-4000-8000-000000000001 ElementType='0' ValueType='3'/>"
        u"</Configuration>"));
    // A new provider binds the root of the document that was just loaded.
    database = Provider();
    ASSERT_EQ(database->EnumEntities(guids), 1u);
    ASSERT_EQ(guids.GetCount(), 2u);
    // Document order, not GUID order: kSecond's element comes first.
    EXPECT_EQ(TGuid(guids[0]), TGuid(kSecond));
    EXPECT_EQ(TGuid(guids[1]), TGuid(kFirst));
}

TEST_F(XmlConfigDatabaseTest, AFailedUnitRestoresTheDocumentAndTheFile) {
    Write(*database, kFirst, 1);
    // A snapshot of the file and the document after one kept unit; every failed unit below must
    // bring both back to it.
    const std::string file = FileBytes();
    const std::u16string before = Xml();

    TConfigStore* store = database->OpenEntityStore(TGuid(kFirst));
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->SetDword(nullptr, u"V", 2));
    ASSERT_TRUE(store->SetDword(u"New", u"W", 3));
    // An overwritten value, a new folder with a value and a GUID-named folder, all taken back by
    // the failed release.
    ASSERT_TRUE(store->CreateFolder(nullptr, TGuid(kSecond)));
    database->ReleaseStoreFailed(store);
    EXPECT_EQ(Xml(), before);
    EXPECT_EQ(FileBytes(), file);

    // Stores opened on the thread that holds a unit join it; a failure inside dooms the whole unit.
    std::unique_ptr<TConfigDatabase> clone = CloneConfigDatabase(database.get());
    // The outer unit is held on this thread; the clone shares its work object, so the next open
    // joins it instead of waiting.
    TConfigStore* outer = database->OpenEntityStore(TGuid(kFirst));
    ASSERT_NE(outer, nullptr);
    ASSERT_TRUE(outer->SetDword(nullptr, u"V", 4));
    TConfigStore* inner = clone->OpenEntityStore(TGuid(kSecond));
    ASSERT_NE(inner, nullptr) << "joins instead of waiting for itself";
    ASSERT_TRUE(inner->SetDword(nullptr, u"V", 5));
    // A failed inner release dooms the shared unit, so the outer release that claims success
    // answers 0 and nothing is kept.
    clone->ReleaseStoreFailed(inner);
    EXPECT_EQ(database->ReleaseStoreOk(outer), 0u);
    EXPECT_EQ(Xml(), before);
    EXPECT_EQ(FileBytes(), file);

    // An inner unit that succeeds is kept with the outer one.
    outer = database->OpenEntityStore(TGuid(kFirst));
    inner = clone->OpenEntityStore(TGuid(kSecond));
    ASSERT_TRUE(inner->SetDword(nullptr, u"V", 6));
    EXPECT_EQ(clone->ReleaseStoreOk(inner), 1u);
    EXPECT_EQ(FileBytes(), file) << "written when the outermost unit ends";
    EXPECT_EQ(database->ReleaseStoreOk(outer), 1u);
    EXPECT_EQ(Read(*database, kSecond), 6u);
    EXPECT_NE(FileBytes(), file);
}

// A failed unit takes back each of its changes, latest first, whatever it did to the document's elements.
TEST_F(XmlConfigDatabaseTest, AFailedUnitTakesBackEveryKindOfChange) {
    using Changes = bool (*)(TConfigStore&);
    // Each case changes the same loaded document through one store and then fails its release.
    // Changes is a plain function pointer, so each case is a lambda without captures.
    struct Case {
        const char* what;
        bool global;
        Changes changes;
    } cases[] = {
        {"values changed, one of them written by hand without a ValueType", false,
         [](TConfigStore& s) { return s.SetDword(nullptr, u"V", 9) && s.SetString(nullptr, u"Bare", u"x"); }},
        {"folders and values made, twice over", false,
         [](TConfigStore& s) {
             // Writing W twice must be taken back latest first: 2 back to 1, then 1 back to
             // absent, then the folders that were made, or a stale value would remain.
             return s.SetDword(u"New\\Deeper", u"W", 1) && s.SetDword(u"New\\Deeper", u"W", 2) &&
                    s.CreateFolder(nullptr, TGuid(kSecond));
         }},
        {"a folder deleted and made again", false,
         [](TConfigStore& s) { return s.DeleteFolder(u"F") && s.SetDword(u"F", u"X", 1) && s.DeleteFolder(u"G"); }},
        {"the entity deleted and written again", false,
         [](TConfigStore& s) { return s.DeleteEntity() && s.SetDword(nullptr, u"V", 3) && s.DeleteEntity(); }},
        {"a failed write among them", false,
         [](TConfigStore& s) { return !s.SetString(u"H", u"W", u"\x01") && s.SetDword(u"F", u"Y", 1); }},
        {"the global store emptied and written", true,
         [](TConfigStore& s) { return s.DeleteEntity() && s.SetDword(nullptr, u"Port", 1); }},
    };
    // Bare has no ValueType and holds a comment, and G is an empty folder; the undo must bring
    // back this exact markup for the text comparison to match.
    ASSERT_TRUE(document.LoadXml(
        u"<Configuration><Port ElementType='1' ValueType='0'>7999</Port>"
        u"<_00000001-0000-4000-8000-000000000001 ElementType='0' ValueType='3'>"
        u"<V ElementType='1' ValueType='0'>1</V><Bare ElementType='1'>text<!--kept--></Bare>"
        u"<F ElementType='0' ValueType='1'><X ElementType='1' ValueType='0'>5</X></F>"
        u"<G ElementType='0' ValueType='1'/></_00000001-0000-4000-8000-000000000001>"
        u"<_00000002-0000-4000-8000-000000000002 ElementType='0' ValueType='3'/></Configuration>"));
    // Saving first makes the file match the document, so that both comparisons start equal.
    ASSERT_TRUE(document.Save(File().c_str()));
    database = Provider();
    const std::u16string before = Xml();
    const std::string file = FileBytes();
    // Every case compares with the same snapshot, so each failed unit must leave nothing behind
    // for the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TConfigStore* store = c.global ? database->OpenGlobalStore() : database->OpenEntityStore(TGuid(kFirst));
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(c.changes(*store));
        database->ReleaseStoreFailed(store);
        EXPECT_EQ(Xml(), before);
        EXPECT_EQ(FileBytes(), file);
    }
}

// Entities are looked up by name across units: what a failed unit made or took away, and a document loaded
// anew, are seen as they are now.
TEST_F(XmlConfigDatabaseTest, EntitiesAreFoundAsTheDocumentHoldsThem) {
    // -1 when the store does not open or V is absent, so a missing entity can be told apart from a
    // stored 0.
    const auto value = [&](const GUID& guid) {
        TStoreUnit store(database.get(), TGuid(guid));
        uint32_t v = 0;
        return store && store->GetDword(nullptr, u"V", &v) ? static_cast<int64_t>(v) : -1;
    };
    const auto fail = [&](TConfigStore* store, bool (*changes)(TConfigStore&)) {
        ASSERT_NE(store, nullptr);
        EXPECT_TRUE(changes(*store));
        database->ReleaseStoreFailed(store);
    };
    Write(*database, kFirst, 1);
    // The entity is deleted and a new V of 2 is written in its place; failing must restore the
    // original element with V of 1.
    fail(database->OpenEntityStore(TGuid(kFirst)),
         [](TConfigStore& s) { return s.DeleteEntity() && s.SetDword(nullptr, u"V", 2); });
    EXPECT_EQ(value(kFirst), 1) << "the entity put back, not the one made in its place";
    // The entity did not exist before this unit, so failing it must remove the element it made.
    fail(database->OpenEntityStore(TGuid(kSecond)), [](TConfigStore& s) { return s.SetDword(nullptr, u"V", 3) != 0; });
    EXPECT_EQ(value(kSecond), -1) << "what a failed unit made is gone";
    // DeleteEntity on the global store empties the root; failing it must bring kFirst back.
    fail(database->OpenGlobalStore(), [](TConfigStore& s) { return s.DeleteEntity() != 0; });
    EXPECT_EQ(value(kFirst), 1);
    Write(*database, kSecond, 4);
    {
        TStoreUnit store(database.get(), TGuid(kFirst));
        // Deleted in a kept unit, so the later lookup must not find the old element.
        ASSERT_TRUE(store->DeleteEntity());
        ASSERT_TRUE(store.Finish(true));
    }
    EXPECT_EQ(value(kFirst), -1);
    EXPECT_EQ(value(kSecond), 4);
    Write(*database, kFirst, 5);
    const std::u16string xml = Xml();
    const size_t element = xml.find(u"<_00000001-");
    EXPECT_NE(element, std::u16string::npos);
    // Searching again past the first match checks that writing kFirst again made a single element,
    // not a second one beside a leftover.
    EXPECT_EQ(xml.find(u"<_00000001-", element + 1), std::u16string::npos) << "one element for it";

    // Loading replaces the whole document; the provider made after it must see only kSecond with V
    // of 6.
    ASSERT_TRUE(document.LoadXml(
        u"<Configuration><_00000002-0000-4000-8000-000000000002 ElementType='0' ValueType='3'>"
        u"<V ElementType='1' ValueType='0'>6</V></_00000002-0000-4000-8000-000000000002></Configuration>"));
    database = Provider();
    EXPECT_EQ(value(kFirst), -1) << "the entities of the document as loaded";
    EXPECT_EQ(value(kSecond), 6);
}

TEST_F(XmlConfigDatabaseTest, AKeptUnitWhoseFileCannotBeWrittenIsUndone) {
    Write(*database, kFirst, 1);
    const std::string file = FileBytes();
    const std::u16string before = Xml();
    // The save fails with ENOSPC, first while writing and then while renaming, and each time the
    // kept unit must be undone in memory.
    for (auto step : {xml::testing::SaveStep::kWrite, xml::testing::SaveStep::kRename}) {
        xml::testing::FailSaves fail(step, ENOSPC);
        TStoreUnit store(database.get(), TGuid(kFirst));
        ASSERT_TRUE(store->SetDword(nullptr, u"V", 2));
        EXPECT_FALSE(store.Finish(true)) << "ReleaseStoreOk answers 0";
        // The in-memory document is put back to match the file that is still on disk.
        EXPECT_EQ(Xml(), before) << "the document matches the file again";
        EXPECT_EQ(FileBytes(), file);
    }
    // After both failures the provider still reads the old value and writes again normally.
    EXPECT_EQ(Read(*database, kFirst), 1u);
    Write(*database, kFirst, 3);
    EXPECT_EQ(Read(*database, kFirst), 3u);
}

TEST_F(XmlConfigDatabaseTest, OnlyUnitsThatChangedSomethingWriteAFile) {
    {
        // A unit that only reads changes nothing, so keeping it succeeds without creating the
        // file.
        TStoreUnit store(database.get(), TGuid(kFirst));
        uint32_t n = 0;
        EXPECT_FALSE(store->GetDword(nullptr, u"V", &n));
        EXPECT_TRUE(store.Finish(true));
    }
    EXPECT_FALSE(folder.Exists("config.xml"));
    TXmlDocument memory;
    ASSERT_TRUE(memory.Create());
    // An empty file name means the provider never writes a file; the document's owner does.
    const TXmlConfigLocation inMemory(&memory, u"Configuration", u"");
    std::unique_ptr<TConfigDatabase> db = CreateConfigDatabase(&inMemory);
    Write(*db, kFirst, 1);
    EXPECT_EQ(Read(*db, kFirst), 1u) << "kept in the document, which its owner writes";
    EXPECT_FALSE(folder.Exists("config.xml"));
}

TEST_F(XmlConfigDatabaseTest, AnotherThreadWaitsForTheUnitToEnd) {
    Write(*database, kFirst, 1);
    // The main thread holds an open unit with V changed to 2 and not yet kept.
    TStoreUnit held(database.get(), TGuid(kFirst));
    ASSERT_TRUE(held->SetDword(nullptr, u"V", 2));
    std::atomic<bool> opened{false};
    uint32_t seen = 0;
    std::thread other([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::unique_ptr<TConfigDatabase> clone = CloneConfigDatabase(database.get());
        {
            // This open blocks until the held unit ends, because it runs on another thread.
            TStoreUnit store(clone.get(), TGuid(kFirst));
            opened = true;
            if (store) store->GetDword(nullptr, u"V", &seen);
        }
        CoUninitialize();
    });
    // 200 ms gives the other thread time to reach the open; opened still being false shows that it
    // waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(opened) << "the other thread waits";
    EXPECT_TRUE(held.Finish(true));
    other.join();
    EXPECT_TRUE(opened);
    // Seeing 2 shows the other thread opened only after the unit had been kept in full.
    EXPECT_EQ(seen, 2u) << "and sees the whole unit";
}

TEST_F(XmlConfigDatabaseTest, AWaitForAnotherThreadsUnitIsBounded) {
    // The wait's limit is measured on this fake tick count, which starts at 1000 and moves only
    // when advanced.
    test_clock::FakeTickCount clock(1000);
    TStoreUnit held(database.get(), TGuid(kFirst));
    ASSERT_TRUE(held);
    std::atomic<int> result{-1};
    std::thread other([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        TGuidList guids;
        // EnumEntities takes a Look, which waits for the held unit the way an open does.
        result = static_cast<int>(database->EnumEntities(guids));
        CoUninitialize();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // After 150 ms of real time the fake clock has not moved, so the wait is still going.
    EXPECT_EQ(result, -1);
    // Advancing by exactly kXmlWorkWaitMs reaches the limit, so the wait gives up and EnumEntities
    // answers 0.
    clock.Advance(kXmlWorkWaitMs);
    other.join();
    EXPECT_EQ(result, 0) << "gives up once the wait has passed";
    EXPECT_TRUE(held.Finish(true));
}

// Nests depth elements inside the root; for example, depth 2 gives
// "<Configuration><d><d></d></d></Configuration>".
std::string Nested(size_t depth) {
    std::string open, close;
    for (size_t i = 0; i < depth; ++i) {
        open += "<d>";
        close += "</d>";
    }
    return "<Configuration>" + open + close + "</Configuration>";
}

TEST_F(XmlConfigDatabaseTest, HostileFilesAreRefusedWithAParsingErrorReport) {
    // Each entity refers to the one before it ten times, so a (10 characters) becomes b (100) and
    // then c (1000). The loader must refuse to expand it.
    const std::string laughs =
        "<!DOCTYPE c [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><Configuration>&c;</Configuration>";
    struct Case {
        const char* what;
        std::string bytes;
        // Cases use the default size limit; the over-size case lowers it to 4096 so that 5000
        // spaces plus the tags exceed it.
        size_t limit = xml::kMaxDocumentBytes;
    } cases[] = {
        {"entity expansion", laughs},
        {"external entity naming a local file",
         "<!DOCTYPE c [<!ENTITY s SYSTEM \"file:///etc/passwd\">]><Configuration>&s;</Configuration>"},
        {"a URL", "<!DOCTYPE c SYSTEM \"http://127.0.0.1:9/c.dtd\"><Configuration/>"},
        {"over-size", "<Configuration>" + std::string(5000, ' ') + "</Configuration>", 4096},
        {"deep nesting", Nested(1000)},
        {"broken UTF-8", "<Configuration>\xFF\xFE</Configuration>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xml::testing::LimitDocumentBytes limit(c.limit);
        {
            // Written in binary so the file holds exactly these bytes, including the broken UTF-8
            // case.
            std::ofstream out(folder.Path() / "config.xml", std::ios::binary);
            out << c.bytes;
        }
        TXmlDocument loaded;
        EXPECT_FALSE(OpenXmlConfigDocument(loaded, File().c_str()));
        // The error text must start with "Parsing Error\n"; on failure the message shows its
        // length.
        EXPECT_EQ(Text(loaded.GetLastError()).rfind(u"Parsing Error\n", 0), 0u)
            << Text(loaded.GetLastError()).size();
        // A refused file is left as it was on disk.
        EXPECT_EQ(folder.Read("config.xml"), c.bytes) << "left for its owner to mend";
    }
    std::filesystem::remove(folder.Path() / "config.xml");
    TXmlDocument fresh;
    // With no file, opening succeeds on an empty document that has no root element yet.
    ASSERT_TRUE(OpenXmlConfigDocument(fresh, File().c_str())) << "a missing file starts empty";
    TXmlElement root;
    EXPECT_FALSE(fresh.GetDocumentElement(root));
}

}  // namespace
