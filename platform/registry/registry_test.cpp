/*
 * Exercises the registry calls through their stated contract, each test on the hives of a fresh
 * fixture. The contract covers creating and opening keys, names without case, enumeration order
 * and walks by index, value buffers and sizes, write times, deletion, handle and access checks,
 * per-machine hives, transactions, an armed write failure and batched value writes. RegistryTest
 * holds a registry::TemporaryHiveFolder for each test's duration and offers helpers that create
 * keys, write text and dwords, and read back text and the names of sub-keys and values. Two tests
 * run without the fixture: one points VEXA_REGISTRY_DIR at its own folder, and one checks teardown
 * order at process exit in a child process.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/kernel/system_time.h"
#include "platform/registry/registry_name.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/registry/registry_transaction.h"
#include "platform/registry/registry_values.h"
#include "platform/registry/registry_values_testing.h"

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // As a fixture member it is constructed before each test body and destroyed after it.
    registry::TemporaryHiveFolder folder_;

    // A failed call is recorded with EXPECT rather than ending the test, so callers carry on with
    // whatever key the call left.
    static HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_ALL_ACCESS, nullptr, &key, disposition));
        return key;
    }
    static LONG SetText(HKEY key, const char16_t* name, std::u16string_view text) {
        // The size counts one unit past the view for the terminator, so the text must be followed
        // by a zero, as the literals passed here are: u"first" gives 12 bytes.
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    static LONG SetDword(HKEY key, const char16_t* name, DWORD v) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    }
    static std::u16string GetText(HKEY key, const char16_t* name) {
        // A zeroed buffer of 256 units offers 512 bytes. Any failure reads as "<missing>", any
        // type other than REG_SZ as "<type>", and the text stops at its first zero.
        WCHAR buffer[256] = {};
        DWORD size = sizeof(buffer), type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS)
            return u"<missing>";
        return type == REG_SZ ? std::u16string(buffer) : u"<type>";
    }
    static std::vector<std::u16string> SubKeys(HKEY key) {
        std::vector<std::u16string> names;
        // Indexes 0, 1, 2 are asked in order on one thread, so each call continues after the
        // previous name. chars is reset on each pass because the call overwrites it with the
        // name's length.
        for (DWORD i = 0;; ++i) {
            WCHAR name[256];
            DWORD chars = 256;
            LONG err = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (err == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(ERROR_SUCCESS, err);
            names.emplace_back(name, chars);
        }
        return names;
    }
    // This is the same walk over value names in creation order; neither type nor data is asked.
    static std::vector<std::u16string> Values(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD i = 0;; ++i) {
            WCHAR name[256];
            DWORD chars = 256;
            LONG err = RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (err == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(ERROR_SUCCESS, err);
            names.emplace_back(name, chars);
        }
        return names;
    }
};

TEST_F(RegistryTest, CreateMakesMissingParentsAndOpenFindsThem) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\Product", &disposition);
    // The first call makes all three keys on the path, so it reports a new key.
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    RegCloseKey(key);
    key = Create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\Product", &disposition);
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    RegCloseKey(key);

    HKEY vendor = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vendor", 0, KEY_READ, &vendor));
    EXPECT_EQ(std::vector<std::u16string>{u"Product"}, SubKeys(vendor));
    RegCloseKey(vendor);

    // The handle is preset to a non-null value so that the check below proves a failed open writes
    // nullptr.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nope", 0, KEY_READ, &missing));
    EXPECT_EQ(nullptr, missing);
    // Roots are separate trees.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vendor", 0, KEY_READ, &missing));
}

// Inside a transaction a key is made one step below a parent the transaction knows: what it answers is what
// a walk from the top answers.
TEST_F(RegistryTest, CreateBelowAKnownKeyInATransactionAnswersAsAWalkDoes) {
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    // Both keys are made inside the transaction, so Parent is known to it when Child is created
    // one step below.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Step\\Parent"));
    DWORD disposition = 0;
    HKEY child = Create(HKEY_LOCAL_MACHINE, u"Step\\Parent\\Child", &disposition);
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(child, u"v", 1));
    RegCloseKey(child);
    // Every component here has another case, yet the step from the known parent folds names as a
    // walk does and opens the key made above.
    child = Create(HKEY_LOCAL_MACHINE, u"step\\PARENT\\child", &disposition);
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    EXPECT_EQ(std::vector<std::u16string>{u"v"}, Values(child));
    RegCloseKey(child);
    HKEY none = nullptr;
    // The trailing backslash leaves an empty last component.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Step\\Parent\\", 0, nullptr, 0,
                                                       KEY_ALL_ACCESS, nullptr, &none, nullptr));
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Step\\Parent", 0, KEY_READ, &parent));
    EXPECT_EQ(std::vector<std::u16string>{u"Child"}, SubKeys(parent));
    RegCloseKey(parent);
    ASSERT_EQ(ERROR_SUCCESS, registry::RollbackTransaction());
    // Rollback removes everything the transaction made, Step included.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Step", 0, KEY_READ, &parent));
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
    // Ä is 0xC4, and ä (0xE4) folds to it by subtracting 0x20; the reopen in other case below
    // relies on that.
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\MixedCase\\Ärger");
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, u"DisplayName", u"first"));
    // The same name in another case overwrites the value, and the name keeps the case it was first
    // written with.
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, u"DISPLAYNAME", u"second"));
    EXPECT_EQ(std::vector<std::u16string>{u"DisplayName"}, Values(key));
    EXPECT_EQ(u"second", GetText(key, u"displayname"));
    RegCloseKey(key);

    HKEY same = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\mixedcase\\äRGER", 0, KEY_READ, &same));
    EXPECT_EQ(u"second", GetText(same, u"DisplayName"));
    RegCloseKey(same);

    DWORD disposition = 0;
    HKEY parent = Create(HKEY_LOCAL_MACHINE, u"software\\MIXEDCASE", &disposition);
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    EXPECT_EQ(std::vector<std::u16string>{u"Ärger"}, SubKeys(parent));
    RegCloseKey(parent);
    HKEY software = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &software));
    EXPECT_EQ(std::vector<std::u16string>{u"MixedCase"}, SubKeys(software));
    RegCloseKey(software);
}

TEST_F(RegistryTest, SubKeysEnumerateSortedWithoutCaseValuesInCreationOrder) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Order");
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"ALPHA2", u"_under", u"1st"})
        RegCloseKey(Create(key, name));
    // Names compare upper-cased. '1' (0x31) sorts before every letter and '_' (0x5F) after 'Z'
    // (0x5A), so "_under" comes last, and "Alpha" precedes "ALPHA2" as its prefix.
    EXPECT_EQ((std::vector<std::u16string>{u"1st", u"Alpha", u"ALPHA2", u"beta", u"gamma", u"_under"}),
              SubKeys(key));

    for (const char16_t* name : {u"zeta", u"alpha", u"mid"}) ASSERT_EQ(ERROR_SUCCESS, SetDword(key, name, 1));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"ZETA", 2));  // overwriting keeps the place
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, u"alpha"));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"alpha", 3));  // re-created goes last
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, nullptr, u"default"));
    // zeta keeps its first place despite the write to ZETA, alpha moves behind mid by being
    // re-created, and the default value, created last, shows as an empty name.
    EXPECT_EQ((std::vector<std::u16string>{u"zeta", u"mid", u"alpha", u""}), Values(key));
    EXPECT_EQ(u"default", GetText(key, u""));
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueryValueAnswersSizeAndRefusesSmallBuffersUntouched) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Query");
    const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"Blob", 0, REG_BINARY, data, sizeof(data)));

    DWORD type = 0, size = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Blob", nullptr, &type, nullptr, &size));
    EXPECT_EQ(DWORD{REG_BINARY}, type);
    EXPECT_EQ(8u, size);

    BYTE small[4] = {9, 9, 9, 9};
    size = sizeof(small);
    // A 4-byte buffer is offered for 8 bytes: the needed size comes back and the sentinel bytes
    // stay 9.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key, u"Blob", nullptr, &type, small, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ((std::vector<BYTE>{9, 9, 9, 9}), std::vector<BYTE>(small, small + 4));

    BYTE big[16] = {};
    size = sizeof(big);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Blob", nullptr, nullptr, big, &size));
    EXPECT_EQ(std::vector<BYTE>(data, data + 8), std::vector<BYTE>(big, big + size));

    // An empty value and an unknown type keep exactly what was written.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"Empty", 0, REG_SZ, nullptr, 0));
    // size still holds 8 from the read above; the empty value answers 0.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Empty", nullptr, &type, big, &size));
    EXPECT_EQ(0u, size);
    // Three bytes with no terminator and an odd length are kept under REG_MULTI_SZ without any
    // check.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"Multi", 0, REG_MULTI_SZ, data, 3));
    size = sizeof(big);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Multi", nullptr, &type, big, &size));
    EXPECT_EQ(DWORD{REG_MULTI_SZ}, type);
    EXPECT_EQ(3u, size);

    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, u"None", nullptr, &type, big, &size));
    // A data buffer without a size pointer is refused.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(key, u"Blob", nullptr, nullptr, big, nullptr));
    // Null data with a nonzero size is refused.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueExW(key, u"Bad", 0, REG_BINARY, nullptr, 4));
    RegCloseKey(key);
}

// RegGetValueW opens, reads and closes in one call: the types it is told to take, missing keys and values
// alike, text answered with its terminating zero, and the buffer rules of RegQueryValueExW.
TEST_F(RegistryTest, GetValueReadsThroughASubKeyInOneCall) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Get\\Deep");
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, u"Text", u"abc"));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Number", 7));
    const BYTE blob[4] = {1, 2, 3, 4};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"Blob", 0, REG_BINARY, blob, sizeof blob));
    const char16_t unterminated[2] = {u'h', u'i'};
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, u"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated),
                             sizeof unterminated));
    // Three bytes under REG_SZ: the odd byte is completed with a zero before a zero unit is added,
    // which gives the 6 bytes expected below.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"Odd", 0, REG_SZ, blob, 3));

    struct Case {
        const char16_t* subKey;
        const char16_t* value;
        DWORD flags;
        LONG result;
        DWORD type;
        std::vector<BYTE> data;
    };
    // "abc" was written with its terminator: four UTF-16 units, eight bytes.
    const std::vector<BYTE> abc = {'a', 0, 'b', 0, 'c', 0, 0, 0};
    const Case cases[] = {
        {u"get\\DEEP", u"text", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, abc},
        {u"Get\\Deep", u"Number", RRF_RT_REG_DWORD, ERROR_SUCCESS, REG_DWORD, {7, 0, 0, 0}},
        {u"Get\\Deep",
         u"Blob",
         RRF_RT_REG_BINARY | RRF_RT_REG_DWORD,
         ERROR_SUCCESS,
         REG_BINARY,
         {1, 2, 3, 4}},
        {u"Get\\Deep", u"Blob", RRF_RT_ANY, ERROR_SUCCESS, REG_BINARY, {1, 2, 3, 4}},
        // A type the flags do not take, and data that would not fit, reach no buffer.
        {u"Get\\Deep", u"Number", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0, {}},
        // Text without its zero is answered with one; an odd last byte is completed first.
        {u"Get\\Deep", u"Bare", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, {'h', 0, 'i', 0, 0, 0}},
        {u"Get\\Deep", u"Odd", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, {1, 2, 3, 0, 0, 0}},
        // A missing value and a missing key answer alike.
        {u"Get\\Deep", u"None", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0, {}},
        {u"Get\\Gone", u"Text", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0, {}},
        {u"Get\\\\Deep", u"Text", RRF_RT_ANY, ERROR_INVALID_PARAMETER, 0, {}},
        {u"Get\\Deep", u"Text", 0, ERROR_INVALID_PARAMETER, 0, {}},
        {u"Get\\Deep", u"Text", RRF_RT_ANY | 0x00010000, ERROR_INVALID_PARAMETER, 0, {}},
    };
    // On failure the sentinels 99 and 0xEE prove that neither the type nor the buffer was written.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)));
        BYTE data[32];
        std::fill(std::begin(data), std::end(data), 0xEE);
        DWORD type = 99, size = sizeof data;
        EXPECT_EQ(c.result, RegGetValueW(HKEY_LOCAL_MACHINE, c.subKey, c.value, c.flags, &type, data, &size));
        if (c.result != ERROR_SUCCESS) {
            EXPECT_EQ(99u, type);
            EXPECT_EQ(0xEE, data[0]);
            continue;
        }
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.data, std::vector<BYTE>(data, data + size));
    }

    // The size alone, and a buffer too small: the size needed, the buffer untouched.
    DWORD size = 0;
    // A null buffer with a size pointer answers the eight bytes of "abc" and its terminator.
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(key, nullptr, u"Text", RRF_RT_REG_SZ, nullptr, nullptr, &size));
    EXPECT_EQ(8u, size);
    BYTE small[4] = {9, 9, 9, 9};
    size = sizeof small;
    // An empty sub-key means the handle's own key, as nullptr does above.
    EXPECT_EQ(ERROR_MORE_DATA, RegGetValueW(key, u"", u"Text", RRF_RT_REG_SZ, nullptr, small, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ((std::vector<BYTE>{9, 9, 9, 9}), std::vector<BYTE>(small, small + 4));
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegGetValueW(key, nullptr, u"Text", RRF_RT_ANY, nullptr, small, nullptr));

    // Through its own key a handle needs the right to query; through a sub-key it needs none.
    HKEY parent = nullptr;
    // This handle has only KEY_SET_VALUE and lacks KEY_QUERY_VALUE, which matters only when
    // reading through the handle's own key.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Get", 0, KEY_SET_VALUE, &parent));
    size = sizeof small;
    EXPECT_EQ(ERROR_SUCCESS,
              RegGetValueW(parent, u"Deep", u"Number", RRF_RT_REG_DWORD, nullptr, small, &size));
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegGetValueW(parent, nullptr, u"Number", RRF_RT_ANY, nullptr, small, &size));
    RegCloseKey(parent);

    // A handle whose key is gone says so.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Get\\Deep"));
    size = sizeof small;
    EXPECT_EQ(ERROR_KEY_DELETED, RegGetValueW(key, nullptr, u"Number", RRF_RT_ANY, nullptr, small, &size));
    RegCloseKey(key);
}

// A transaction reads a key's sub-keys once, with their values, when it first counts or lists them; its own
// changes keep what it read current, and a key with more sub-keys than it keeps is listed all the same.
TEST_F(RegistryTest, ATransactionKeepsTheSubKeysItListedCurrent) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Listed");
    for (const char16_t* name : {u"b", u"D"}) {
        HKEY child = Create(key, name);
        ASSERT_EQ(ERROR_SUCCESS, SetDword(child, u"v", 1));
        RegCloseKey(child);
    }
    auto count = [&] {
        DWORD n = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &n, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr));
        return n;
    };
    auto open = [&](const char16_t* name) {
        HKEY child = nullptr;
        LONG err = RegOpenKeyExW(key, name, 0, KEY_READ, &child);
        if (child) RegCloseKey(child);
        return err;
    };
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    // This first count inside the transaction reads the sub-keys. The steps below check that its
    // own create and delete keep that reading current for lookups and counts.
    EXPECT_EQ(2u, count());
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, open(u"c"));
    RegCloseKey(Create(key, u"C"));
    // "B" removes the key created as "b". C takes its place, so the count stays 2.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(key, u"B"));
    EXPECT_EQ(ERROR_SUCCESS, open(u"c"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, open(u"b"));
    EXPECT_EQ(2u, count());
    EXPECT_EQ((std::vector<std::u16string>{u"C", u"D"}), SubKeys(key));
    HKEY d = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, u"d", 0, KEY_ALL_ACCESS, &d));
    EXPECT_EQ(ERROR_SUCCESS, SetDword(d, u"v", 2));
    DWORD v = 0, size = sizeof v;
    // This read goes through key and the sub-key path after the write went through d; both routes
    // must see v = 2.
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(key, u"D", u"V", RRF_RT_REG_DWORD, nullptr, &v, &size));
    EXPECT_EQ(2u, v);
    RegCloseKey(d);
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    EXPECT_EQ((std::vector<std::u16string>{u"C", u"D"}), SubKeys(key));

    HKEY many = Create(key, u"Many");
    for (int i = 0; i < 300; ++i) {
        // Names are k, then 'A'..'L', then 'a'..'z'. i = 287 gives "kLb", so "KLB" below exists,
        // and the largest, i = 299, gives "kLn"; all 300 are distinct.
        const std::u16string name = u"k" + std::u16string(1, static_cast<char16_t>(u'A' + i / 26)) +
                                    std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
        RegCloseKey(Create(many, name.c_str()));
    }
    // A read-only transaction over 300 sub-keys: both the full listing and the lookup by name must
    // find them.
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginReadTransaction());
    EXPECT_EQ(300u, SubKeys(many).size());
    HKEY child = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(many, u"KLB", 0, KEY_READ, &child));
    RegCloseKey(child);
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    RegCloseKey(many);
    RegCloseKey(key);
}

// A walk by index continues after the name it was last answered: other handles' changes before that name
// neither skip nor repeat one, a name added after it is met, and any other index counts from the start.
TEST_F(RegistryTest, AWalkByIndexContinuesAfterItsLastAnswer) {
    HKEY walk = Create(HKEY_LOCAL_MACHINE, u"Walk");
    for (const char16_t* name : {u"B", u"D", u"F", u"H"}) RegCloseKey(Create(walk, name));
    HKEY other = Create(HKEY_LOCAL_MACHINE, u"Walk");
    auto at = [&](DWORD index) {
        WCHAR name[16];
        DWORD chars = 16;
        LONG err = RegEnumKeyExW(walk, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        return err == ERROR_SUCCESS         ? std::u16string(name, chars)
               : err == ERROR_NO_MORE_ITEMS ? u"<end>"
                                            : u"<error>";
    };
    EXPECT_EQ(u"B", at(0));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(other, u"B"));  // before the walk's place: nothing is skipped
    // Continuing after B gives D, whereas counting from the start of D F H would give F.
    EXPECT_EQ(u"D", at(1));
    RegCloseKey(Create(other, u"C"));  // before its place: not met
    RegCloseKey(Create(other, u"E"));  // after it: met
    // Index 2 continues after D and skips C, which lies before the walk's place.
    EXPECT_EQ(u"E", at(2));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(other, u"F"));
    // F is gone, so the name after E is H.
    EXPECT_EQ(u"H", at(3));
    EXPECT_EQ(u"<end>", at(4));
    // Any other index counts in the key's order as it stands: C D E H.
    EXPECT_EQ(u"E", at(2));
    EXPECT_EQ(u"C", at(0));
    // Index 4 after index 0 also counts from the start: four names, so the end.
    EXPECT_EQ(u"<end>", at(4));

    // Inside a transaction the walk sees the transaction's own changes the same way.
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    EXPECT_EQ(u"C", at(0));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(other, u"C"));
    // The walk continues after C even though the transaction deleted C; counting from D E H would
    // give E instead.
    EXPECT_EQ(u"D", at(1));
    EXPECT_EQ(u"E", at(2));
    // Rollback restores C.
    EXPECT_EQ(ERROR_SUCCESS, registry::RollbackTransaction());
    RegCloseKey(other);
    RegCloseKey(walk);
}

TEST_F(RegistryTest, EnumerationAndInfoReportNamesThatDoNotFitAndTheLongest) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Info");
    RegCloseKey(Create(key, u"abcdef"));
    RegCloseKey(Create(key, u"xy"));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, u"LongerName", u"12345"));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"d", 7));

    WCHAR name[6] = {u'?', u'?', u'?', u'?', u'?', u'?'};
    DWORD chars = 6;  // "abcdef" needs 7 with its terminator
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(u'?', name[0]);
    chars = 6;
    DWORD type = 0, data = 0, size = sizeof(data);
    // Value index 1 is d, created after LongerName; its single character fits the six offered.
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumValueW(key, 1, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size));
    EXPECT_EQ(u"d", std::u16string(name, chars));
    EXPECT_EQ(7u, data);
    chars = 6;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(key, 2, name, &chars, nullptr, nullptr, nullptr, nullptr));

    DWORD sub_keys = 0, max_sub = 0, values = 0, max_name = 0, max_data = 0;
    FILETIME written{};
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &sub_keys, &max_sub, nullptr,
                                              &values, &max_name, &max_data, nullptr, &written));
    EXPECT_EQ(2u, sub_keys);
    // The maxima work out as follows: "abcdef" gives 6 characters and "LongerName" 10. "12345"
    // with its terminator is 6 units, 12 bytes, which beats the dword's 4.
    EXPECT_EQ(6u, max_sub);
    EXPECT_EQ(2u, values);
    EXPECT_EQ(10u, max_name);
    EXPECT_EQ(12u, max_data);
    // A nonzero high part shows that a write time was stamped.
    EXPECT_NE(0u, written.dwHighDateTime);
    RegCloseKey(key);
}

// Write times come from the system's calendar clock, so a test that holds the clock still sees them.
TEST_F(RegistryTest, WriteTimesFollowTheCalendarClock) {
    const FILETIME created{0x11223344u, 0x01D80000u};
    const FILETIME changed{0x55667788u, 0x01D90000u};
    auto same = [](const FILETIME& a, const FILETIME& b) {
        return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
    };
    HKEY parent = Create(HKEY_LOCAL_MACHINE, u"Times");
    HKEY child = nullptr;
    {
        // The fake clock lives only in this block, so only Child's creation sees created.
        test_clock::FakeSystemTime clock(created);
        child = Create(parent, u"Child");
    }
    FILETIME written{};
    WCHAR name[16];
    DWORD chars = 16;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(parent, 0, name, &chars, nullptr, nullptr, nullptr, &written));
    EXPECT_TRUE(same(created, written));
    {
        test_clock::FakeSystemTime clock(changed);
        ASSERT_EQ(ERROR_SUCCESS, SetDword(child, u"v", 1));
    }
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(child, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, &written));
    EXPECT_TRUE(same(changed, written));
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, &written));
    // The parent took created when Child was made below it; the later value write in Child left
    // the parent's time unchanged.
    EXPECT_TRUE(same(created, written));
    RegCloseKey(child);
    RegCloseKey(parent);
}

// A transaction's changes carry one write time, that of its first change, whenever it commits.
TEST_F(RegistryTest, WriteTimesOfATransactionAreThoseOfItsFirstChange) {
    const FILETIME first{0x11223344u, 0x01D80000u};
    const FILETIME later{0x55667788u, 0x01D90000u};
    HKEY parent = Create(HKEY_LOCAL_MACHINE, u"Shared");
    HKEY existing = Create(parent, u"Existing");
    HKEY child = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    {
        test_clock::FakeSystemTime clock(first);
        child = Create(parent, u"Child");
    }
    {
        // first covered only the creation; every later change, and the commit, run under later.
        test_clock::FakeSystemTime clock(later);
        ASSERT_EQ(ERROR_SUCCESS, SetDword(child, u"v", 1));
        ASSERT_EQ(ERROR_SUCCESS, SetDword(existing, u"v", 1));
        ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    }
    // existing was made before the transaction under the real clock, yet its write inside the
    // transaction carries first as well.
    for (HKEY key : {parent, existing, child}) {
        FILETIME written{};
        ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, &written));
        EXPECT_EQ(first.dwLowDateTime, written.dwLowDateTime);
        EXPECT_EQ(first.dwHighDateTime, written.dwHighDateTime);
    }
    for (HKEY key : {child, existing, parent}) RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithSubKeysAndRoots) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Del\\Child");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"v", 1));
    // Del still has Child, so it is refused.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Del"));
    // The mixed-case path DEL\child matches Del\Child once folded.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"DEL\\child"));
    // The handle outlives its key and says so.
    EXPECT_EQ(ERROR_KEY_DELETED, SetDword(key, u"v", 2));
    // Closing a handle whose key was deleted still succeeds.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Del"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Del"));
    // An empty sub-key on a predefined root names the root itself, which is refused.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""));
    // A re-created key of the same name has no values left from the old one.
    key = Create(HKEY_LOCAL_MACHINE, u"Del\\Child");
    EXPECT_EQ(u"<missing>", GetText(key, u"v"));
    RegCloseKey(key);
}

TEST_F(RegistryTest, HandlesAreCheckedForValidityAndAccess) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Handles");
    RegCloseKey(key);
    // A second close of the same handle meets an unknown handle.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, SetDword(key, u"v", 1));
    // Closing a predefined key does nothing; it is used again below.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));

    HKEY read_only = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Handles", 0, KEY_READ, &read_only));
    // KEY_READ (0x20019) contains neither KEY_SET_VALUE (0x0002) nor KEY_CREATE_SUB_KEY (0x0004).
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(read_only, u"v", 1));
    HKEY child = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegCreateKeyExW(read_only, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr));
    RegCloseKey(read_only);

    HKEY write_only = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Handles", 0, KEY_SET_VALUE, &write_only));
    EXPECT_EQ(ERROR_SUCCESS, SetDword(write_only, u"v", 1));
    DWORD size = 0;
    // KEY_SET_VALUE lacks KEY_QUERY_VALUE (0x0001), so even a size-only query is denied.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExW(write_only, u"v", nullptr, nullptr, nullptr, &size));
    RegCloseKey(write_only);
}

TEST_F(RegistryTest, MalformedPathsAreRefused) {
    HKEY key = nullptr;
    // 256 units is one past kMaxKeyNameLength.
    std::u16string long_name(256, u'k');
    for (std::u16string path :
         {std::u16string(u"a\\\\b"), std::u16string(u"\\a"), std::u16string(u"a\\"), long_name}) {
        SCOPED_TRACE(path.size());
        EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
    }
    // A null sub-key to delete is refused as a parameter, unlike the empty one, which names the
    // root.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr));
    // 0x1234 was never handed out, so it is an unknown handle.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), u"a", 0, KEY_READ, &key));
}

TEST_F(RegistryTest, EachMachineHasItsOwnHive) {
    HKEY alpha = nullptr, beta = nullptr, local = nullptr;
    // A leading "\\" and upper case still reach the same hive as "alpha" below.
    ASSERT_EQ(ERROR_SUCCESS, RegConnectRegistryW(u"\\\\ALPHA", HKEY_LOCAL_MACHINE, &alpha));
    ASSERT_EQ(ERROR_SUCCESS, RegConnectRegistryW(u"beta", HKEY_LOCAL_MACHINE, &beta));
    ASSERT_EQ(ERROR_SUCCESS, RegConnectRegistryW(nullptr, HKEY_LOCAL_MACHINE, &local));

    HKEY key = Create(alpha, u"Shared\\Key");
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, u"Who", u"alpha"));
    RegCloseKey(key);
    key = Create(HKEY_LOCAL_MACHINE, u"Shared\\Key");
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, u"Who", u"local"));
    RegCloseKey(key);

    auto who = [](HKEY root) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root, u"Shared\\Key", 0, KEY_READ, &k) != ERROR_SUCCESS)
            return std::u16string(u"<none>");
        std::u16string text = GetText(k, u"Who");
        RegCloseKey(k);
        return text;
    };
    EXPECT_EQ(u"alpha", who(alpha));
    // beta was connected but never written, so its hive has no such key.
    EXPECT_EQ(u"<none>", who(beta));
    // nullptr reaches the local hive, where the write through HKEY_LOCAL_MACHINE put "local".
    EXPECT_EQ(u"local", who(local));
    HKEY alpha_again = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegConnectRegistryW(u"alpha", HKEY_LOCAL_MACHINE, &alpha_again));
    EXPECT_EQ(u"alpha", who(alpha_again));
    for (HKEY k : {alpha, beta, local, alpha_again}) EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(k));

    HKEY refused = nullptr;
    // Another machine is connected only through HKEY_LOCAL_MACHINE or HKEY_USERS, so its
    // HKEY_CURRENT_USER is refused, while locally every root connects.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegConnectRegistryW(u"alpha", HKEY_CURRENT_USER, &refused));
    EXPECT_EQ(ERROR_SUCCESS, RegConnectRegistryW(u"localhost", HKEY_CURRENT_USER, &refused));
    RegCloseKey(refused);
    // Refused here: a bare "..", both separators, a leading dot, a double dot inside a name, and a
    // non-ASCII letter.
    for (const char16_t* bad : {u"..", u"a/b", u"a\\b", u".hidden", u"x..y", u"h\u00e9"})
        EXPECT_EQ(ERROR_BAD_NETPATH, RegConnectRegistryW(bad, HKEY_LOCAL_MACHINE, &refused))
            << (bad[0] == '.');
}

// A transaction remembers the values of the keys it reads; a key that grows past what it remembers is read
// afresh, its values all there.
TEST_F(RegistryTest, AKeyGrowingPastTheRememberedValuesKeepsThemAll) {
    // The key exists before the transaction starts, so all 200 values are created inside it.
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Many");
    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    // Names are v, then 'A'..'Z', then 'a'..'h'. n = 199 gives "vRh", and the pair (n % 26, n /
    // 26) keeps all 200 names distinct.
    for (DWORD n = 0; n < 200; ++n) {
        const std::u16string name{u'v', static_cast<char16_t>(u'A' + n % 26),
                                  static_cast<char16_t>(u'a' + n / 26)};
        ASSERT_EQ(ERROR_SUCCESS, SetDword(key, name.c_str(), n));
        DWORD read = 0, size = sizeof read, type = 0;
        // Each read right after its write checks that the transaction's view of the key stays
        // whole as the key grows.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&read), &size));
        EXPECT_EQ(read, n);
    }
    ASSERT_EQ(ERROR_SUCCESS, registry::CommitTransaction());
    // After the commit the key holds all 200 values, not only those the transaction remembered.
    EXPECT_EQ(Values(key).size(), 200u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, TheArmedWriteFailsAndChangesNothing) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Faults");
    // This arms a failure of the second write from here on: "first" passes and "second" fails.
    registry::FailNthWrite(2);
    EXPECT_EQ(ERROR_SUCCESS, SetDword(key, u"first", 1));
    EXPECT_EQ(ERROR_CANTWRITE, SetDword(key, u"second", 2));
    // The armed failure strikes once, and the next write goes through.
    EXPECT_EQ(ERROR_SUCCESS, SetDword(key, u"third", 3));
    // The failed write left no value, so the order is that of the two successful ones.
    EXPECT_EQ((std::vector<std::u16string>{u"first", u"third"}), Values(key));

    registry::FailNthWrite(1);
    HKEY child = nullptr;
    EXPECT_EQ(ERROR_CANTWRITE,
              RegCreateKeyExW(key, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr));
    // The failed create leaves no key behind.
    EXPECT_TRUE(SubKeys(key).empty());
    RegCloseKey(key);
}

// SetValues against RegSetValueExW value by value, on keys that start alike: the same contents, whatever
// the number of values (more than one statement's worth too) and with names given twice.
TEST_F(RegistryTest, SetValuesWritesWhatEachSetValueWouldWriteInOneCall) {
    struct Case {
        const char* what;
        std::vector<std::u16string> names;  // "" is the key's default value
    };
    const Case cases[] = {
        {"one", {u"a"}},
        {"a name again, in another case: its data last, its place first", {u"a", u"b", u"A", u"c"}},
        {"a value the key held already keeps its place", {u"held", u"x"}},
        {"the default value among them", {u"", u"d"}},
        {"more values than one statement takes, a name again across it",
         {u"v0",  u"v1",  u"v2",  u"v3",  u"v4",  u"v5",  u"v6",  u"v7",  u"v8", u"v9",
          u"v10", u"v11", u"v12", u"v13", u"v14", u"v15", u"v16", u"v17", u"V1", u"v18"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A digit per case, 0 to 4, gives each case fresh keys under Batch and Single.
        const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + round++));
        HKEY batch = Create(HKEY_LOCAL_MACHINE, (u"Batch\\" + n).c_str());
        HKEY single = Create(HKEY_LOCAL_MACHINE, (u"Single\\" + n).c_str());
        for (HKEY key : {batch, single}) {
            // "first" and "held" exist before the writes, so the batch must keep their places and
            // overwrite "held" in its place.
            ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"first", 1));
            ASSERT_EQ(ERROR_SUCCESS, SetText(key, u"held", u"before"));
        }
        std::vector<std::vector<BYTE>> data;
        std::vector<registry::ValueWrite> writes;
        for (size_t i = 0; i < c.names.size(); ++i) {
            // Each kind of value in turn: a text, a dword, bytes, nothing.
            const DWORD types[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_BINARY};
            // Types cycle by index. For example, i = 1 is a REG_DWORD of 6 bytes of value 1 (4 + 2
            // × 1), which is kept as written because types are not interpreted; every fourth value
            // is empty.
            const DWORD type = types[i % 4];
            // Pointers stored in writes stay valid as data grows, because moving an inner vector
            // keeps its buffer.
            std::vector<BYTE>& bytes =
                data.emplace_back(i % 4 == 3 ? 0 : 4 + 2 * (i % 3), static_cast<BYTE>(i));
            writes.push_back({c.names[i].empty() ? nullptr : c.names[i].c_str(), type, bytes.data(),
                              static_cast<DWORD>(bytes.size())});
        }
        for (const registry::ValueWrite& w : writes)
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(single, w.name, 0, w.type, w.data, w.size));
        ASSERT_EQ(ERROR_SUCCESS, registry::SetValues(batch, writes.data(), writes.size()));
        // Both keys must end with equal contents as read by registry_test::ValuesOf.
        EXPECT_EQ(registry_test::ValuesOf(single), registry_test::ValuesOf(batch));
        RegCloseKey(batch);
        RegCloseKey(single);
    }
}

// One call: a refused value, a refused handle or a failing write leaves every value out; a rolled-back
// transaction takes them all back.
TEST_F(RegistryTest, SetValuesWritesAllOrNothing) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"AllOrNothing");
    const DWORD one = 1;
    // This name is 16384 units, one over kMaxValueNameLength, so the valid "good" before it is not
    // written either.
    const std::u16string tooLong(registry::kMaxValueNameLength + 1, u'n');
    const registry::ValueWrite refused[] = {
        {u"good", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4},
        {tooLong.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4}};
    EXPECT_EQ(ERROR_INVALID_PARAMETER, registry::SetValues(key, refused, 2));
    const registry::ValueWrite noData[] = {{u"good", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4},
                                           {u"bad", REG_BINARY, nullptr, 4}};
    // Null data with size 4 in the second write refuses the whole call.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, registry::SetValues(key, noData, 2));
    registry::FailNthWrite(1);
    // Only the first, valid write is passed, with the next write armed to fail.
    EXPECT_EQ(ERROR_CANTWRITE, registry::SetValues(key, noData, 1));
    // An empty batch succeeds.
    EXPECT_EQ(ERROR_SUCCESS, registry::SetValues(key, nullptr, 0));
    HKEY readOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"AllOrNothing", 0, KEY_READ, &readOnly));
    EXPECT_EQ(ERROR_ACCESS_DENIED, registry::SetValues(readOnly, noData, 1));
    RegCloseKey(readOnly);
    // None of the refused or failed calls left "good" behind.
    EXPECT_TRUE(Values(key).empty());

    ASSERT_EQ(ERROR_SUCCESS, registry::BeginTransaction());
    ASSERT_EQ(ERROR_SUCCESS, registry::SetValues(key, noData, 1));
    // Inside the transaction the batch shows at once; the rollback below takes it away.
    EXPECT_EQ(std::vector<std::u16string>{u"good"}, Values(key));
    ASSERT_EQ(ERROR_SUCCESS, registry::RollbackTransaction());
    EXPECT_TRUE(Values(key).empty());
    RegCloseKey(key);
}

TEST(RegistryFolderTest, TheEnvironmentNamesTheFolder) {
    // The process id keeps this folder apart from those of other runs.
    std::string dir = ::testing::TempDir() + "vexa-registry-env-" + std::to_string(getpid());
    setenv("VEXA_REGISTRY_DIR", dir.c_str(), 1);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Env", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    RegCloseKey(key);
    unsetenv("VEXA_REGISTRY_DIR");
    // The local machine's hive was made as local.db in the folder the variable named.
    EXPECT_EQ(0, access((dir + "/local.db").c_str(), F_OK));
    std::filesystem::remove_all(dir);
}

}  // namespace

// An object of static lifetime made before the registry's first use is destroyed after the registry's own
// statics; it may still close keys and drop its hives then. Run in a fresh process, so that the order holds.
TEST(RegistryExitTest, ObjectsThatOutliveMainMayStillUseTheRegistry) {
    // The threadsafe style re-runs the test binary for the child, so the child's registry statics
    // do not exist yet when the block starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 needs the key made and the teardown finished; a crash in a late destructor
    // yields no code 0.
    EXPECT_EXIT(
        {
            struct KeyOwner {
                // Members are destroyed after the destructor's body, so the key is closed before
                // its hive folder goes.
                registry::TemporaryHiveFolder folder;
                HKEY key = nullptr;
                // owner finishes construction before the registry's first use, so under C++ order
                // this runs during std::exit after the statics the registry builds later.
                ~KeyOwner() { RegCloseKey(key); }
            };
            static KeyOwner owner;
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"AtExit", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &owner.key,
                            nullptr);
            std::exit(owner.key ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
