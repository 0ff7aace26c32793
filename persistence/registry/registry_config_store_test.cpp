/*
 * Tests TRegistryConfigStore straight on a temporary hive, with no unit of work open. Each test
 * writes through the store and checks the result with TRegistry or raw Win32 calls, or writes
 * through those and reads through the store. The fixture gives every test a TemporaryHiveFolder, a
 * TRegistry to inspect with and a store on kKey of the local machine. The last test builds a
 * registry::Subtree by hand and checks which of its values a TRegistryStoreSnapshot can hand bytes
 * for.
 */
#include "persistence/registry/registry_config_store.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/entity.h"
#include "core/registry.h"
#include "persistence/store/stored_entity_header.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/registry/registry_values_testing.h"

namespace {

constexpr GUID kGuid = {0x0A0B0C0D, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00}};
constexpr const WCHAR* kKey = u"SOFTWARE\\Test\\{0A0B0C0D-1111-2222-3344-556677889900}";

// Turns a possibly null WCHAR pointer into a u16string so EXPECT_EQ compares text rather than
// pointers; null compares as empty.
std::u16string Text(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}

// A TDateTime with only its ticks set, so a test knows exactly which bytes a stored timestamp must
// hold.
TDateTime Ticks(int64_t ticks) {
    TDateTime t;
    t.ticks = ticks;
    return t;
}

// The store straight on the registry (no unit of work), and TRegistry to look at what it wrote.
class RegistryStoreTest : public ::testing::Test {
protected:
    // Lists a folder's value names through the store's own EnumValues, expecting it to succeed,
    // and frees the store's array with FreeNameArray after copying the names out.
    std::vector<std::u16string> Values(const WCHAR* folder) {
        WCHAR** names = nullptr;
        uint32_t count = 0;
        std::vector<std::u16string> out;
        EXPECT_TRUE(store.EnumValues(folder, names, &count));
        for (uint32_t i = 0; i < count; ++i) out.push_back(names[i]);
        FreeNameArray(names, count);
        return out;
    }

    // Declared first, so it is constructed before registry and store and destroyed after both.
    registry::TemporaryHiveFolder hives;
    TRegistry registry{TRegistry::kLocalMachine, TStringEx()};
    TRegistryConfigStore store{kKey, TRegistry::kLocalMachine, TGuid(kGuid), TStringEx()};
};

}  // namespace

TEST_F(RegistryStoreTest, HeaderIsKeptInNamedValuesOfTheEntityKey) {
    TEntity entity(kGuid);
    entity.SetEntityType(19);
    entity.SetIsRunning(7);
    entity.SetIsRunningTimestamp(Ticks(0x0102030405060708));
    entity.SetName(u"Lobby");
    entity.SetRemoteGuid(kGuid);
    ASSERT_TRUE(store.SetEntityConfig(entity));

    DWORD dword = 0;
    EXPECT_TRUE(registry.ReadDword(TRegistry::kLocalMachine, kKey, u"Type", dword));
    EXPECT_EQ(dword, 19u);
    EXPECT_TRUE(registry.ReadDword(TRegistry::kLocalMachine, kKey, u"IsRunning", dword));
    EXPECT_EQ(dword, 7u);
    uint8_t stamp[8] = {};
    DWORD size = sizeof stamp;
    EXPECT_TRUE(registry.ReadBinary(TRegistry::kLocalMachine, kKey, u"IsRunningTimestamp", stamp, size));
    EXPECT_EQ(size, 8u);
    // The ticks 0x0102030405060708 are stored low byte first: stamp[0] holds 0x08 and stamp[7]
    // holds 0x01.
    EXPECT_EQ(stamp[0], 0x08);
    EXPECT_EQ(stamp[7], 0x01);
    TStringEx text;
    EXPECT_TRUE(registry.ReadString(TRegistry::kLocalMachine, kKey, u"Remote", text));
    EXPECT_EQ(Text(text), u"{0A0B0C0D-1111-2222-3344-556677889900}");
    EXPECT_FALSE(registry.ReadString(TRegistry::kLocalMachine, kKey, u"Description", text))
        << "absent: not written";
    // Type, IsRunning, Name and the rest were written at the root, yet the root lists nothing,
    // because EnumValues there leaves the header out.
    EXPECT_TRUE(Values(nullptr).empty()) << "header values are not listed at the root";
    TEntity read(GUID_NULL);
    ASSERT_TRUE(store.GetEntityConfig(read));
    // The 7 written above comes back as 1.
    EXPECT_EQ(read.GetIsRunning(), 1u) << "any stored value other than 0 reads as running";
}

// The header goes to the registry in one call; what it leaves is what writing its values one by one
// through the store leaves: the same names, types and bytes in the same order. Nothing to write makes no key.
TEST_F(RegistryStoreTest, TheHeaderWrittenAtOnceIsWhatItsValuesWrittenOneByOneAre) {
    // Differs from kKey only in its last digits, so byValue has a key of its own whose rows can be
    // compared with kKey's.
    constexpr const WCHAR* kByValue = u"SOFTWARE\\Test\\{0A0B0C0D-1111-2222-3344-5566778899FF}";
    TRegistryConfigStore byValue{kByValue, TRegistry::kLocalMachine, TGuid(kGuid), TStringEx()};
    // Reads every value row of a key through Win32. A key that cannot be opened gives an empty
    // list, so a missing key compares equal to an empty one.
    auto contents = [](const WCHAR* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return registry_test::TValueRows{};
        registry_test::TValueRows values = registry_test::ValuesOf(key);
        RegCloseKey(key);
        return values;
    };
    TEntity empty(kGuid);
    // An entity with nothing set writes nothing; GetKeyCount failing shows that the key was not
    // even created.
    ASSERT_TRUE(store.SetEntityConfig(empty));
    DWORD subkeys = 0;
    EXPECT_FALSE(registry.GetKeyCount(TRegistry::kLocalMachine, kKey, subkeys)) << "no key made";

    TEntity entity(kGuid);
    entity.SetEntityType(19);
    entity.SetIsRunning(1);
    entity.SetIsRunningTimestamp(Ticks(0x0102030405060708));
    entity.SetName(u"Lobby");
    entity.SetNameTimestamp(Ticks(-2));
    entity.SetRemoteGuid(kGuid);
    entity.SetParentGuid(GUID_NULL);
    entity.SetApplicationGuid(kGuid);
    // The null parent and empty description are set as well, so they are written like the other
    // groups, and the key ends up with 13 rows.
    entity.SetDescription(u"");
    ASSERT_TRUE(store.SetEntityConfig(entity));
    // The same entity written value by value through the second store; both keys must then hold
    // identical rows in the same order.
    ASSERT_TRUE(WriteStoredHeader(byValue, entity));
    const auto written = contents(kKey);
    EXPECT_EQ(written.size(), 13u);
    EXPECT_EQ(written, contents(kByValue));

    // Written again over what is there, with fewer groups: the others stay, in their places.
    TEntity renamed(kGuid);
    // Only Name is set. Writing it over the full header rewrites that group and leaves the other
    // rows where they were, so both keys still hold 13 values.
    renamed.SetName(u"Hall");
    ASSERT_TRUE(store.SetEntityConfig(renamed));
    ASSERT_TRUE(WriteStoredHeader(byValue, renamed));
    EXPECT_EQ(contents(kKey), contents(kByValue));
    EXPECT_EQ(contents(kKey).size(), 13u);
}

TEST_F(RegistryStoreTest, TypeDecidesWhetherTheEntityExists) {
    ASSERT_TRUE(registry.WriteString(TRegistry::kLocalMachine, kKey, u"Name", u"only a name"));
    TEntity entity(GUID_NULL);
    // Without a Type value the entity counts as absent (0), yet the Name that was found is still
    // filled in.
    EXPECT_EQ(store.GetEntityConfig(entity), 0u) << "no Type: absent, even with a Name";
    EXPECT_EQ(Text(entity.GetName()), u"only a name");

    // kEntityTypeNone makes the entity present (1) but leaves its type unflagged. The Name written
    // earlier is flagged, and the unwritten Description is not.
    ASSERT_TRUE(registry.WriteDword(TRegistry::kLocalMachine, kKey, u"Type", kEntityTypeNone));
    TEntity none(GUID_NULL);
    EXPECT_EQ(store.GetEntityConfig(none), 1u);
    EXPECT_EQ(none.GetEntityType(), kEntityTypeNone);
    EXPECT_FALSE(none.GetFieldMask().HasEntityType());
    EXPECT_TRUE(none.GetFieldMask().HasName());
    EXPECT_FALSE(none.GetFieldMask().HasDescription());

    // A 5-byte NameTimestamp is ignored, so the Ticks(3) set just before stays.
    ASSERT_TRUE(registry.WriteBinary(TRegistry::kLocalMachine, kKey, u"NameTimestamp", "short", 5));
    none.SetNameTimestamp(Ticks(3));
    store.GetEntityConfig(none);
    EXPECT_EQ(none.GetNameTimestamp(), Ticks(3)) << "a timestamp that is not 8 bytes is not used";
}

TEST_F(RegistryStoreTest, RootListsOnlyTheEntitysOwnValues) {
    TEntity entity(kGuid);
    entity.SetEntityType(1);
    entity.SetName(u"n");
    entity.SetDescription(u"d");
    entity.SetParentGuid(kGuid);
    entity.SetApplicationGuid(kGuid);
    entity.SetRemoteGuid(kGuid);
    entity.SetIsRunning(0);
    ASSERT_TRUE(store.SetEntityConfig(entity));
    // Version is stored at the root as well and is hidden there like the header values.
    ASSERT_TRUE(store.WriteVersion(&kConfigSchemaVersion));
    EXPECT_TRUE(Values(nullptr).empty());
    // An empty folder name means the root, just as null does.
    EXPECT_TRUE(Values(u"").empty());

    ASSERT_TRUE(store.SetDword(nullptr, u"Port", 1));
    // In a sub-folder, names that match header names (Name, Version) are listed, because only the
    // root is filtered.
    ASSERT_TRUE(store.SetDword(u"Sub", u"Name", 1));
    ASSERT_TRUE(store.SetDword(u"Sub", u"Version", 1));
    EXPECT_EQ(Values(nullptr), std::vector<std::u16string>{u"Port"});
    EXPECT_EQ(Values(u"Sub"), (std::vector<std::u16string>{u"Name", u"Version"}))
        << "only the root is filtered";
}

TEST_F(RegistryStoreTest, RegistrySpecificReadsAndWrites) {
    ASSERT_TRUE(store.SetString(u"F", u"Str", u"abc"));
    uint32_t size = 0;
    EXPECT_TRUE(store.GetValueSize(u"F", u"Str", &size));
    // "abc" is three UTF-16 units plus a terminator, which makes four units or 8 bytes.
    EXPECT_EQ(size, 8u) << "a REG_SZ counts its terminating zero";

    ASSERT_TRUE(store.SetBinary(u"F", u"Bin", "xy", 2));
    EXPECT_TRUE(store.SetBinary(u"F", u"Bin", nullptr, 0));
    EXPECT_FALSE(store.GetValueSize(u"F", u"Bin", &size)) << "null data deletes the value";

    // The value 7999 stays in place when a typed read fails, which shows the read left the output
    // alone.
    uint32_t n = 7999;
    EXPECT_FALSE(store.GetDword(u"F", u"Str", &n));
    EXPECT_EQ(n, 7999u);
    ASSERT_TRUE(store.SetDword(u"F", u"Int", 4));
    TStringEx text(u"default");
    EXPECT_FALSE(store.GetString(u"F", u"Int", text)) << "a value of another type is not read as text";
    EXPECT_EQ(Text(text), u"default");
    EXPECT_FALSE(store.GetString(u"F", u"Missing", text)) << "an existing key does not empty the output";
    EXPECT_EQ(Text(text), u"default");

    // A REG_QWORD is written through Win32 because the store never writes that type; GetValueType
    // refuses it and leaves type at 9.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TStringEx(kKey), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const uint64_t qword = 5;
    ASSERT_EQ(RegSetValueExW(key, u"Q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&qword), 8),
              ERROR_SUCCESS);
    RegCloseKey(key);
    uint32_t type = 9;
    EXPECT_FALSE(store.GetValueType(nullptr, u"Q", &type));
    EXPECT_EQ(type, 9u);

    // Unlike the other reads, ReadVersion sets its output to 0 when it fails.
    uint32_t version = 77;
    EXPECT_FALSE(store.ReadVersion(&version));
    EXPECT_EQ(version, 0u) << "ReadVersion answers 0 when none is stored";
}

TEST_F(RegistryStoreTest, DeleteFolderNeverDeletesTheEntityKey) {
    ASSERT_TRUE(store.SetDword(nullptr, u"Keep", 1));
    ASSERT_TRUE(store.SetDword(u"F", u"Keep", 1));
    // Both spellings of the root are refused, and the root's Keep value survives. Deleting a
    // sub-folder works, while only DeleteEntity removes the entity key.
    EXPECT_EQ(store.DeleteFolder(nullptr), 0u);
    EXPECT_EQ(store.DeleteFolder(u""), 0u);
    DWORD n = 0;
    EXPECT_TRUE(registry.ReadDword(TRegistry::kLocalMachine, kKey, u"Keep", n));
    EXPECT_TRUE(store.DeleteFolder(u"F"));
    EXPECT_TRUE(store.DeleteEntity());
    EXPECT_FALSE(registry.ReadDword(TRegistry::kLocalMachine, kKey, u"Keep", n));
}

TEST_F(RegistryStoreTest, EnumerationThatFailsPartWayHandsOutNothing) {
    // A value name longer than TRegistry's 512 characters cannot be enumerated. (Key names are at most
    // 255 characters, but sub-folders and values share the enumeration code.)
    const std::u16string longName(600, u'n');
    ASSERT_TRUE(store.SetDword(u"V", u"a", 1));
    ASSERT_TRUE(store.SetDword(u"V", longName.c_str(), 1));
    ASSERT_TRUE(store.SetDword(u"V", u"z", 1));
    // names and count are first set to values that cannot be mistaken for a result (a non-null
    // pointer, a count of 5), so the test sees the failure reset them to null and 0.
    WCHAR** names = reinterpret_cast<WCHAR**>(uintptr_t{1});
    uint32_t count = 5;
    EXPECT_EQ(store.EnumValues(u"V", names, &count), 0u);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(RegistryStoreTest, StoreOnAnotherMachineWritesItsHive) {
    // A store on another machine reaches that machine's hive, so what it writes is not seen by the
    // local store.
    TRegistryConfigStore remote(kKey, TRegistry::kLocalMachine, TGuid(kGuid), TStringEx(u"archive01"));
    ASSERT_TRUE(remote.SetDword(u"F", u"Port", 5001));
    uint32_t n = 0;
    EXPECT_FALSE(store.GetDword(u"F", u"Port", &n)) << "the local hive is untouched";
    EXPECT_TRUE(remote.GetDword(u"F", u"Port", &n));
    EXPECT_EQ(n, 5001u);
    // A machine name containing a backslash cannot be reached, so the write fails instead of
    // falling back to the local hive.
    TRegistryConfigStore unreachable(kKey, TRegistry::kLocalMachine, TGuid(kGuid), TStringEx(u"bad\\name"));
    EXPECT_FALSE(unreachable.SetDword(u"F", u"Port", 1));
}

// A value is answered from a snapshot only with all its bytes there: a stored length that passes the bytes
// held (or a value kept without them) gives none, and the store asks the registry instead.
TEST(RegistryStoreSnapshotTest, BytesOnlyWithinWhatIsHeld) {
    // One key with three values. Their names are packed into one string at offsets 0, 5 and 8, and
    // 8 data bytes are held. Cut asks for 8 bytes from offset 4, which would need 12.
    registry::Subtree tree;
    tree.keys.push_back({1, 0, 0, 0});
    tree.names = u"WholeCutBig";
    tree.data = {1, 2, 3, 4, 5, 6, 7, 8};
    // (key, row, name, name length, type, size, place of the bytes, kept)
    tree.values = {{1, 1, 0, 5, REG_BINARY, 8, 0, true},       // Whole: all 8 bytes
                   {1, 2, 5, 3, REG_BINARY, 8, 4, true},       // Cut: 8 bytes from the fifth, past the end
                   {1, 3, 8, 3, REG_BINARY, 9000, 0, false}};  // Big: too large to keep
    TRegistryStoreSnapshot snapshot;
    snapshot.Take(std::move(tree));
    ASSERT_TRUE(snapshot.Holds());
    const std::pair<const WCHAR*, bool> cases[] = {{u"Whole", true}, {u"Cut", false}, {u"Big", false}};
    for (const auto& [name, held] : cases) {
        const registry::Subtree::Value* found = nullptr;
        // FindValue finds all three names in the root (null folder) whether or not their bytes are
        // held; Bytes alone decides that.
        ASSERT_EQ(snapshot.FindValue(nullptr, name, &found), TRegistryStoreSnapshot::TLookup::kFound);
        EXPECT_EQ(snapshot.Bytes(*found) != nullptr, held) << found->nameLength;
    }
}
