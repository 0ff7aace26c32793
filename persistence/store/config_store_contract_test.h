// The contract every TConfigStore implementation keeps, as one typed test suite. A store joins it with
// a factory and one INSTANTIATE_TYPED_TEST_SUITE_P line (config_store_contract_test.cpp). A factory:
//
//   struct MyStores {
//       static constexpr StoreOrder kSubFolderOrder = ...;  // how EnumSubFolders orders names
//       static constexpr StoreOrder kValueOrder = ...;      // how EnumValues orders names (below the root)
//       static constexpr bool kTypedReads = ...;            // whether a read refuses a value of another type
//       MyStores();                                         // a fresh, empty database
//       TConfigDatabase& Database();                        // opens and takes back the tests' stores
//   };
//
// The tests hold at most one store open at a time, so providers with a single connection can run them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/guid.h"
#include "entities/control/custom_entry_list.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_store.h"
#include "persistence/store/config_store_timestamp.h"
#include "persistence/store/custom_list_items.h"

namespace config_store_contract {

// How a store orders enumerated names: CaseInsensitiveSorted compares with ASCII letters folded to
// upper case, CodeUnit compares raw UTF-16 code units, and Creation keeps the order in which the
// names were first made.
enum class StoreOrder { CaseInsensitiveSorted, Creation, CodeUnit };

// The entity under test; most tests write only to its store.
inline constexpr GUID kEntity = {
    0x6B1E0C3A, 0x42D1, 0x4F0B, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x77}};
// A second entity whose data must survive whatever is done to kEntity; it is also used as a GUID
// value and a folder name.
inline constexpr GUID kNeighbour = {
    0x6B1E0C3B, 0x42D1, 0x4F0B, {0x9A, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x78}};
// An entity that is never written, also used as a plain GUID value for parent fields and presets.
inline constexpr GUID kOther = {0x0F00BA12, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// Null text becomes the empty string, so results can be compared without dereferencing null.
inline std::u16string Text(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}

// Names handed out by an enumeration, freed at once. ok is the operation's result.
struct Names {
    // The enumeration's raw result; 0 means the call failed.
    uint32_t ok = 0;
    // Whether the call left the array pointer null; required whenever the count is 0.
    bool arrayNull = true;
    std::vector<std::u16string> names;
};

template <class Enumerate>
Names Collect(Enumerate enumerate) {
    // The array and count start as non-null garbage, so a store that leaves its outputs untouched
    // on failure or on an empty result fails the checks below.
    WCHAR** array = reinterpret_cast<WCHAR**>(uintptr_t{1});  // must be replaced by every call
    uint32_t count = 99;
    Names out;
    out.ok = enumerate(array, &count);
    out.arrayNull = array == nullptr;
    // Names are copied into owned strings before FreeNameArray runs, so the results outlive the
    // store's allocation.
    if (out.ok && count) {
        for (uint32_t i = 0; i < count; ++i) out.names.push_back(array[i]);
        FreeNameArray(array, count);
    } else {
        // This branch also covers a failed call: a failure must hand out count 0 and a null array,
        // as must a success with no names.
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(out.arrayNull) << "no array is handed out with count 0";
    }
    return out;
}

// Both wrappers capture store and folder by reference; the lambda only lives for the duration of
// Collect.
inline Names SubFolders(TConfigStore& store, const WCHAR* folder) {
    return Collect([&](WCHAR**& a, uint32_t* n) { return store.EnumSubFolders(folder, a, n); });
}
inline Names Values(TConfigStore& store, const WCHAR* folder) {
    return Collect([&](WCHAR**& a, uint32_t* n) { return store.EnumValues(folder, a, n); });
}

// Builds the expected order from names listed in creation order: Creation returns them as given,
// and the sorted orders sort a copy.
inline std::vector<std::u16string> Ordered(std::vector<std::u16string> names, StoreOrder order) {
    if (order == StoreOrder::CodeUnit) std::sort(names.begin(), names.end());
    // Example with "b", "A", "c", "B2", "a1": case-insensitive gives A, a1, b, B2, c, while
    // CodeUnit gives A, B2, a1, b, c, because upper-case letters sort before lower-case ones.
    if (order == StoreOrder::CaseInsensitiveSorted)
        std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
                    // Only ASCII a to z are folded; other characters compare by code unit.
                    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
                    return up(x) < up(y);
                });
        });
    return names;
}

// A date whose ticks are the given raw value; other members keep TDateTime's defaults.
inline TDateTime Ticks(int64_t ticks) {
    TDateTime t;
    t.ticks = ticks;
    return t;
}

// A header with every field present and a distinct timestamp per group.
inline void FillHeader(TEntity& e) {
    e.SetEntityType(19);
    e.SetIsRunning(1);
    e.SetName(u"Primary directory");
    e.SetDescription(u"Ground floor \u00e9\u4e2d");
    e.SetParentGuid(kOther);
    e.SetRemoteGuid(kNeighbour);
    e.SetApplicationGuid(kEntity);
    e.SetIsRunningTimestamp(Ticks(1));
    // The timestamps include a large value, a negative one and INT64_MAX, so all eight bytes and
    // the sign bit must be kept.
    e.SetNameTimestamp(Ticks(0x01D9000000000002));
    e.SetDescriptionTimestamp(Ticks(-3));
    e.SetParentGuidTimestamp(Ticks(INT64_MAX));
    e.SetRemoteGuidTimestamp(Ticks(5));
    e.SetApplicationGuidTimestamp(Ticks(6));
}

template <class Factory>
class ConfigStoreContract : public ::testing::Test {
protected:
    // A store open for one unit of work; released when it goes unless released before.
    class Lease {
    public:
        // The store is opened when the lease is built and may be null; tests check it through
        // operator bool before use.
        Lease(TConfigDatabase& db, const GUID& guid, bool reading = false)
            : db(db), store(reading ? db.OpenEntityStoreForReading(guid) : db.OpenEntityStore(guid)) {}
        // Going out of scope counts as success, so the end of each block is where a unit of work
        // is kept; an ASSERT that returns early also releases with ReleaseStoreOk.
        ~Lease() { Release(true); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        TConfigStore* operator->() const { return store; }
        TConfigStore& operator*() const { return *store; }
        explicit operator bool() const { return store != nullptr; }
        // The pointer is cleared before the provider gets it back, so the destructor never
        // releases the same store twice; a failed release always answers 1, and a successful one
        // answers what ReleaseStoreOk answers.
        uint32_t Release(bool ok) {
            if (!store) return 0;
            TConfigStore* s = store;
            store = nullptr;
            if (ok) return db.ReleaseStoreOk(s);
            db.ReleaseStoreFailed(s);
            return 1;
        }

    private:
        TConfigDatabase& db;
        TConfigStore* store;
    };

    // The lease is returned as a prvalue, which C++17 builds in place at the caller, so the
    // deleted copy constructor is not needed.
    Lease Open(const GUID& guid) { return Lease(factory.Database(), guid); }
    // A unit that only reads (a load).
    Lease OpenForReading(const GUID& guid) { return Lease(factory.Database(), guid, true); }

    // A new factory is built for each test and destroyed after it, so every test starts with an
    // empty database.
    Factory factory;
};

TYPED_TEST_SUITE_P(ConfigStoreContract);

// Reads of missing values must fail and leave every preset output as it was, for an entity with
// nothing stored, at the root given as null or empty, in an existing folder and in a folder that
// does not exist.
TYPED_TEST_P(ConfigStoreContract, MissingValuesLeaveTheCallersDefaults) {
    {
        // The writing unit is closed by its scope before the loop opens others, keeping at most
        // one store open at a time.
        auto store = this->Open(kEntity);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->SetDword(nullptr, u"Present", 1));
        ASSERT_TRUE(store->SetDword(u"Folder", u"Present", 1));
    }
    // The root holds only "Present", so "Port", "Name" and "Data" are missing in every place
    // listed.
    struct Where {
        GUID entity;
        const WCHAR* folder;
    } places[] = {{kOther, nullptr},
                  {kEntity, nullptr},
                  {kEntity, u""},
                  {kEntity, u"Folder"},
                  {kEntity, u"None\\Deeper"}};
    for (const Where& w : places) {
        SCOPED_TRACE(testing::Message() << "folder " << (w.folder ? "given" : "null"));
        auto store = this->Open(w.entity);
        ASSERT_TRUE(store);
        uint32_t port = 7999;
        EXPECT_EQ(store->GetDword(w.folder, u"Port", &port), 0u);
        EXPECT_EQ(port, 7999u);
        TStringEx text(u"default");
        EXPECT_EQ(store->GetString(w.folder, u"Name", text), 0u);
        EXPECT_TRUE(text.Equals(u"default"));
        uint8_t buffer[4] = {1, 2, 3, 4};
        uint32_t size = sizeof buffer;
        EXPECT_EQ(store->GetBinary(w.folder, u"Data", buffer, &size), 0u);
        // On failure the capacity must stay 4, and the preset bytes are checked by their sum,
        // 1+2+3+4 = 10.
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(buffer[0] + buffer[1] + buffer[2] + buffer[3], 10);
        TDateTime stamp = Ticks(42);
        EXPECT_EQ(GetTimestamp(*store, w.folder, u"NameTimestamp", stamp), 0u);
        EXPECT_EQ(stamp.ticks, 42);
        uint32_t measure = 5, type = 6;
        EXPECT_EQ(store->GetValueSize(w.folder, u"Data", &measure), 0u);
        EXPECT_EQ(store->GetValueType(w.folder, u"Data", &type), 0u);
        // Both outputs must stay as preset: 5 + 6 = 11.
        EXPECT_EQ(measure + type, 11u);
        TGuid guid(kOther);
        EXPECT_EQ(store->GetGuid(w.folder, u"Parent", guid), 0u);
        // GetGuid's failure contract resets the output to the null GUID instead of keeping the
        // preset.
        EXPECT_TRUE(guid.IsNull());
    }
}

// Each value type must read back exactly, including 0 and 0xFFFFFFFF, empty, non-ASCII and
// 3000-character text, and GUIDs stored as Str.
TYPED_TEST_P(ConfigStoreContract, ValuesRoundTripWithTheirTypes) {
    auto store = this->Open(kEntity);
    ASSERT_TRUE(store);
    const std::u16string longText(3000, u'x');
    ASSERT_TRUE(store->SetDword(u"V", u"Zero", 0));
    ASSERT_TRUE(store->SetDword(u"V", u"Max", 0xFFFFFFFF));
    ASSERT_TRUE(store->SetString(u"V", u"Empty", u""));
    ASSERT_TRUE(store->SetString(u"V", u"Wide", u"Caf\u00e9 \u4e2d\u6587"));
    ASSERT_TRUE(store->SetString(u"V", u"Long", longText.c_str()));
    ASSERT_TRUE(store->SetGuid(u"V", u"Guid", TGuid(kOther)));
    ASSERT_TRUE(store->SetGuid(u"V", u"NullGuid", TGuid()));
    ASSERT_TRUE(store->SetString(u"V", u"NotAGuid", u"{no}"));
    ASSERT_TRUE(store->SetDword(u"V", u"Zero", 17));  // an overwrite replaces

    uint32_t n = 1;
    EXPECT_TRUE(store->GetDword(u"V", u"Zero", &n));
    EXPECT_EQ(n, 17u);
    EXPECT_TRUE(store->GetDword(u"V", u"Max", &n));
    EXPECT_EQ(n, 0xFFFFFFFFu);
    TStringEx text(u"x");
    EXPECT_TRUE(store->GetString(u"V", u"Empty", text));
    EXPECT_EQ(text.GetLength(), 0u);
    EXPECT_TRUE(store->GetString(u"V", u"Wide", text));
    EXPECT_EQ(Text(text), u"Caf\u00e9 \u4e2d\u6587");
    EXPECT_TRUE(store->GetString(u"V", u"Long", text));
    EXPECT_EQ(Text(text), longText);

    TGuid guid;
    EXPECT_TRUE(store->GetGuid(u"V", u"Guid", guid));
    EXPECT_EQ(guid, kOther);
    EXPECT_TRUE(store->GetString(u"V", u"NullGuid", text));
    // A null GUID written with SetGuid must read back as an empty Str value.
    EXPECT_EQ(text.GetLength(), 0u) << "the null GUID is stored as the empty text";
    guid = kOther;
    // Text that is no GUID still reads successfully, giving the null GUID, since only the read
    // itself can fail.
    EXPECT_EQ(store->GetGuid(u"V", u"NotAGuid", guid), 1u);
    EXPECT_TRUE(guid.IsNull());

    struct TypeCase {
        const WCHAR* name;
        uint32_t type;
    } types[] = {{u"Max", kConfigValueInt}, {u"Wide", kConfigValueStr}, {u"Guid", kConfigValueStr}};
    for (const TypeCase& c : types) {
        uint32_t type = 0;
        EXPECT_TRUE(store->GetValueType(u"V", c.name, &type));
        EXPECT_EQ(type, c.type);
    }
    // The Bin type is checked after the loop on a one-byte value written separately.
    ASSERT_TRUE(store->SetBinary(u"V", u"Bin", "\x01", 1));
    uint32_t type = 0;
    EXPECT_TRUE(store->GetValueType(u"V", u"Bin", &type));
    EXPECT_EQ(type, kConfigValueBin);
}

// Every write, and CreateFolder with a path as its name, must create the missing folders of its
// path.
TYPED_TEST_P(ConfigStoreContract, WritesCreateTheirFolders) {
    auto store = this->Open(kEntity);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->SetDword(u"A\\B\\C", u"Int", 3));
    ASSERT_TRUE(store->SetString(u"S1\\S2", u"Str", u"s"));
    ASSERT_TRUE(store->SetBinary(u"B1\\B2", u"Bin", "ab", 2));
    ASSERT_TRUE(store->SetGuid(u"G1", u"Guid", TGuid(kOther)));
    ASSERT_TRUE(store->CreateFolder(u"A", u"D\\E"));
    ASSERT_TRUE(store->CreateFolder(u"A", u"D\\E"));  // an existing folder succeeds
    // The GUID overload creates a root folder named by the GUID's braced text, which the expected
    // list below builds with ToString.
    ASSERT_TRUE(store->CreateFolder(nullptr, TGuid(kNeighbour)));

    uint32_t n = 0;
    EXPECT_TRUE(store->GetDword(u"A\\B\\C", u"Int", &n));
    EXPECT_EQ(n, 3u);
    // Only direct children appear: "A" has "B" (from the Dword path) and "D" (from CreateFolder),
    // but not "C" or "E".
    EXPECT_EQ(SubFolders(*store, u"A").names, Ordered({u"B", u"D"}, TypeParam::kSubFolderOrder));
    EXPECT_EQ(SubFolders(*store, u"A\\D").names, std::vector<std::u16string>{u"E"});
    std::vector<std::u16string> top = SubFolders(*store, nullptr).names;
    EXPECT_EQ(top, Ordered({u"A", u"S1", u"B1", u"G1", Text(TGuid(kNeighbour).ToString())},
                           TypeParam::kSubFolderOrder));
    EXPECT_EQ(SubFolders(*store, u"").names, top) << "an empty folder is the root";
}

// GetBinary must fail without copying when the capacity is too small, report the stored length on
// success, and handle empty values and values larger than 65535 bytes.
TYPED_TEST_P(ConfigStoreContract, BinaryCapacityAndSizeRules) {
    auto store = this->Open(kEntity);
    ASSERT_TRUE(store);
    const uint8_t five[] = {0x00, 0xFF, 0x10, 0x7F, 0x80};
    ASSERT_TRUE(store->SetBinary(u"Bin", u"Five", five, 5));
    ASSERT_TRUE(store->SetBinary(u"Bin", u"Empty", five, 0));

    struct Case {
        uint32_t capacity;
        uint32_t result;
        uint32_t size;  // *size afterwards
    } cases[] = {{0, 0, 0}, {4, 0, 4}, {5, 1, 5}, {16, 1, 5}};
    for (const Case& c : cases) {
        uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        uint32_t size = c.capacity;
        EXPECT_EQ(store->GetBinary(u"Bin", u"Five", buffer, &size), c.result) << c.capacity;
        EXPECT_EQ(size, c.size) << c.capacity;
        if (c.result)
            EXPECT_EQ(std::memcmp(buffer, five, 5), 0);
        else
            EXPECT_EQ(buffer[0], 0xEE) << "a value that does not fit copies nothing";
        // Byte 5 lies past the value in every case, so it stays 0xEE even when the capacity is 16.
        EXPECT_EQ(buffer[5], 0xEE) << "nothing is written past the stored length";
    }
    uint32_t size = 99;
    EXPECT_TRUE(store->GetValueSize(u"Bin", u"Five", &size));
    EXPECT_EQ(size, 5u);
    uint8_t none = 0xEE;
    // A capacity of 1 is given for an empty value; success must report size 0.
    size = 1;
    EXPECT_TRUE(store->GetBinary(u"Bin", u"Empty", &none, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(store->GetValueSize(u"Bin", u"Empty", &size));
    EXPECT_EQ(size, 0u);

    // The 70000 bytes run past 16-bit lengths, and i*7 taken modulo 256 varies, so shifted or
    // truncated copies are caught.
    std::vector<uint8_t> large(70000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(store->SetBinary(nullptr, u"Large", large.data(), static_cast<uint32_t>(large.size())));
    // One spare byte of capacity checks that a buffer larger than the value still reports the
    // exact stored length.
    std::vector<uint8_t> back(large.size() + 1);
    size = static_cast<uint32_t>(back.size());
    EXPECT_TRUE(store->GetBinary(nullptr, u"Large", back.data(), &size));
    EXPECT_EQ(size, large.size());
    EXPECT_TRUE(std::equal(large.begin(), large.end(), back.begin()));
}

// A value of another type (in a store whose reads know types), or of a size its reader cannot take, is not
// read: the caller's default stays, at the root and in a folder, in a unit that writes and in one that only
// reads.
TYPED_TEST_P(ConfigStoreContract, ValuesOfAnotherTypeOrSizeLeaveTheCallersDefaults) {
    // Seven bytes are one short of a timestamp, so GetTimestamp must refuse them.
    const uint8_t seven[] = {1, 2, 3, 4, 5, 6, 7};
    const WCHAR* folders[] = {nullptr, u"F"};
    {
        auto store = this->Open(kEntity);
        ASSERT_TRUE(store);
        for (const WCHAR* folder : folders) {
            ASSERT_TRUE(store->SetDword(folder, u"Int", 5));
            ASSERT_TRUE(store->SetString(folder, u"Str", u"text"));
            ASSERT_TRUE(store->SetBinary(folder, u"Bin", seven, sizeof seven));
        }
    }
    // Both unit kinds are checked, since a provider may answer OpenEntityStoreForReading with a
    // different store.
    for (const bool reading : {false, true}) {
        auto store = reading ? this->OpenForReading(kEntity) : this->Open(kEntity);
        ASSERT_TRUE(store);
        for (const WCHAR* folder : folders) {
            SCOPED_TRACE(testing::Message()
                         << (reading ? "reading, " : "writing, ") << (folder ? "folder" : "root"));
            // Type-mismatch reads are only checked where kTypedReads is true; a store whose reads
            // see every value as text would accept them.
            if constexpr (TypeParam::kTypedReads) {
                for (const WCHAR* name : {u"Str", u"Bin"}) {
                    uint32_t port = 7999;
                    EXPECT_EQ(store->GetDword(folder, name, &port), 0u);
                    EXPECT_EQ(port, 7999u);
                }
                for (const WCHAR* name : {u"Int", u"Bin"}) {
                    TStringEx text(u"default");
                    EXPECT_EQ(store->GetString(folder, name, text), 0u);
                    EXPECT_TRUE(text.Equals(u"default"));
                    TGuid guid(kOther);
                    EXPECT_EQ(store->GetGuid(folder, name, guid), 0u);
                }
            }
            struct Binary {
                const WCHAR* name;
                uint32_t capacity;
                bool anotherType;
            } binaries[] = {{u"Int", 16, true}, {u"Str", 16, true}, {u"Bin", 6, false}, {u"Bin", 0, false}};
            for (const Binary& b : binaries) {
                if (b.anotherType && !TypeParam::kTypedReads) continue;
                uint8_t buffer[16];
                std::memset(buffer, 0xEE, sizeof buffer);
                uint32_t size = b.capacity;
                EXPECT_EQ(store->GetBinary(folder, b.name, buffer, &size), 0u) << b.capacity;
                // A failed read leaves *size equal to the capacity given.
                EXPECT_EQ(size, b.capacity);
                EXPECT_EQ(buffer[0], 0xEE);
            }
            TDateTime stamp = Ticks(42);
            EXPECT_EQ(GetTimestamp(*store, folder, u"Bin", stamp), 0u) << "7 bytes are no timestamp";
            EXPECT_EQ(stamp.ticks, 42);
            // What can be read still is.
            uint32_t n = 0;
            EXPECT_TRUE(store->GetDword(folder, u"Int", &n));
            EXPECT_EQ(n, 5u);
            uint8_t bytes[7] = {};
            uint32_t size = sizeof bytes;
            EXPECT_TRUE(store->GetBinary(folder, u"Bin", bytes, &size));
            EXPECT_EQ(std::memcmp(bytes, seven, sizeof seven), 0);
        }
    }
}

// SetTimestamp must store exactly eight little-endian bytes, and GetTimestamp must accept only
// eight-byte values.
TYPED_TEST_P(ConfigStoreContract, TimestampsAreKeptAsEightBytes) {
    auto store = this->Open(kEntity);
    ASSERT_TRUE(store);
    const int64_t ticks[] = {0, 1, -1, INT64_MAX, INT64_MIN, 0x0123456789ABCDEF};
    for (int64_t t : ticks) {
        ASSERT_TRUE(SetTimestamp(*store, u"T", u"NameTimestamp", Ticks(t)));
        uint8_t bytes[9] = {};
        // A capacity of 9 lets any length up to 9 be read, so the size check proves that exactly 8
        // bytes were stored.
        uint32_t size = sizeof bytes;
        ASSERT_TRUE(store->GetBinary(u"T", u"NameTimestamp", bytes, &size));
        ASSERT_EQ(size, 8u);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(bytes[i], static_cast<uint8_t>(static_cast<uint64_t>(t) >> (8 * i))) << i;
        uint32_t measure = 0;
        EXPECT_TRUE(store->GetValueSize(u"T", u"NameTimestamp", &measure));
        EXPECT_EQ(measure, 8u);
        TDateTime back;
        back.status = TTimeStatus::Invalid;
        ASSERT_TRUE(GetTimestamp(*store, u"T", u"NameTimestamp", back));
        EXPECT_EQ(back, Ticks(t));
    }
    ASSERT_TRUE(store->SetBinary(u"T", u"Short", "1234567", 7));
    TDateTime keep = Ticks(9);
    // The failed read must leave the preset ticks of 9 in place.
    EXPECT_FALSE(GetTimestamp(*store, u"T", u"Short", keep)) << "only 8 bytes make a timestamp";
    EXPECT_EQ(keep.ticks, 9);
}

// Enumerations must list only direct children, in the order the factory declares, and the same
// order on every call.
TYPED_TEST_P(ConfigStoreContract, EnumerationListsDirectChildrenInTheStoresOrder) {
    auto store = this->Open(kEntity);
    ASSERT_TRUE(store);
    // Mixed case and digits make the three orders differ, so a factory that declares the wrong
    // order fails.
    const std::vector<std::u16string> folders = {u"b", u"A", u"c", u"B2", u"a1"};
    for (const auto& f : folders) ASSERT_TRUE(store->CreateFolder(u"E", f.c_str()));
    ASSERT_TRUE(store->SetDword(u"E\\b", u"Inner", 1));
    // A value and a sub-folder inside "E\b" must not appear among E's children.
    ASSERT_TRUE(store->CreateFolder(u"E\\b", u"Grandchild"));
    const std::vector<std::u16string> values = {u"zeta", u"Alpha", u"m1", u"M0"};
    for (const auto& v : values) ASSERT_TRUE(store->SetDword(u"E", v.c_str(), 1));

    Names sub = SubFolders(*store, u"E");
    EXPECT_EQ(sub.ok, 1u);
    EXPECT_EQ(sub.names, Ordered(folders, TypeParam::kSubFolderOrder));
    EXPECT_EQ(SubFolders(*store, u"E").names, sub.names) << "the order is stable";
    Names vals = Values(*store, u"E");
    EXPECT_EQ(vals.ok, 1u);
    EXPECT_EQ(vals.names, Ordered(values, TypeParam::kValueOrder));

    // An existing empty folder enumerates successfully with no names; a missing one fails.
    Names leaf = SubFolders(*store, u"E\\c");
    EXPECT_EQ(leaf.ok, 1u);
    EXPECT_TRUE(leaf.names.empty());
    Names noValues = Values(*store, u"E\\c");
    EXPECT_EQ(noValues.ok, 1u);
    EXPECT_TRUE(noValues.names.empty());
    EXPECT_EQ(SubFolders(*store, u"Missing").ok, 0u);
    EXPECT_EQ(Values(*store, u"Missing").ok, 0u);
}

// DeleteFolder must remove a folder with everything below it, leave siblings with a shared name
// prefix and root values alone, and refuse the root.
TYPED_TEST_P(ConfigStoreContract, DeleteFolderRemovesTheWholeSubtreeOnly) {
    auto store = this->Open(kEntity);
    ASSERT_TRUE(store);
    TStringEx item;
    TStringEx::Format(item, u"List\\%s", TGuid(kOther).ToString());
    ASSERT_TRUE(store->SetDword(nullptr, u"RootValue", 1));
    ASSERT_TRUE(store->SetDword(item, u"Type", 5));
    ASSERT_TRUE(store->SetString(u"List\\x\\deep\\deeper", u"S", u"s"));
    ASSERT_TRUE(store->SetDword(u"ListSibling", u"Keep", 2));

    // An empty path means the root, which DeleteFolder never deletes, so it answers 0.
    EXPECT_EQ(store->DeleteFolder(u""), 0u) << "an empty path is the entity itself";
    EXPECT_TRUE(store->DeleteFolder(u"List"));
    // Deleting a missing folder, even one whose parent is missing, counts as success.
    EXPECT_TRUE(store->DeleteFolder(u"List")) << "a folder that is not there is deleted already";
    EXPECT_TRUE(store->DeleteFolder(u"Never\\There"));
    uint32_t n = 0;
    EXPECT_FALSE(store->GetDword(item, u"Type", &n));
    EXPECT_EQ(SubFolders(*store, u"List").ok, 0u);
    // "ListSibling" shares the prefix "List" and must survive; "RootValue" is a value, so it is
    // not listed.
    EXPECT_EQ(SubFolders(*store, nullptr).names, std::vector<std::u16string>{u"ListSibling"});
    EXPECT_TRUE(store->GetDword(u"ListSibling", u"Keep", &n));
    EXPECT_TRUE(store->GetDword(nullptr, u"RootValue", &n));

    // A list is rewritten whole: delete, then create the items again.
    ASSERT_TRUE(store->CreateFolder(u"List", TGuid(kNeighbour)));
    // After the delete, the list folder holds only the recreated item.
    EXPECT_EQ(SubFolders(*store, u"List").names,
              std::vector<std::u16string>{Text(TGuid(kNeighbour).ToString())});
}

// A header written in full must read back with every presence bit set; a later partial write must
// change only the fields it marks present.
TYPED_TEST_P(ConfigStoreContract, HeaderRoundTripsWithPresenceBitsAndTimestamps) {
    {
        auto store = this->Open(kEntity);
        ASSERT_TRUE(store);
        // A header read from a store that holds nothing must answer 0, whatever GUID the entity
        // was built with.
        TEntity empty(kOther);
        EXPECT_EQ(store->GetEntityConfig(empty), 0u) << "nothing stored: the entity is absent";
        TEntity full(kEntity);
        FillHeader(full);
        ASSERT_TRUE(store->SetEntityConfig(full));
    }
    {
        auto store = this->Open(kEntity);
        // The entity is built with kOther, so the GUID check below shows that GetEntityConfig sets
        // it to the store's.
        TEntity read(kOther);
        ASSERT_EQ(store->GetEntityConfig(read), 1u);
        EXPECT_EQ(TGuid(read.GetGuid()), TGuid(kEntity)) << "the GUID is the store's";
        TEntity full(kEntity);
        FillHeader(full);
        EXPECT_TRUE(read.HeaderEquals(full));
        const TFieldMask& mask = read.GetFieldMask();
        EXPECT_TRUE(mask.HasEntityType() && mask.HasIsRunning() && mask.HasName() && mask.HasDescription() &&
                    mask.HasParentGuid() && mask.HasRemoteGuid() && mask.HasApplicationGuid());

        // Only the fields marked present are written; the others keep their stored values.
        TEntity partial(kEntity);
        partial.SetName(u"Renamed");
        partial.SetNameTimestamp(Ticks(77));
        // The parent is set to the null GUID with its own timestamp; it must replace the stored
        // parent, not be skipped as absent.
        partial.SetParentGuid(GUID_NULL);
        partial.SetParentGuidTimestamp(Ticks(78));
        ASSERT_TRUE(store->SetEntityConfig(partial));
    }
    auto store = this->Open(kEntity);
    TEntity read(kEntity);
    ASSERT_EQ(store->GetEntityConfig(read), 1u);
    EXPECT_EQ(Text(read.GetName()), u"Renamed");
    EXPECT_EQ(read.GetNameTimestamp(), Ticks(77));
    EXPECT_EQ(TGuid(read.GetParentGuid()), TGuid());
    EXPECT_EQ(read.GetParentGuidTimestamp(), Ticks(78));
    // The description and its timestamp were not in the partial write and must keep the values
    // from the first write.
    EXPECT_EQ(Text(read.GetDescription()), u"Ground floor \u00e9\u4e2d");
    EXPECT_EQ(read.GetDescriptionTimestamp(), Ticks(-3));
    EXPECT_EQ(read.GetEntityType(), 19u);
    EXPECT_EQ(TGuid(read.GetRemoteGuid()), TGuid(kNeighbour));
}

// The version is missing until written, then reads back as the last value written; null pointers
// fail both ways.
TYPED_TEST_P(ConfigStoreContract, VersionReadAndWrite) {
    auto store = this->Open(kEntity);
    ASSERT_TRUE(store);
    uint32_t version = 0x12345;
    // Nothing has been written yet, so the read must fail.
    EXPECT_EQ(store->ReadVersion(&version), 0u);
    const uint32_t old = 0x20096;
    ASSERT_TRUE(store->WriteVersion(&old));
    EXPECT_TRUE(store->ReadVersion(&version));
    EXPECT_EQ(version, old);
    ASSERT_TRUE(store->WriteVersion(&kConfigSchemaVersion));
    EXPECT_TRUE(store->ReadVersion(&version));
    EXPECT_EQ(version, kConfigSchemaVersion);
    EXPECT_EQ(store->WriteVersion(nullptr), 0u);
    EXPECT_EQ(store->ReadVersion(nullptr), 0u);
}

// DeleteEntity must remove the header, values, folders and version of its own entity only.
TYPED_TEST_P(ConfigStoreContract, DeleteEntityRemovesEverythingOfThatEntityOnly) {
    for (const GUID& guid : {kEntity, kNeighbour}) {
        auto store = this->Open(guid);
        TEntity e(guid);
        FillHeader(e);
        ASSERT_TRUE(store->SetEntityConfig(e));
        ASSERT_TRUE(store->SetDword(u"F\\G", u"V", 1));
        ASSERT_TRUE(store->WriteVersion(&kConfigSchemaVersion));
    }
    {
        auto store = this->Open(kEntity);
        EXPECT_TRUE(store->DeleteEntity());
    }
    {
        auto store = this->Open(kEntity);
        TEntity e(kEntity);
        EXPECT_EQ(store->GetEntityConfig(e), 0u);
        uint32_t n = 0;
        EXPECT_FALSE(store->GetDword(u"F\\G", u"V", &n));
        EXPECT_FALSE(store->ReadVersion(&n));
        // The deleted entity's root must have no sub-folders left.
        EXPECT_EQ(SubFolders(*store, nullptr).names.size(), 0u);
    }
    // The neighbour, filled the same way, must still have its header and values.
    auto store = this->Open(kNeighbour);
    TEntity e(kNeighbour);
    EXPECT_EQ(store->GetEntityConfig(e), 1u);
    uint32_t n = 0;
    EXPECT_TRUE(store->GetDword(u"F\\G", u"V", &n));
}

// Paths and names that could reach outside the entity must be refused by every operation, without
// touching this entity's data or the neighbour's.
TYPED_TEST_P(ConfigStoreContract, PathsThatWouldLeaveTheEntityAreRefused) {
    TStringEx neighbourText;
    TGuid::FormatText(neighbourText, kNeighbour);
    {
        auto store = this->Open(kNeighbour);
        ASSERT_TRUE(store->SetDword(u"F", u"V", 1));
        ASSERT_TRUE(store->SetDword(nullptr, u"V", 1));
    }
    TStringEx escape;
    // Without the checks, this path would climb out of the entity and reach the neighbour's folder
    // "F".
    TStringEx::Format(escape, u"..\\%s\\F", static_cast<const WCHAR*>(neighbourText));
    TStringEx inner;
    // This path first goes down, then climbs twice, so a check that only looks at the start would
    // miss it.
    TStringEx::Format(inner, u"F\\..\\..\\%s", static_cast<const WCHAR*>(neighbourText));
    // The list covers "..", ".", a leading or trailing separator, an empty middle component and a
    // "." component.
    const WCHAR* badFolders[] = {escape, inner, u"..", u".", u"\\F", u"F\\", u"F\\\\G", u"F\\.\\G"};
    {
        auto store = this->Open(kEntity);
        ASSERT_TRUE(store->SetDword(u"F", u"V", 1));
        for (const WCHAR* folder : badFolders) {
            SCOPED_TRACE(testing::Message() << Text(folder).size() << " characters");
            uint32_t n = 5;
            EXPECT_EQ(store->SetDword(folder, u"V", 9), 0u);
            EXPECT_EQ(store->GetDword(folder, u"V", &n), 0u);
            EXPECT_EQ(n, 5u);
            EXPECT_EQ(store->SetString(folder, u"S", u"s"), 0u);
            EXPECT_EQ(store->SetBinary(folder, u"B", "b", 1), 0u);
            EXPECT_EQ(store->CreateFolder(folder, u"X"), 0u);
            // A bad path must also be refused when it is passed as CreateFolder's name.
            EXPECT_EQ(store->CreateFolder(nullptr, folder), 0u);
            EXPECT_EQ(store->DeleteFolder(folder), 0u);
            EXPECT_EQ(SubFolders(*store, folder).ok, 0u);
            EXPECT_EQ(Values(*store, folder).ok, 0u);
        }
        // Null, empty, "..", and names holding a separator must be refused as value names.
        const WCHAR* badNames[] = {nullptr, u"", u"..", u"\\V", u"F\\V"};
        for (const WCHAR* name : badNames) {
            uint32_t n = 5;
            EXPECT_EQ(store->SetDword(nullptr, name, 9), 0u);
            EXPECT_EQ(store->GetDword(nullptr, name, &n), 0u);
            EXPECT_EQ(n, 5u);
            EXPECT_EQ(store->SetString(u"F", name, u"s"), 0u);
        }
        uint32_t n = 0;
        // The refused writes tried to store 9; "F\V" must still hold 1.
        EXPECT_TRUE(store->GetDword(u"F", u"V", &n));
        EXPECT_EQ(n, 1u);
    }
    // The neighbour's values must still be 1, showing that no escape path reached them.
    auto store = this->Open(kNeighbour);
    uint32_t n = 0;
    EXPECT_TRUE(store->GetDword(u"F", u"V", &n));
    EXPECT_EQ(n, 1u);
    EXPECT_TRUE(store->GetDword(nullptr, u"V", &n));
    EXPECT_EQ(n, 1u);
}

// Custom event and action lists must round-trip through folders of the form "Id 0x" plus eight
// lower-case hex digits; reads must skip folders with no id and replace what the target list held.
TYPED_TEST_P(ConfigStoreContract, CustomListItemsRoundTrip) {
    TCustomEventList events(0);
    events.Add(std::make_unique<TCustomEvent>(0x800002, u"Door forced"));
    auto marked = std::make_unique<TCustomEvent>(0x800001, u"Glass break");
    // A deleted item is still written; the read below must give it back with Deleted 0.
    marked->Deleted = 1;
    events.Add(std::move(marked));
    // A null description must read back as empty text.
    events.Add(std::make_unique<TCustomEvent>(0x8000AB, nullptr));       // folder name in lower-case hex
    // Two items share Id 0x800002 and only one folder results; the read below expects the later
    // description.
    events.Add(std::make_unique<TCustomEvent>(0x800002, u"Door held"));  // same Id: the later one stays
    TCustomActionList actions(0);
    {
        auto store = this->Open(kEntity);
        ASSERT_TRUE(store);
        EXPECT_TRUE(WriteCustomEventFolders(*store, u"CustomEventList", events));
        EXPECT_TRUE(WriteCustomActionFolders(*store, u"CustomActionList", actions));
        // A folder without an id is written next to the items; the read must skip it, giving 3
        // items rather than 4.
        EXPECT_TRUE(store->CreateFolder(u"CustomEventList", u"No id here"));
    }
    auto store = this->Open(kEntity);
    std::vector<std::u16string> folders = SubFolders(*store, u"CustomEventList").names;
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::u16string>{u"Id 0x00800001", u"Id 0x00800002", u"Id 0x008000ab",
                                                    u"No id here"}));
    // An empty list creates no folder, so enumerating it fails.
    EXPECT_EQ(SubFolders(*store, u"CustomActionList").ok, 0u) << "an empty list writes no folder";

    TCustomEventList back(0);
    // The stale item must not survive the read, which leaves only the stored items.
    back.Add(std::make_unique<TCustomEvent>(1, u"stale"));
    ReadCustomEventFolders(*store, u"CustomEventList", back);
    ASSERT_EQ(back.GetCount(), 3u);
    std::vector<std::pair<uint32_t, std::u16string>> items;
    for (const auto& e : back.GetItems()) {
        EXPECT_EQ(e->Deleted, 0) << "the deleted mark is not stored";
        items.emplace_back(e->Id, Text(e->Description));
    }
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::pair<uint32_t, std::u16string>>{
                         {0x800001, u"Glass break"}, {0x800002, u"Door held"}, {0x8000AB, u""}}));
    TCustomActionList noActions(0);
    noActions.Add(std::make_unique<TCustomAction>(1, u"stale"));
    ReadCustomActionFolders(*store, u"CustomActionList", noActions);
    // Reading a list folder that does not exist must leave the list empty.
    EXPECT_EQ(noActions.GetCount(), 0u);
}

// A new TYPED_TEST_P runs for each store only after its name is added to this registration.
REGISTER_TYPED_TEST_SUITE_P(ConfigStoreContract, MissingValuesLeaveTheCallersDefaults,
                            ValuesRoundTripWithTheirTypes, WritesCreateTheirFolders,
                            BinaryCapacityAndSizeRules, ValuesOfAnotherTypeOrSizeLeaveTheCallersDefaults,
                            TimestampsAreKeptAsEightBytes, EnumerationListsDirectChildrenInTheStoresOrder,
                            DeleteFolderRemovesTheWholeSubtreeOnly,
                            HeaderRoundTripsWithPresenceBitsAndTimestamps, VersionReadAndWrite,
                            DeleteEntityRemovesEverythingOfThatEntityOnly,
                            PathsThatWouldLeaveTheEntityAreRefused, CustomListItemsRoundTrip);

}  // namespace config_store_contract
