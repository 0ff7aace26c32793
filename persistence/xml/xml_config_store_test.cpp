// The XML store: its file format (golden), the names it encodes, and what it does beyond the contract.
#include "persistence/xml/xml_config_store.h"

#include <string>
#include <vector>

#include "core/entity.h"
#include "entities/control/custom_entry_list.h"
#include "persistence/store/config_store_timestamp.h"
#include "persistence/store/custom_list_items.h"
#include "persistence/store/store_unit.h"
#include "persistence/xml/xml_config_test_support.h"

namespace {

// The entity under test; the golden file shows its element as
// "_6B1E0C3A-42D1-4F0B-9A11-203344556677", which is the GUID without braces after an underscore.
constexpr GUID kEntity = {0x6B1E0C3A, 0x42D1, 0x4F0B, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x77}};
// A second GUID. TheFileFormat uses it as a member folder, addressed in paths by its braced form.
// ReadsAndEnumerationsChangeNothing uses it as the one entity that exists.
constexpr GUID kMember = {0x00000001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

// A zero length gives an empty string without converting s, so reads that return nothing still
// compare equal to u"".
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

// Builds a TDateTime from a raw tick count, so header timestamps written and read back compare
// exactly.
TDateTime Ticks(int64_t ticks) {
    TDateTime t;
    t.ticks = ticks;
    return t;
}

// Copies the names only when the enumeration succeeded, but frees the array in every case. Callers
// start with names null and count 0, so a call that fails before filling them frees nothing.
std::vector<std::u16string> Names(uint32_t ok, WCHAR** names, uint32_t count) {
    std::vector<std::u16string> out;
    if (ok)
        for (uint32_t i = 0; i < count; ++i) out.push_back(names[i]);
    FreeNameArray(names, count);
    return out;
}

// A failed enumeration and a folder without subfolders both give an empty vector.
std::vector<std::u16string> SubFolders(TConfigStore& store, const WCHAR* folder) {
    WCHAR** names = nullptr;
    uint32_t count = 0;
    const uint32_t ok = store.EnumSubFolders(folder, names, &count);
    return Names(ok, names, count);
}

std::vector<std::u16string> Values(TConfigStore& store, const WCHAR* folder) {
    WCHAR** names = nullptr;
    uint32_t count = 0;
    const uint32_t ok = store.EnumValues(folder, names, &count);
    return Names(ok, names, count);
}

class XmlConfigStoreTest : public XmlConfigFixture {};

// Golden test: writes one entity, checks the exact file bytes, then reads everything back through
// a separate document.
TEST_F(XmlConfigStoreTest, TheFileFormat) {
    {
        // The unit of work is committed by Finish(true) before FileBytes reads the file.
        TStoreUnit store(database.get(), TGuid(kEntity));
        ASSERT_TRUE(store);
        // The type 19 becomes the Int value "Type" and is the first child of the entity element.
        TEntity header(kEntity, 19);
        header.SetName(u"Directories & <backups>");
        // The expected Bin text for this tick count is "020000000000D901": its eight bytes, lowest
        // first.
        header.SetNameTimestamp(Ticks(0x01D9000000000002));
        header.SetIsRunning(1);
        header.SetIsRunningTimestamp(Ticks(1));
        ASSERT_TRUE(store->SetEntityConfig(header));
        ASSERT_TRUE(store->SetDword(nullptr, u"Port", 7999));
        ASSERT_TRUE(store->SetDword(nullptr, u"Limit", 0xFFFFFFFF));
        // Makes "Members" with ValueType 1 and under it the GUID folder "_00000001-..." with
        // ValueType 3.
        ASSERT_TRUE(store->CreateFolder(u"Members", TGuid(kMember)));
        // The braced form in a path addresses the folder that CreateFolder by GUID made.
        ASSERT_TRUE(store->SetString(u"Members\\{00000001-0000-4000-8000-000000000001}", u"IP", u"10.0.0.1"));
        TCustomEventList events(0);
        events.Add(std::make_unique<TCustomEvent>(10, u"Door"));
        events.Add(std::make_unique<TCustomEvent>(11, u"Gate"));
        // Each event becomes a folder named "Id 0x" plus eight hex digits of its id, so 10 gives
        // "Id 0x0000000a". The space forces the encoded element name "Id_x0020_0x0000000a".
        ASSERT_TRUE(WriteCustomEventFolders(*store, u"CustomEventList", events));
        ASSERT_TRUE(store->WriteVersion(&kConfigSchemaVersion));
        ASSERT_TRUE(store.Finish(true));
    }
    // Children appear in write order. The Name text escapes &, < and >, and "Version" comes last
    // because it was written last.
    EXPECT_EQ(
        FileBytes(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Configuration>\n"
        "  <_6B1E0C3A-42D1-4F0B-9A11-203344556677 ElementType=\"0\" ValueType=\"3\">\n"
        "    <Type ElementType=\"1\" ValueType=\"0\">19</Type>\n"
        "    <IsRunning ElementType=\"1\" ValueType=\"0\">1</IsRunning>\n"
        "    <IsRunningTimestamp ElementType=\"1\" ValueType=\"2\">0100000000000000</IsRunningTimestamp>\n"
        "    <Name ElementType=\"1\" ValueType=\"1\">Directories &amp; &lt;backups&gt;</Name>\n"
        "    <NameTimestamp ElementType=\"1\" ValueType=\"2\">020000000000D901</NameTimestamp>\n"
        "    <Port ElementType=\"1\" ValueType=\"0\">7999</Port>\n"
        "    <Limit ElementType=\"1\" ValueType=\"0\">-1</Limit>\n"
        "    <Members ElementType=\"0\" ValueType=\"1\">\n"
        "      <_00000001-0000-4000-8000-000000000001 ElementType=\"0\" ValueType=\"3\">\n"
        "        <IP ElementType=\"1\" ValueType=\"1\">10.0.0.1</IP>\n"
        "      </_00000001-0000-4000-8000-000000000001>\n"
        "    </Members>\n"
        "    <CustomEventList ElementType=\"0\" ValueType=\"1\">\n"
        "      <Id_x0020_0x0000000a ElementType=\"0\" ValueType=\"1\">\n"
        "        <Id ElementType=\"1\" ValueType=\"0\">10</Id>\n"
        "        <Description ElementType=\"1\" ValueType=\"1\">Door</Description>\n"
        "      </Id_x0020_0x0000000a>\n"
        "      <Id_x0020_0x0000000b ElementType=\"0\" ValueType=\"1\">\n"
        "        <Id ElementType=\"1\" ValueType=\"0\">11</Id>\n"
        "        <Description ElementType=\"1\" ValueType=\"1\">Gate</Description>\n"
        "      </Id_x0020_0x0000000b>\n"
        "    </CustomEventList>\n"
        "    <Version ElementType=\"1\" ValueType=\"0\">131407</Version>\n"
        "  </_6B1E0C3A-42D1-4F0B-9A11-203344556677>\n"
        "</Configuration>\n");

    // The file read back by a document of its own.
    TXmlDocument loaded;
    // A second document proves the file alone carries every value; nothing is shared with the
    // writing document.
    ASSERT_TRUE(OpenXmlConfigDocument(loaded, File().c_str()));
    const TXmlConfigLocation location(&loaded, u"Configuration", u"");
    std::unique_ptr<TConfigDatabase> reader = CreateConfigDatabase(&location);
    ASSERT_NE(reader, nullptr);
    TStoreUnit store(reader.get(), TGuid(kEntity));
    uint32_t n = 0;
    // "-1" in the file reads as 0xFFFFFFFF.
    ASSERT_TRUE(store->GetDword(nullptr, u"Limit", &n));
    EXPECT_EQ(n, 0xFFFFFFFFu);
    ASSERT_TRUE(store->GetDword(nullptr, u"Port", &n));
    EXPECT_EQ(n, 7999u);
    // The GUID folder is listed in its braced form again.
    EXPECT_EQ(SubFolders(*store, u"Members"),
              std::vector<std::u16string>{u"{00000001-0000-4000-8000-000000000001}"});
    // Encoded folder names are listed decoded.
    EXPECT_EQ(SubFolders(*store, u"CustomEventList"),
              (std::vector<std::u16string>{u"Id 0x0000000a", u"Id 0x0000000b"}));
    TCustomEventList events(0);
    ReadCustomEventFolders(*store, u"CustomEventList", events);
    ASSERT_EQ(events.GetCount(), 2u);
    EXPECT_EQ(events.GetItems()[0]->Id, 10u);
    EXPECT_EQ(Text(events.GetItems()[1]->Description), u"Gate");
    TEntity header(GUID_NULL);
    // 1 because "Type" was found.
    ASSERT_EQ(store->GetEntityConfig(header), 1u);
    EXPECT_EQ(Text(header.GetName()), u"Directories & <backups>");
    EXPECT_EQ(header.GetNameTimestamp(), Ticks(0x01D9000000000002));
    // Only value elements of the entity are listed, in document order; the folders Members and
    // CustomEventList are not among them.
    const std::vector<std::u16string> rootValues = Values(*store, nullptr);
    EXPECT_EQ(rootValues, (std::vector<std::u16string>{u"Type", u"IsRunning", u"IsRunningTimestamp", u"Name",
                                                       u"NameTimestamp", u"Port", u"Limit", u"Version"}))
        << "the header and the version are values of the entity";
    uint32_t size = 0, type = 0;
    ASSERT_TRUE(store->GetValueSize(nullptr, u"Name", &size));
    // "Directories & <backups>" counts 11 + 1 + 1 + 1 + 9 = 23 characters, counted unescaped.
    EXPECT_EQ(size, 23u) << "a Str value's characters";
    ASSERT_TRUE(store->GetValueSize(nullptr, u"NameTimestamp", &size));
    // An eight-byte timestamp; an Int reports 4 whatever its digits.
    EXPECT_EQ(size, 8u);
    ASSERT_TRUE(store->GetValueSize(nullptr, u"Port", &size));
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(store->GetValueType(u"Members\\{00000001-0000-4000-8000-000000000001}", u"IP", &type));
    EXPECT_EQ(type, kConfigValueStr);
}

TEST_F(XmlConfigStoreTest, NamesThatAreNoXmlNamesAreEncodedAndPathsTakeBothSeparators) {
    TStoreUnit store(database.get(), TGuid(kEntity));
    ASSERT_TRUE(store);
    // Spaces, a leading digit, symbols, a colon, an escape-like name, a non-ASCII letter and a
    // double space. Each must come back exactly as given.
    const WCHAR* names[] = {u"Id 0x0000000a", u"10.0.0.1",  u"*",          u"a:b",
                            u"_x0041_",       u"Caf\u00e9", u"two  spaces"};
    for (const WCHAR* name : names) {
        // Each name serves as value name, text and folder name; the streamed size identifies a
        // failing case.
        ASSERT_TRUE(store->SetString(u"Folder", name, name)) << Text(name).size();
        // A folder of the same name as the value just written; the two coexist.
        ASSERT_TRUE(store->CreateFolder(u"Folder", name));
    }
    // Both listings keep creation order and give the names as passed.
    EXPECT_EQ(Values(*store, u"Folder"), std::vector<std::u16string>(std::begin(names), std::end(names)));
    EXPECT_EQ(SubFolders(*store, u"Folder"), std::vector<std::u16string>(std::begin(names), std::end(names)));
    for (const WCHAR* name : names) {
        TStringEx text;
        ASSERT_TRUE(store->GetString(u"Folder", name, text));
        EXPECT_EQ(Text(text), Text(name));
    }
    TStringEx text;
    // Lookup takes the name literally, so an encoded form does not reach the value it would
    // encode.
    EXPECT_FALSE(store->GetString(u"Folder", u"_x002A_", text)) << "the encoded form is not the name";
    EXPECT_FALSE(store->GetString(u"Folder", u"A", text)) << "a name never selects other children";

    ASSERT_TRUE(store->SetDword(u"A\\B", u"V", 1));
    uint32_t n = 0;
    // "/" and "\" separate components alike, so this reaches the folder written with "\".
    EXPECT_TRUE(store->GetDword(u"A/B", u"V", &n)) << "the same folder";
    EXPECT_EQ(SubFolders(*store, u"A"), std::vector<std::u16string>{u"B"});
    // An empty component, "..", and a leading separator each make the write fail.
    EXPECT_FALSE(store->SetDword(u"A//B", u"V", 1));
    EXPECT_FALSE(store->SetDword(u"A/../B", u"V", 1));
    EXPECT_FALSE(store->SetDword(u"/A", u"V", 1));
    // A braced GUID in any case names the one GUID folder.
    ASSERT_TRUE(store->SetDword(u"G\\{6b1e0c3a-42d1-4f0b-9a11-203344556677}", u"V", 3));
    EXPECT_TRUE(store->GetDword(u"G\\{6B1E0C3A-42D1-4F0B-9A11-203344556677}", u"V", &n));
    EXPECT_EQ(SubFolders(*store, u"G"),
              std::vector<std::u16string>{u"{6B1E0C3A-42D1-4F0B-9A11-203344556677}"});
}

TEST_F(XmlConfigStoreTest, ReadsAndEnumerationsChangeNothing) {
    {
        // Only kMember gets an element; kEntity stays absent for the loop below.
        TStoreUnit store(database.get(), TGuid(kMember));
        ASSERT_TRUE(store->SetDword(u"Present", u"V", 1));
        ASSERT_TRUE(store.Finish(true));
    }
    const std::string file = FileBytes();
    const std::u16string before = Xml();
    // Checks one entity that does not exist and one that exists but lacks the folders asked for.
    for (const GUID& guid : {kEntity, kMember}) {
        TStoreUnit store(database.get(), TGuid(guid));
        WCHAR** names = nullptr;
        uint32_t count = 0, n = 5;
        TStringEx text;
        EXPECT_EQ(store->EnumSubFolders(u"Missing", names, &count), 0u);
        EXPECT_EQ(store->EnumValues(u"Missing\\Deeper", names, &count), 0u);
        EXPECT_EQ(store->GetDword(u"Missing", u"V", &n), 0u);
        // Absent: only SetDword wrote to kMember, so there is no "Name".
        EXPECT_EQ(store->GetString(nullptr, u"Name", text), 0u);
        TEntity header(GUID_NULL);
        // 0, since no "Type" value exists.
        EXPECT_EQ(store->GetEntityConfig(header), 0u);
        uint32_t version = 0;
        EXPECT_EQ(store->ReadVersion(&version), 0u);
        // Deleting a folder that is not there counts as success.
        EXPECT_EQ(store->DeleteFolder(u"Missing"), 1u) << "gone already";
        // Committing a unit that only read still leaves the file byte for byte as before.
        EXPECT_TRUE(store.Finish(true));
    }
    EXPECT_EQ(Xml(), before) << "no phantom entity or folder";
    EXPECT_EQ(FileBytes(), file);
    TGuidList guids;
    // Only kMember's entity exists, so the failed reads on kEntity made none.
    ASSERT_EQ(database->EnumEntities(guids), 1u);
    EXPECT_EQ(guids.GetCount(), 1u);
}

TEST_F(XmlConfigStoreTest, AValueAndAFolderOfOneNameAreTwoThings) {
    TStoreUnit store(database.get(), TGuid(kEntity));
    ASSERT_TRUE(store->SetDword(nullptr, u"Event2Action", 7));
    // Creates the folders Event2Action and Item beside the Int value Event2Action; values and
    // folders are looked up among different children.
    ASSERT_TRUE(store->SetDword(u"Event2Action\\Item", u"Action", 3));
    uint32_t n = 0, type = 0;
    ASSERT_TRUE(store->GetDword(nullptr, u"Event2Action", &n));
    EXPECT_EQ(n, 7u);
    ASSERT_TRUE(store->GetValueType(nullptr, u"Event2Action", &type));
    EXPECT_EQ(type, kConfigValueInt) << "not the folder's ValueType";
    EXPECT_TRUE(store->GetDword(u"Event2Action\\Item", u"Action", &n));
    EXPECT_EQ(SubFolders(*store, nullptr), std::vector<std::u16string>{u"Event2Action"});
    EXPECT_EQ(Values(*store, nullptr), std::vector<std::u16string>{u"Event2Action"});
    // Removes only the container element; the value element of the same name remains.
    ASSERT_TRUE(store->DeleteFolder(u"Event2Action"));
    EXPECT_TRUE(store->GetDword(nullptr, u"Event2Action", &n)) << "the value stays";
    // Rewriting with a string changes the stored ValueType from Int to Str.
    ASSERT_TRUE(store->SetString(nullptr, u"Event2Action", u"now text"));
    ASSERT_TRUE(store->GetValueType(nullptr, u"Event2Action", &type));
    EXPECT_EQ(type, kConfigValueStr);
}

TEST_F(XmlConfigStoreTest, AFailedWriteLeavesNothing) {
    const std::u16string before = Xml();
    TStoreUnit store(database.get(), TGuid(kEntity));
    // A control character, a lone low surrogate and U+FFFE: text XML cannot hold.
    const std::u16string refused[] = {u"bell\x07", std::u16string(1, u'\xdc00'), u"\xfffe"};
    for (const std::u16string& text : refused) {
        // The refused text leaves neither "New" nor "New\Folder" behind.
        EXPECT_EQ(store->SetString(u"New\\Folder", u"V", text.c_str()), 0u);
        EXPECT_EQ(store->SetString(nullptr, text.c_str(), u"x"), 1u) << "names are encoded, never refused";
        ASSERT_TRUE(store->DeleteEntity());
    }
    EXPECT_EQ(Xml(), before) << "no entity or folder made for a write that failed";
    TEntity header(kEntity, 19);
    header.SetName(u"ok");
    // A lone high surrogate makes only the description write fail.
    header.SetDescription(std::u16string(1, u'\xd800').c_str());
    EXPECT_EQ(store->SetEntityConfig(header), 0u) << "reported";
    TEntity read(GUID_NULL);
    ASSERT_EQ(store->GetEntityConfig(read), 1u);
    EXPECT_EQ(Text(read.GetName()), u"ok");
    // The failed description left no value element.
    EXPECT_FALSE(read.GetFieldMask().HasDescription());
    // Null data with a nonzero size is refused.
    EXPECT_EQ(store->SetBinary(nullptr, u"B", nullptr, 1), 0u);
    // The deepest folder a file may hold: a path deeper than that fails and leaves none of its folders.
    std::u16string deep = u"D";
    // "D" plus 300 more components gives 301 levels.
    for (int i = 0; i < 300; ++i) deep += u"\\D";
    EXPECT_EQ(store->SetDword(deep.c_str(), u"V", 1), 0u);
    // No "D" folder survives the failed deep write.
    EXPECT_EQ(SubFolders(*store, nullptr), std::vector<std::u16string>{});
}

TEST_F(XmlConfigStoreTest, DwordsReadOnlyFromDecimals) {
    ASSERT_TRUE(document.LoadXml(
        u"<Configuration><_6B1E0C3A-42D1-4F0B-9A11-203344556677 ElementType='0' ValueType='3'>"
        u"<A ElementType='1' ValueType='0'>abc</A><B ElementType='1' ValueType='0'>12x</B>"
        u"<C ElementType='1' ValueType='0'>4294967296</C><D ElementType='1' ValueType='0'>4294967295</D>"
        u"<E ElementType='1' ValueType='0'>\n  -2147483648\n</E><F>5</F>"
        u"</_6B1E0C3A-42D1-4F0B-9A11-203344556677></Configuration>"));
    database = Provider();
    TStoreUnit store(database.get(), TGuid(kEntity));
    struct Case {
        const WCHAR* name;
        bool read;
        uint32_t value;
    } cases[] = {{u"A", false, 0},         {u"B", false, 0}, {u"C", false, 0}, {u"D", true, 0xFFFFFFFF},
                 {u"E", true, 0x80000000}, {u"F", false, 0}};  // F: not a value element
    for (const Case& c : cases) {
        // Preset so a failed read is seen to leave the output untouched.
        uint32_t n = 7999;
        EXPECT_EQ(store->GetDword(nullptr, c.name, &n), c.read ? 1u : 0u) << Text(c.name).size();
        EXPECT_EQ(n, c.read ? c.value : 7999u);
    }
}

TEST_F(XmlConfigStoreTest, TheGlobalStoreIsTheRootElement) {
    {
        TStoreUnit entity(database.get(), TGuid(kEntity));
        ASSERT_TRUE(entity->SetDword(nullptr, u"V", 1));
        ASSERT_TRUE(entity.Finish(true));
    }
    // The null-GUID store works on the root element, so the entity elements are its subfolders.
    TStoreUnit global(database.get(), database->OpenGlobalStore());
    ASSERT_TRUE(global);
    ASSERT_TRUE(global->SetDword(u"Settings", u"Mode", 2));
    // The entity element is listed as its braced GUID, before "Settings" in document order.
    EXPECT_EQ(SubFolders(*global, nullptr),
              (std::vector<std::u16string>{u"{6B1E0C3A-42D1-4F0B-9A11-203344556677}", u"Settings"}));
    // Removes every child of the root, the entity elements included, but keeps the root itself.
    ASSERT_TRUE(global->DeleteEntity());
    EXPECT_EQ(Xml(), u"<Configuration/>\n") << "emptied, not removed";
    // The root is still there, so later global writes still have somewhere to go.
    ASSERT_TRUE(global->SetDword(nullptr, u"Later", 3)) << "later writes still land";
    uint32_t n = 0;
    EXPECT_TRUE(global->GetDword(nullptr, u"Later", &n));
}

}  // namespace
