/*
 * Tests TRegistry against a temporary hive folder, with a seam that makes a chosen registry write
 * fail. The edge cases run one after another on a single shared object and hive, so keys written
 * by one case are still there for the next; the write failure is cleared after each case and again
 * in TearDown. The other tests check round trips of each value type, deep deletes, enumeration
 * order and name limits, and that each machine name keeps separate values.
 */
#include "core/registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"

namespace {

constexpr DWORD kHklm = TRegistry::kLocalMachine;

// An empty TStringEx gives an empty u16string without being converted, so expectations on empty
// results compare cleanly.
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

class TRegistryTest : public ::testing::Test {
protected:
    // Clears any write failure a test has armed, so it cannot reach the next test.
    void TearDown() override { registry::FailNthWrite(0); }

    // Declared before local_, so it is constructed before the registry object and destroyed after
    // it.
    registry::TemporaryHiveFolder folder_;
    TRegistry local_{kHklm, TStringEx()};
};

// A named check run against the shared local object; the name labels any failure through
// SCOPED_TRACE.
struct EdgeCase {
    const char* name;
    std::function<void(const TRegistry&)> run;
};

TEST_F(TRegistryTest, EdgeCases) {
    const std::vector<EdgeCase> cases = {
        {"root code 5 fails every operation",
         [](const TRegistry&) {
             // Root code 5 is one past kUsers, so every call below must fail, both the ones that
             // take an explicit root and the ones that use the object's own root.
             TRegistry bad(5, TStringEx());
             TStringEx s(u"keep");
             DWORD n = 7;
             bool b = true;
             BYTE buffer[4] = {};
             DWORD size = sizeof(buffer);
             EXPECT_FALSE(bad.CreateKey(5, u"K"));
             EXPECT_FALSE(bad.SetString(u"K", u"v", u"x"));
             EXPECT_FALSE(bad.SetDword(u"K", u"v", 1));
             EXPECT_FALSE(bad.SetBool(u"K", u"v", true));
             EXPECT_FALSE(bad.WriteBinary(5, u"K", u"v", buffer, size));
             EXPECT_FALSE(bad.GetString(u"K", u"v", s));
             EXPECT_FALSE(bad.GetDword(u"K", u"v", n));
             EXPECT_FALSE(bad.ReadBool(5, u"K", u"v", b));
             EXPECT_FALSE(bad.ReadBinary(5, u"K", u"v", buffer, size));
             EXPECT_FALSE(bad.EnumKey(5, nullptr, 0, s));
             EXPECT_FALSE(bad.EnumValue(5, nullptr, 0, s));
             EXPECT_FALSE(bad.GetKeyCount(5, nullptr, n));
             EXPECT_FALSE(bad.GetValueCount(5, nullptr, n));
             EXPECT_FALSE(bad.GetValueType(5, u"K", u"v", n));
             EXPECT_FALSE(bad.GetValueSize(5, u"K", u"v", n));
             EXPECT_FALSE(bad.DeleteValue(5, u"K", u"v"));
             EXPECT_FALSE(bad.DeleteKey(5, u"K"));
             // Outputs keep their starting values after every failed call, including n, which
             // GetValueType received as its type output.
             EXPECT_EQ(u"keep", Text(s));
             EXPECT_EQ(7u, n);
             EXPECT_TRUE(b);
         }},
        {"a sub-key that cannot be deleted is tried once and stays with its parent",
         [](const TRegistry& r) {
             for (const char16_t* k : {u"Three\\A", u"Three\\B", u"Three\\C"})
                 ASSERT_TRUE(r.CreateKey(kHklm, k));
             registry::FailNthWrite(3);  // after the refused delete of Three itself and the delete of A: B
             // With the armed failure, A and C are deleted, B is refused, and Three stays because
             // B is still below it.
             EXPECT_FALSE(r.DeleteKey(kHklm, u"Three"));
             DWORD n = 0;
             // The count and the enumeration both show that B is the only sub-key left.
             ASSERT_TRUE(r.GetKeyCount(kHklm, u"Three", n));
             EXPECT_EQ(1u, n);
             TStringEx left;
             ASSERT_TRUE(r.EnumKey(kHklm, u"Three", 0, left));
             EXPECT_EQ(u"B", Text(left));
         }},
        // A value that exists reads as true whatever its type; the last error tells what was read.
        {"a string read of a dword value answers true with out emptied",
         [](const TRegistry& r) {
             ASSERT_TRUE(r.WriteDword(kHklm, u"Types", u"d", 5));
             TStringEx out(u"stale");
             // The dword value exists, so the read answers true, but the text is emptied and the
             // last error records the type mismatch.
             EXPECT_TRUE(r.ReadString(kHklm, u"Types", u"d", out));
             EXPECT_EQ(0u, out.GetLength());
             EXPECT_EQ(ERROR_UNSUPPORTED_TYPE, r.GetLastError());
         }},
        {"a string read of a missing value fails with out emptied",
         [](const TRegistry& r) {
             ASSERT_TRUE(r.CreateKey(kHklm, u"Types"));
             TStringEx out(u"stale");
             // A missing value under an existing key empties out; contrast the next case, where
             // the key itself is missing and out is left alone.
             EXPECT_FALSE(r.ReadString(kHklm, u"Types", u"none", out));
             EXPECT_EQ(0u, out.GetLength());
         }},
        {"a string read under a missing key fails with out unchanged",
         [](const TRegistry& r) {
             TStringEx out(u"default");
             EXPECT_FALSE(r.ReadString(kHklm, u"NoSuchKey", u"v", out));
             EXPECT_EQ(u"default", Text(out));
         }},
        {"a dword read of a string value answers true with out unchanged",
         [](const TRegistry& r) {
             ASSERT_TRUE(r.WriteString(kHklm, u"Types", u"s", u"12"));
             DWORD out = 99;
             EXPECT_TRUE(r.ReadDword(kHklm, u"Types", u"s", out));
             EXPECT_EQ(99u, out);
             EXPECT_EQ(ERROR_UNSUPPORTED_TYPE, r.GetLastError());
             bool flag = true;
             // ReadBool of a string value behaves like ReadDword: true, with flag left unchanged.
             EXPECT_TRUE(r.ReadBool(kHklm, u"Types", u"s", flag));
             EXPECT_TRUE(flag);
             // Only a value that is not there at all answers false, with ERROR_FILE_NOT_FOUND.
             EXPECT_FALSE(r.ReadDword(kHklm, u"Types", u"none", out));
             EXPECT_EQ(ERROR_FILE_NOT_FOUND, r.GetLastError());
         }},
        {"a binary read into a smaller buffer answers true with size and buffer unchanged",
         [](const TRegistry& r) {
             const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             ASSERT_TRUE(r.WriteBinary(kHklm, u"Bin", u"b", data, sizeof(data)));
             BYTE buffer[4] = {9, 9, 9, 9};
             DWORD size = sizeof(buffer);
             // An 8-byte value does not fit a 4-byte buffer: the answer is true with
             // ERROR_MORE_DATA, size stays 4 and every buffer byte stays 9.
             EXPECT_TRUE(r.ReadBinary(kHklm, u"Bin", u"b", buffer, size));
             EXPECT_EQ(ERROR_MORE_DATA, r.GetLastError());
             EXPECT_EQ(4u, size);
             EXPECT_EQ((std::vector<BYTE>{9, 9, 9, 9}), std::vector<BYTE>(buffer, buffer + 4));
         }},
        {"a binary read of another type answers true with size and buffer unchanged",
         [](const TRegistry& r) {
             ASSERT_TRUE(r.WriteDword(kHklm, u"Bin", u"d", 0x01020304));
             BYTE buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
             DWORD size = sizeof(buffer);
             // A 4-byte dword would fit the 8-byte buffer, yet its type is refused: size stays 8
             // and nothing is copied.
             EXPECT_TRUE(r.ReadBinary(kHklm, u"Bin", u"d", buffer, size));
             EXPECT_EQ(ERROR_UNSUPPORTED_TYPE, r.GetLastError());
             EXPECT_EQ(8u, size);
             EXPECT_EQ(9, buffer[0]);
         }},
        {"a binary read under a missing key sets size to 0",
         [](const TRegistry& r) {
             BYTE buffer[4] = {};
             DWORD size = sizeof(buffer);
             // A failed open sets size to 0, unlike the mismatches above, which leave it alone.
             EXPECT_FALSE(r.ReadBinary(kHklm, u"NoSuchKey", u"b", buffer, size));
             EXPECT_EQ(0u, size);
         }},
        {"a binary write of null data deletes the value and creates a missing key",
         [](const TRegistry& r) {
             const BYTE data[2] = {1, 2};
             ASSERT_TRUE(r.WriteBinary(kHklm, u"Bin", u"gone", data, sizeof(data)));
             // Null data turns the write into a delete; GetValueSize then fails because the value
             // is gone.
             EXPECT_TRUE(r.WriteBinary(kHklm, u"Bin", u"gone", nullptr, 0));
             DWORD size = 0;
             EXPECT_FALSE(r.GetValueSize(kHklm, u"Bin", u"gone", size));
             // There was no value to delete (false); the key is made all the same.
             EXPECT_FALSE(r.WriteBinary(kHklm, u"Fresh\\Key", u"v", nullptr, 0));
             DWORD n = 0;
             EXPECT_TRUE(r.GetValueCount(kHklm, u"Fresh\\Key", n));
             EXPECT_EQ(0u, n);
         }},
        {"a string write of a null text writes an empty REG_SZ",
         [](const TRegistry& r) {
             // A null text still creates a REG_SZ value, 0 bytes long, which reads back as an
             // empty string and answers true.
             ASSERT_TRUE(r.WriteString(kHklm, u"Str", u"empty", nullptr));
             DWORD type = 0, size = 99;
             ASSERT_TRUE(r.GetValueType(kHklm, u"Str", u"empty", type));
             EXPECT_EQ(TRegistry::kTypeString, type);
             ASSERT_TRUE(r.GetValueSize(kHklm, u"Str", u"empty", size));
             EXPECT_EQ(0u, size);
             TStringEx out(u"stale");
             EXPECT_TRUE(r.ReadString(kHklm, u"Str", u"empty", out));
             EXPECT_EQ(0u, out.GetLength());
         }},
        {"an empty machine name is the local registry; a remote one offers no HKEY_CURRENT_USER",
         [](const TRegistry& r) {
             // An empty machine name leaves GetMachineName null.
             EXPECT_EQ(nullptr, r.GetMachineName());
             // The local HKEY_CURRENT_USER value exists, so the remote failures below come from
             // the root, not from a missing value.
             ASSERT_TRUE(r.WriteString(TRegistry::kCurrentUser, u"User", u"v", u"local"));
             TRegistry remote(TRegistry::kCurrentUser, TStringEx(u"otherhost"));
             EXPECT_EQ(u"otherhost", std::u16string(remote.GetMachineName()));
             TStringEx out;
             EXPECT_FALSE(remote.ReadString(TRegistry::kCurrentUser, u"User", u"v", out));
             EXPECT_FALSE(remote.WriteString(TRegistry::kCurrentUser, u"User", u"v", u"x"));
             // HKEY_LOCAL_MACHINE is offered remotely, so the same object can write there.
             EXPECT_TRUE(remote.WriteString(kHklm, u"Remote", u"v", u"there"));
         }},
    };
    // Every case receives local_, so state carries over from one case to the next; the write
    // failure is cleared after each case so it affects only the case that armed it.
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(local_);
        registry::FailNthWrite(0);
    }
}

TEST_F(TRegistryTest, ValuesRoundTripWithTheirTypes) {
    const TRegistry& r = local_;
    // The non-ASCII text and the dword just below 0xFFFFFFFF check that values come back
    // unchanged, with no narrowing or sign change.
    ASSERT_TRUE(r.SetString(u"Round\\Trip", u"Name", u"Wert \u00e4\u00df"));
    ASSERT_TRUE(r.SetDword(u"Round\\Trip", u"Count", 0xFFFFFFFEu));
    ASSERT_TRUE(r.SetBool(u"Round\\Trip", u"On", true));
    const BYTE data[3] = {0, 0xFF, 7};
    ASSERT_TRUE(r.WriteBinary(kHklm, u"Round\\Trip", u"Blob", data, sizeof(data)));

    TStringEx text;
    // The key path and value name are given in another case and still match, because registry
    // names compare without regard to case.
    ASSERT_TRUE(r.GetString(u"ROUND\\trip", u"name", text));
    EXPECT_EQ(u"Wert \u00e4\u00df", Text(text));
    DWORD n = 0;
    ASSERT_TRUE(r.GetDword(u"Round\\Trip", u"Count", n));
    EXPECT_EQ(0xFFFFFFFEu, n);
    bool on = false;
    ASSERT_TRUE(r.ReadBool(kHklm, u"Round\\Trip", u"On", on));
    EXPECT_TRUE(on);
    BYTE buffer[16] = {};
    DWORD size = sizeof(buffer);
    ASSERT_TRUE(r.ReadBinary(kHklm, u"Round\\Trip", u"Blob", buffer, size));
    EXPECT_EQ(std::vector<BYTE>(data, data + 3), std::vector<BYTE>(buffer, buffer + size));

    DWORD type = 0;
    std::vector<std::pair<std::u16string, DWORD>> types;
    // Enumeration stops at the first false, the index past the last value; the expected list shows
    // values in the order they were written, with the bool stored as a dword.
    for (DWORD i = 0; r.EnumValue(kHklm, u"Round\\Trip", i, text); ++i) {
        ASSERT_TRUE(r.GetValueType(kHklm, u"Round\\Trip", text, type));
        types.emplace_back(Text(text), type);
    }
    EXPECT_EQ((std::vector<std::pair<std::u16string, DWORD>>{{u"Name", TRegistry::kTypeString},
                                                             {u"Count", TRegistry::kTypeDword},
                                                             {u"On", TRegistry::kTypeDword},
                                                             {u"Blob", TRegistry::kTypeBinary}}),
              types);
    ASSERT_TRUE(r.GetValueCount(kHklm, u"Round\\Trip", n));
    EXPECT_EQ(4u, n);
    EXPECT_TRUE(r.DeleteValue(kHklm, u"Round\\Trip", u"On"));
    // The second delete fails because the value is already gone.
    EXPECT_FALSE(r.DeleteValue(kHklm, u"Round\\Trip", u"On"));

    // Other registry types are not reported.
    HKEY key = nullptr;
    // A REG_MULTI_SZ value is written straight through the platform API, with 2 bytes of data,
    // because TRegistry has no writer for that type; GetValueType then refuses it.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Round\\Trip", 0, KEY_ALL_ACCESS, &key));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"Multi", 0, REG_MULTI_SZ, data, 2));
    RegCloseKey(key);
    EXPECT_FALSE(r.GetValueType(kHklm, u"Round\\Trip", u"Multi", type));
}

TEST_F(TRegistryTest, DeleteKeyRemovesADeepTreeWhosePathsPassTheFormatLimit) {
    const TRegistry& r = local_;
    std::u16string component(250, u'n');
    std::u16string path = u"Deep";
    // Each level adds a backslash, 250 characters and a letter from a to r that keeps the names
    // distinct, so 252 characters: 4 + 18 * 252 = 4540 characters, past the 4096 asserted below.
    for (int i = 0; i < 18; ++i) path += u"\\" + component + static_cast<char16_t>(u'a' + i);
    ASSERT_GT(path.size(), 4096u);
    ASSERT_TRUE(r.WriteDword(kHklm, path.c_str(), u"v", 1));
    // A side branch under Deep has to go too, while the sibling Kept has to survive.
    ASSERT_TRUE(r.WriteDword(kHklm, u"Deep\\Side\\Leaf", u"v", 2));
    ASSERT_TRUE(r.WriteDword(kHklm, u"Kept", u"v", 3));

    EXPECT_TRUE(r.DeleteKey(kHklm, u"Deep"));
    DWORD n = 0;
    EXPECT_FALSE(r.GetKeyCount(kHklm, u"Deep", n));
    EXPECT_TRUE(r.GetDword(u"Kept", u"v", n));
    // An empty or null sub-key must fail rather than empty the root, which the second read of Kept
    // confirms.
    EXPECT_FALSE(r.DeleteKey(kHklm, u""));
    EXPECT_FALSE(r.DeleteKey(kHklm, nullptr));
    EXPECT_TRUE(r.GetDword(u"Kept", u"v", n));
}

TEST_F(TRegistryTest, SubKeysEnumerateInCaseInsensitiveOrderAndLongNamesFail) {
    const TRegistry& r = local_;
    for (const char16_t* k : {u"List\\beta", u"List\\Alpha", u"List\\GAMMA"})
        ASSERT_TRUE(r.CreateKey(kHklm, k));
    std::vector<std::u16string> names;
    TStringEx name;
    for (DWORD i = 0; r.EnumKey(kHklm, u"List", i, name); ++i) names.push_back(Text(name));
    // The keys were created as beta, Alpha, GAMMA but are enumerated in case-insensitive order.
    EXPECT_EQ((std::vector<std::u16string>{u"Alpha", u"beta", u"GAMMA"}), names);
    std::vector<TStringEx> all;
    ASSERT_TRUE(r.EnumKeys(kHklm, u"List", all));
    ASSERT_EQ(3u, all.size());
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(names[i], Text(all[i]));
    ASSERT_TRUE(r.EnumKeys(kHklm, u"List\\Alpha", all));
    EXPECT_TRUE(all.empty());
    // A leftover element makes it visible that the failed call below empties the vector.
    all.resize(1);
    EXPECT_FALSE(r.EnumKeys(kHklm, u"Missing", all));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, r.GetLastError());
    EXPECT_TRUE(all.empty());
    DWORD n = 0;
    ASSERT_TRUE(r.GetKeyCount(kHklm, u"List", n));
    EXPECT_EQ(3u, n);

    // A 600-character value name can be written, but it does not fit the 512-character name
    // buffer, so enumerating it fails.
    std::u16string long_name(600, u'v');
    ASSERT_TRUE(r.WriteDword(kHklm, u"Long", long_name.c_str(), 1));
    EXPECT_FALSE(r.EnumValue(kHklm, u"Long", 0, name));
}

TEST_F(TRegistryTest, EachMachineKeepsItsOwnValues) {
    // The two objects name different machines, so each reads back its own value, the local object
    // finds none, and deleting Software on alpha leaves beta's value in place.
    TRegistry alpha(kHklm, TStringEx(u"alpha")), beta(kHklm, TStringEx(u"beta"));
    ASSERT_TRUE(alpha.SetString(u"Software\\Cfg", u"Who", u"alpha"));
    ASSERT_TRUE(beta.SetString(u"Software\\Cfg", u"Who", u"beta"));
    TStringEx who;
    ASSERT_TRUE(alpha.GetString(u"Software\\Cfg", u"Who", who));
    EXPECT_EQ(u"alpha", Text(who));
    ASSERT_TRUE(beta.GetString(u"Software\\Cfg", u"Who", who));
    EXPECT_EQ(u"beta", Text(who));
    EXPECT_FALSE(local_.GetString(u"Software\\Cfg", u"Who", who));
    EXPECT_TRUE(alpha.DeleteKey(kHklm, u"Software"));
    EXPECT_TRUE(beta.GetString(u"Software\\Cfg", u"Who", who));
}

}  // namespace
