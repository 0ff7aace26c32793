// Registration scripts run by the registrar: registration and removal rules, replacements, refusals.

#include "platform/com/registration_script.h"

#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/com/registrar.h"
#include "platform/com/registry_string.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"

namespace {

using com::detail::ReadStringValue;

// Any open failure counts as absent, not only a missing key.
bool KeyExists(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Covers a key with a default value and sub-key, NoRemove and ForceRemove keys, a replacement
// written as %MODULE% matching the name Module without case, a quoted name with a doubled quote,
// %% in a value, and named values with and without NoRemove.
const char16_t kScript[] =
    uR"(HKCR
{
    Prog.Id = s 'A Class'
    {
        CLSID = s '{00000000-0000-0000-0000-000000000001}'
    }
    NoRemove CLSID
    {
        ForceRemove {00000000-0000-0000-0000-000000000001} = s 'A Class'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            'It''s quoted' = s '100%% sure'
        }
    }
}
HKLM
{
    NoRemove Software
    {
        NoRemove Settings
        {
            val Kept = s 'default'
            NoRemove val Stays = s 'always'
        }
    }
}
)";

class RegistrationScriptTest : public ::testing::Test {
protected:
    registry::TemporaryHiveFolder m_hives;
    // The item holds spaces and a quote; it still lands as one value because replacement happens
    // after tokens are split.
    const com::Replacements m_replacements{{u"Module", u"/opt/my module/it's.so"}};
};

TEST_F(RegistrationScriptTest, RegistrationWritesKeysAndValuesWithReplacements) {
    ASSERT_EQ(com::RunRegistrationScript(kScript, m_replacements, true), S_OK);
    const std::u16string classKey = u"CLSID\\{00000000-0000-0000-0000-000000000001}";
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, u"Prog.Id", nullptr), u"A Class");
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, u"Prog.Id\\CLSID", nullptr),
              u"{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", nullptr),
              u"/opt/my module/it's.so");
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", u"ThreadingModel"),
              u"Apartment");
    // The doubled quote and the %% show that both escapes are undone before writing.
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, classKey + u"\\It's quoted", nullptr), u"100% sure");
    // Kept is written despite lacking NoRemove; that mark only matters on removal.
    EXPECT_EQ(ReadStringValue(HKEY_LOCAL_MACHINE, u"Software\\Settings", u"Kept"), u"default");
}

TEST_F(RegistrationScriptTest, ForceRemoveReplacesTheKeyWhole) {
    ASSERT_EQ(com::RunRegistrationScript(kScript, m_replacements, true), S_OK);
    HKEY key = nullptr;
    // The stale sub-key is added below the ForceRemove class key, so the second run must delete it
    // before recreating the key.
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}\\Stale\\Deeper", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(com::RunRegistrationScript(kScript, m_replacements, true), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}\\Stale"));
    EXPECT_TRUE(
        KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32"));
}

TEST_F(RegistrationScriptTest, RemovalKeepsWhatIsMarkedNoRemove) {
    ASSERT_EQ(com::RunRegistrationScript(kScript, m_replacements, true), S_OK);
    ASSERT_EQ(com::RunRegistrationScript(kScript, m_replacements, false), S_OK);
    // Prog.Id and the class key carry no NoRemove, so each is deleted whole; CLSID, Software and
    // Settings stay.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Prog.Id"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
    // Kept is deleted but Stays, marked NoRemove, is left with its value.
    EXPECT_EQ(ReadStringValue(HKEY_LOCAL_MACHINE, u"Software\\Settings", u"Kept"), std::nullopt);
    EXPECT_EQ(ReadStringValue(HKEY_LOCAL_MACHINE, u"Software\\Settings", u"Stays"), u"always");
    // The second removal finds keys and values already gone and must still answer S_OK.
    EXPECT_EQ(com::RunRegistrationScript(kScript, m_replacements, false), S_OK) << "removing twice";
}

TEST_F(RegistrationScriptTest, RefusedScriptsChangeNothing) {
    // Refused in order for: an unclosed quote, a missing closing brace, an unknown root, a value
    // type other than s, a backslash in a name, an unknown replacement, an unclosed percent,
    // ForceRemove on a val, a val without =, a root with no block, and a brace where a root
    // belongs.
    const char16_t* refused[] = {
        u"HKCR { Key = s 'unterminated }",
        u"HKCR { Key = s 'x' ",
        u"HKXX { Key = s 'x' }",
        u"HKCR { Key = d '5' }",
        u"HKCR { A\\B = s 'x' }",
        u"HKCR { Key = s '%UNKNOWN%' }",
        u"HKCR { Key = s '%MODULE' }",
        u"HKCR { ForceRemove val V = s 'x' }",
        u"HKCR { val V s 'x' }",
        u"HKCR { Good = s 'x' } HKLM",
        u"}",
    };
    for (const char16_t* script : refused) {
        EXPECT_EQ(com::ParseRegistrationScript(script, m_replacements), HRESULT_FROM_WIN32(13))
            << std::string(script, script + std::char_traits<char16_t>::length(script));
        EXPECT_EQ(com::RunRegistrationScript(script, m_replacements, true), HRESULT_FROM_WIN32(13))
            << std::string(script, script + std::char_traits<char16_t>::length(script));
        // The script with Good parses its first root fully but fails later, and still writes
        // nothing, because parsing ends before any write.
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Good"));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Key"));
    }
    // The root block is depth 1 and 100 nested blocks reach 101, over the limit of 64; the 101
    // closing braces keep the text balanced, so only depth is refused.
    std::u16string deep = u"HKCR {";
    for (int i = 0; i < 100; ++i) deep += u" K {";
    for (int i = 0; i < 101; ++i) deep += u" }";
    EXPECT_EQ(com::RunRegistrationScript(deep, m_replacements, true), HRESULT_FROM_WIN32(13));
}

// A replacement is text even where it reads like a brace, a keyword or a root: it cannot change the
// script's structure.
TEST_F(RegistrationScriptTest, ReplacedTextIsNeverAKeyword) {
    const com::Replacements replacements{{u"Open", u"{"}, {u"Word", u"NoRemove"}, {u"Root", u"HKCR"}};
    EXPECT_EQ(com::ParseRegistrationScript(kScript, m_replacements), S_OK);
    // %OPEN% becomes a literal {, so it names a key instead of opening a block, and %WORD% names a
    // key called NoRemove.
    ASSERT_EQ(com::RunRegistrationScript(u"HKCR { %OPEN% = s 'a' %WORD% = s 'b' }", replacements, true),
              S_OK);
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, u"{", nullptr), u"a");
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, u"NoRemove", nullptr), u"b");
    // A replaced token cannot be a root even when its text is HKCR.
    EXPECT_EQ(com::ParseRegistrationScript(u"%ROOT% { K = s 'c' }", replacements), HRESULT_FROM_WIN32(13));
    EXPECT_EQ(com::ParseRegistrationScript(u"HKCR { K %OPEN% J = s 'c' }", replacements), S_OK)
        << "K, { and J are three keys";
}

TEST_F(RegistrationScriptTest, AFailedWriteLeavesTheRegistryAsBefore) {
    registry::FailNthWrite(4);
    EXPECT_EQ(com::RunRegistrationScript(kScript, m_replacements, true), HRESULT_FROM_WIN32(ERROR_CANTWRITE));
    registry::FailNthWrite(0);
    // Prog.Id is the script's first key, so its absence shows that earlier work was rolled back.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Prog.Id"));
}

TEST_F(RegistrationScriptTest, RegistrarComponentRunsScriptsFromTextAndResources) {
    // The apartment must be entered before CoCreateInstance can activate the registrar.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    IRegistrar* registrar = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER, IID_IRegistrar,
                               reinterpret_cast<void**>(&registrar)),
              S_OK);
    EXPECT_EQ(registrar->AddReplacement(u"", u"x"), E_INVALIDARG);
    ASSERT_EQ(registrar->AddReplacement(u"MODULE", u"first"), S_OK);
    // The key differs only in case, so it replaces the first item and %Module% resolves to second.
    ASSERT_EQ(registrar->AddReplacement(u"module", u"second"), S_OK);
    ASSERT_EQ(registrar->StringRegister(u"HKCR { Where = s '%Module%' }"), S_OK);
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, u"Where", nullptr), u"second");
    ASSERT_EQ(registrar->ClearReplacements(), S_OK);
    // With the list cleared, %Module% is unknown and the script is refused as a syntax error.
    EXPECT_EQ(registrar->StringRegister(u"HKCR { Where = s '%Module%' }"), HRESULT_FROM_WIN32(13));
    EXPECT_EQ(registrar->ResourceRegister(u"/no/such/module.so", 101, u"REGISTRY"), HRESULT_FROM_WIN32(126));
    // Removal does not compare the default value, so the key goes even though its value was not x.
    EXPECT_EQ(registrar->StringUnregister(u"HKCR { Where = s 'x' }"), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Where"));
    registrar->Release();
    CoUninitialize();
}

}  // namespace
