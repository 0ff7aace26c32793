// The module as a host sees it: loaded from its file, registered, asked for classes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failover/config_mgr_interfaces.h"
#include "failover/module_ids.h"
#include "platform/base/code_page.h"
#include "platform/com/apartment.h"
#include "platform/com/bstr.h"
#include "platform/com/type_library.h"
#include "platform/kernel/module_loader.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"

namespace {

using EntryPoint = HRESULT (*)();
using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, LPVOID*);

// Reads a value in two calls: the first, with no buffer, only learns the size in bytes, the second
// fills a buffer of that size. A null name reads the key's default value. An absent value gives
// "<missing>" and a value that is not REG_SZ gives "<not a string>", so the dumps show both cases
// instead of failing.
std::u16string ReadString(HKEY key, const WCHAR* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return u"<missing>";
    // The size is in bytes and each UTF-16 unit takes two, so a stored "ab" with its terminator (6
    // bytes) gives 3 units here.
    std::u16string value(size / 2, u'\0');
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    // The stored size usually counts the terminator; dropping it lets the result compare equal to
    // plain literals ("ab", not "ab\0").
    if (!value.empty() && value.back() == u'\0') value.pop_back();
    return type == REG_SZ ? value : u"<not a string>";
}

// Every key under root\path, depth first, one line per key and per value: `path` and `path [name] = value`
// (the default value as "@").
void Dump(HKEY root, const std::u16string& path, std::string& out) {
    // An empty path opens the root itself. A key that cannot be opened adds nothing to the dump
    // and is not reported.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    // The root prints no line of its own; DumpAll writes a header for it.
    if (!path.empty()) out += text::Utf16ToUtf8(path) + "\n";
    // Enumeration runs until the call fails, which ends the list. `length` is in and out, so it is
    // reset to the buffer size on every pass.
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD length = 256;
        if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // A zero name length marks the unnamed default value, printed as "@" and read with a null
        // name.
        out += text::Utf16ToUtf8(path) + " [" + (length ? text::Utf16ToUtf8(name) : std::string("@")) +
               "] = " + text::Utf16ToUtf8(ReadString(key, length ? name : nullptr)) + "\n";
    }
    // Child names are gathered first and the key is closed before recursing, so lines come in this
    // order: the key, then its values, then each subtree in enumeration order.
    std::vector<std::u16string> children;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.emplace_back(name, length);
    }
    RegCloseKey(key);
    // Children of the root get no leading backslash; deeper ones are joined with one, so each line
    // carries the full path.
    for (const auto& child : children) Dump(root, path.empty() ? child : path + u"\\" + child, out);
}

// Both hives the tests touch, each under a header line; with both empty the result is just
// "HKCR\nHKLM\n".
std::string DumpAll() {
    std::string out = "HKCR\n";
    Dump(HKEY_CLASSES_ROOT, u"", out);
    out += "HKLM\n";
    Dump(HKEY_LOCAL_MACHINE, u"", out);
    return out;
}

bool KeyExists(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Writes a REG_SZ value, creating the key when needed; a null name sets the default value. The
// size is in bytes and includes the terminator: "left over" (9 units) is written as 20 bytes. The
// ASSERT only leaves this helper, so callers go on after a failure.
void SetString(HKEY root, const std::u16string& path, const WCHAR* name, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(key);
}

// The configuration manager's class key, as registration writes it under HKCR.
const std::u16string kConfigMgrKey = u"CLSID\\{2091E9C6-FB00-48e1-9607-236E9F997370}";
// The per-class settings key registration writes under HKLM; some tests change or add values here
// between calls.
const std::u16string kClassSettingsKey =
    u"Software\\Norvane\\VexarionORV\\ConfigList\\{2091E9C6-FB00-48e1-9607-236E9F997370}";

// Each test loads the module afresh in SetUp and frees it in TearDown, so the module's load and
// unload code runs once per test. The registry tests read the whole of both hives and expect them
// to hold only what the test itself wrote.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The apartment is entered before the load and left after FreeLibrary, so the module's
        // load and unload code both run inside it.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        m_module = LoadLibraryW(text::Utf8ToUtf16(VEXA_MODULE_PATH).c_str());
        ASSERT_NE(m_module, nullptr);
        WCHAR path[4096];
        // The path as the loader resolved it is what registration writes for MODULE and what
        // LoadTypeLib opens below.
        ASSERT_GT(GetModuleFileNameW(m_module, path, 4096), 0u);
        m_path = text::Utf16ToUtf8(path);
    }
    void TearDown() override {
        if (m_module) FreeLibrary(m_module);
        CoUninitialize();
    }

    // A missing export yields E_FAIL, so the test fails on the comparison instead of calling
    // through a null pointer.
    HRESULT Call(const char* name) {
        const auto entry = reinterpret_cast<EntryPoint>(GetProcAddress(m_module, name));
        return entry ? entry() : E_FAIL;
    }
    // Always asks for IClassFactory; a null `out` is passed straight through, which
    // UnknownClassesAreNotAvailable relies on.
    HRESULT GetClassObject(REFCLSID clsid, void** out) {
        const auto entry =
            reinterpret_cast<GetClassObjectEntry>(GetProcAddress(m_module, "DllGetClassObject"));
        return entry ? entry(clsid, IID_IClassFactory, out) : E_FAIL;
    }

    registry::TemporaryHiveFolder m_hives;
    HMODULE m_module = nullptr;
    std::string m_path;
};

// The module exports only the four server entry points: DllMain sits in an anonymous namespace,
// and ServerModule must not show under its plain or mangled name.
TEST_F(ModuleTest, ExportsOnlyTheFourEntryPoints) {
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(GetProcAddress(m_module, name), nullptr) << name;
    for (const char* name : {"DllMain", "ServerModule", "_Z12ServerModulev", "CoCreateInstance"})
        EXPECT_EQ(GetProcAddress(m_module, name), nullptr) << name;
}

TEST_F(ModuleTest, RegistrationWritesWhatTheScriptsSay) {
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    // HELPDIR is expected to be the module's folder: the path up to, and not including, its last
    // '/'.
    const std::string folder = m_path.substr(0, m_path.rfind('/'));
    const std::string expected = R"(HKCR
CLSID
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370}
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370} [@] = CNORVVexaConfigMgr Class
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370}\InprocServer32
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370}\InprocServer32 [@] = MODULE
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370}\InprocServer32 [ThreadingModel] = Apartment
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370}\ProgID
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370}\ProgID [@] = NORVVexaDirectory.CNORVVexaConfigMgr.1
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370}\TypeLib
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370}\TypeLib [@] = {8DD598B5-94BF-4e70-B762-7744C050DFD1}
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370}\VersionIndependentProgID
CLSID\{2091E9C6-FB00-48e1-9607-236E9F997370}\VersionIndependentProgID [@] = NORVVexaDirectory.CNORVVexaConfigMgr
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0}
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0} [@] = NORVVexaReplicator Class
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0}\InprocServer32
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0}\InprocServer32 [@] = MODULE
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0}\InprocServer32 [ThreadingModel] = Apartment
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0}\ProgID
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0}\ProgID [@] = NORVVexaDirectory.NORVVexaReplicator.1
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0}\TypeLib
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0}\TypeLib [@] = {8DD598B5-94BF-4e70-B762-7744C050DFD1}
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0}\VersionIndependentProgID
CLSID\{7CBC3165-9A87-4781-B795-63D5FD37E7D0}\VersionIndependentProgID [@] = NORVVexaDirectory.NORVVexaReplicator
NORVVexaDirectory.CNORVVexaConfigMgr
NORVVexaDirectory.CNORVVexaConfigMgr [@] = CNORVVexaConfigMgr Class
NORVVexaDirectory.CNORVVexaConfigMgr\CLSID
NORVVexaDirectory.CNORVVexaConfigMgr\CLSID [@] = {2091E9C6-FB00-48e1-9607-236E9F997370}
NORVVexaDirectory.CNORVVexaConfigMgr\CurVer
NORVVexaDirectory.CNORVVexaConfigMgr\CurVer [@] = NORVVexaDirectory.CNORVVexaConfigMgr.1
NORVVexaDirectory.CNORVVexaConfigMgr.1
NORVVexaDirectory.CNORVVexaConfigMgr.1 [@] = CNORVVexaConfigMgr Class
NORVVexaDirectory.CNORVVexaConfigMgr.1\CLSID
NORVVexaDirectory.CNORVVexaConfigMgr.1\CLSID [@] = {2091E9C6-FB00-48e1-9607-236E9F997370}
NORVVexaDirectory.NORVVexaReplicator
NORVVexaDirectory.NORVVexaReplicator [@] = NORVVexaReplicator Class
NORVVexaDirectory.NORVVexaReplicator\CLSID
NORVVexaDirectory.NORVVexaReplicator\CLSID [@] = {7CBC3165-9A87-4781-B795-63D5FD37E7D0}
NORVVexaDirectory.NORVVexaReplicator\CurVer
NORVVexaDirectory.NORVVexaReplicator\CurVer [@] = NORVVexaDirectory.NORVVexaReplicator.1
NORVVexaDirectory.NORVVexaReplicator.1
NORVVexaDirectory.NORVVexaReplicator.1 [@] = NORVVexaReplicator Class
NORVVexaDirectory.NORVVexaReplicator.1\CLSID
NORVVexaDirectory.NORVVexaReplicator.1\CLSID [@] = {7CBC3165-9A87-4781-B795-63D5FD37E7D0}
TypeLib
TypeLib\{8DD598B5-94BF-4E70-B762-7744C050DFD1}
TypeLib\{8DD598B5-94BF-4E70-B762-7744C050DFD1}\1.0
TypeLib\{8DD598B5-94BF-4E70-B762-7744C050DFD1}\1.0 [@] = NORVVexaDirectory 1.0 Type Library
TypeLib\{8DD598B5-94BF-4E70-B762-7744C050DFD1}\1.0\0
TypeLib\{8DD598B5-94BF-4E70-B762-7744C050DFD1}\1.0\0\win64
TypeLib\{8DD598B5-94BF-4E70-B762-7744C050DFD1}\1.0\0\win64 [@] = MODULE
TypeLib\{8DD598B5-94BF-4E70-B762-7744C050DFD1}\1.0\FLAGS
TypeLib\{8DD598B5-94BF-4E70-B762-7744C050DFD1}\1.0\FLAGS [@] = 0
TypeLib\{8DD598B5-94BF-4E70-B762-7744C050DFD1}\1.0\HELPDIR
TypeLib\{8DD598B5-94BF-4E70-B762-7744C050DFD1}\1.0\HELPDIR [@] = FOLDER
HKLM
Software
Software\Norvane
Software\Norvane\VexarionORV
Software\Norvane\VexarionORV\ConfigList
Software\Norvane\VexarionORV\ConfigList\{2091E9C6-FB00-48e1-9607-236E9F997370}
Software\Norvane\VexarionORV\ConfigList\{2091E9C6-FB00-48e1-9607-236E9F997370} [SyncApp] = VexarionIVS|1|VexarionDirectory|1
Software\Norvane\VexarionORV\ConfigList\{2091E9C6-FB00-48e1-9607-236E9F997370} [ReplicatorGuid] = {7CBC3165-9A87-4781-B795-63D5FD37E7D0}
)";
    std::string golden = expected;
    // Each mark includes "= " and the newline, so only whole values are replaced. The search goes
    // on past the inserted text, so a path that happens to contain a mark is not matched again.
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"= MODULE\n", "= " + m_path + "\n"},
                                      {"= FOLDER\n", "= " + folder + "\n"}})
        for (size_t at = golden.find(mark); at != std::string::npos;
             at = golden.find(mark, at + value.size()))
            golden.replace(at, mark.size(), value);
    // The whole dump is compared, so any extra key or value fails the test as well as any missing
    // one.
    EXPECT_EQ(DumpAll(), golden);
}

// Registering a second time must rebuild the class keys from scratch (a stray subkey goes) and
// restore the settings values a user changed.
TEST_F(ModuleTest, RegisteringAgainReplacesTheClassKeysAndWritesTheDefaultsAgain) {
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    SetString(HKEY_CLASSES_ROOT, kConfigMgrKey + u"\\Stale", nullptr, u"left over");
    // The same CLSID is spelled with different letter case; the count of two CLSID subkeys below
    // expects this write to land on the registered key, not beside it.
    SetString(HKEY_CLASSES_ROOT, u"CLSID\\{2091E9C6-FB00-48E1-9607-236E9F997370}\\InprocServer32", nullptr,
              u"/old.so");
    SetString(HKEY_LOCAL_MACHINE, kClassSettingsKey, u"SyncApp", u"Changed|0");
    SetString(HKEY_LOCAL_MACHINE, kClassSettingsKey, u"ReplicatorGuid",
              u"{00000000-0000-0000-0000-000000000000}");
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);

    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kConfigMgrKey + u"\\Stale"));
    HKEY clsid = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
    DWORD subKeys = 0;
    RegQueryInfoKeyW(clsid, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(clsid);
    // Only the two registered classes remain, with nothing left by the stray key or the case
    // variant.
    EXPECT_EQ(subKeys, 2u);
    HKEY settings = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClassSettingsKey.c_str(), 0, KEY_READ, &settings),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadString(settings, u"SyncApp"), u"VexarionIVS|1|VexarionDirectory|1");
    EXPECT_EQ(ReadString(settings, u"ReplicatorGuid"), u"{7CBC3165-9A87-4781-B795-63D5FD37E7D0}");
    RegCloseKey(settings);
    HKEY server = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CLASSES_ROOT, (kConfigMgrKey + u"\\InprocServer32").c_str(), 0, KEY_READ, &server),
        ERROR_SUCCESS);
    // The default value changed to "/old.so" above is written back with the module's own path.
    EXPECT_EQ(text::Utf16ToUtf8(ReadString(server, nullptr)), m_path);
    RegCloseKey(server);
}

// Unregistering removes the class keys and the values registration wrote, but keeps the settings
// key and any value it did not write.
TEST_F(ModuleTest, UnregisteringKeepsTheKeysMarkedNeverRemoved) {
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    SetString(HKEY_LOCAL_MACHINE, kClassSettingsKey, u"Other", u"kept");
    ASSERT_EQ(Call("DllUnregisterServer"), S_OK);

    // The shared "CLSID" and "TypeLib" keys stay, as on any machine.
    EXPECT_EQ(DumpAll(), std::string(R"(HKCR
CLSID
TypeLib
HKLM
Software
Software\Norvane
Software\Norvane\VexarionORV
Software\Norvane\VexarionORV\ConfigList
Software\Norvane\VexarionORV\ConfigList\{2091E9C6-FB00-48e1-9607-236E9F997370}
Software\Norvane\VexarionORV\ConfigList\{2091E9C6-FB00-48e1-9607-236E9F997370} [Other] = kept
)"));
    // A second unregistering finds nothing of the module's left and must still succeed.
    EXPECT_EQ(Call("DllUnregisterServer"), S_OK) << "unregistering what is not registered still answers S_OK";
}

TEST_F(ModuleTest, RegistrationStopsAtTheFirstFailure) {
    // The first script's first write fails: that script leaves nothing, and neither the second script
    // nor the type library is registered.
    registry::FailNthWrite(1);
    EXPECT_EQ(Call("DllRegisterServer"), HRESULT_FROM_WIN32(ERROR_CANTWRITE));
    // Injection is switched off again before the dump, so reading the hives is not affected by it.
    registry::FailNthWrite(0);
    // Nothing at all is left, not even the shared CLSID and TypeLib keys.
    EXPECT_EQ(DumpAll(), "HKCR\nHKLM\n");
}

TEST_F(ModuleTest, UnknownClassesAreNotAvailable) {
    const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A non-null sentinel shows that a failed call clears the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetClassObject(unknown, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // A null out pointer is rejected before the class is looked up.
    EXPECT_EQ(GetClassObject(unknown, nullptr), E_POINTER);
}

// For each served class, both a locked factory and a live object keep DllCanUnloadNow at S_FALSE,
// and it returns to S_OK once each is gone.
TEST_F(ModuleTest, CannotUnloadWhileAnObjectOrALockedFactoryExists) {
    struct Served {
        const char* name;
        CLSID clsid;
        IID first;
        IID second;
    };
    for (const Served& served :
         {Served{"configuration manager", CLSID_NORVVexaConfigMgr, IID_IConfigurationMgr,
                 IID_IVexaConfigurationMgr},
          Served{"replicator", CLSID_NORVVexaReplicator, IID_IReplicator, IID_IVexaReplicator}}) {
        SCOPED_TRACE(served.name);
        EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(GetClassObject(served.clsid, reinterpret_cast<void**>(&factory)), S_OK);
        ASSERT_EQ(factory->LockServer(TRUE), S_OK);
        EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
        factory->LockServer(FALSE);
        EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);

        IUnknown* object = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
        // The factory is released before the next check, so the S_FALSE that follows comes from
        // the object alone.
        factory->Release();
        EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
        // The object must answer both of its class's interfaces, not only IUnknown.
        for (const IID& iid : {served.first, served.second}) {
            IUnknown* answer = nullptr;
            EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&answer)), S_OK);
            if (answer) answer->Release();
        }
        object->Release();
        EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);
    }
}

// The type library is embedded in the module and read from the module's own file, at version 1.0.
TEST_F(ModuleTest, TypeLibraryOfTheModule) {
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLib(text::Utf8ToUtf16(m_path).c_str(), &library), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, LIBID_NORVVEXADIRECTORYLib);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    library->ReleaseTLibAttr(attributes);

    struct Expected {
        const char16_t* name;
        TYPEKIND kind;
        GUID guid;
        WORD members;
        ULONG size;
    };
    // A consumer sizes the arrays the module hands out from the registered record sizes.
    const ULONG pointer = sizeof(void*);
    // The order matters: each coclass is listed directly before its default interface, and the
    // reference check at the end relies on this. `members` adds functions, fields and implemented
    // interfaces, so a coclass with two interfaces counts 2.
    const Expected expected[] = {
        {u"NORVVexaConfigMgr", TKIND_COCLASS, CLSID_NORVVexaConfigMgr, 2, pointer},
        {u"IConfigurationMgr", TKIND_INTERFACE, IID_IConfigurationMgr, 15, pointer},
        {u"NORVPriority", TKIND_RECORD, GUID_NULL, 4, sizeof(NORVPriority)},
        {u"Appstruct", TKIND_RECORD, GUID_NULL, 2, sizeof(Appstruct)},
        {u"IVexaConfigurationMgr", TKIND_INTERFACE, IID_IVexaConfigurationMgr, 4, pointer},
        {u"NORVVexaReplicator", TKIND_COCLASS, CLSID_NORVVexaReplicator, 2, pointer},
        {u"IReplicator", TKIND_INTERFACE, IID_IReplicator, 3, pointer},
        {u"IVexaReplicator", TKIND_INTERFACE, IID_IVexaReplicator, 1, pointer},
    };
    ASSERT_EQ(library->GetTypeInfoCount(), std::size(expected));
    for (UINT i = 0; i < std::size(expected); ++i) {
        ITypeInfo* info = nullptr;
        ASSERT_EQ(library->GetTypeInfo(i, &info), S_OK);
        TYPEATTR* type = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
        BSTR name = nullptr;
        info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        EXPECT_EQ(std::u16string(name), expected[i].name);
        EXPECT_EQ(type->typekind, expected[i].kind) << i;
        EXPECT_EQ(type->guid, expected[i].guid) << i;
        // The sum is compared, so one combined count checks coclasses, interfaces and records
        // alike.
        EXPECT_EQ(type->cFuncs + type->cVars + type->cImplTypes, expected[i].members) << i;
        EXPECT_EQ(type->cbSizeInstance, expected[i].size) << i;
        // No type carries the dual or automation flag.
        EXPECT_EQ(type->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION), 0) << i;
        if (type->typekind == TKIND_INTERFACE) {
            for (WORD f = 0; f < type->cFuncs; ++f) {
                BSTR method = nullptr;
                BSTR help = nullptr;
                // Method ids run on from kFirstMemberId with no gaps, and each help string reads
                // "method " followed by the method's name.
                ASSERT_EQ(info->GetDocumentation(kFirstMemberId + f, &method, &help, nullptr, nullptr), S_OK);
                EXPECT_EQ(std::u16string(help), u"method " + std::u16string(method));
                SysFreeString(method);
                SysFreeString(help);
            }
        }
        if (type->typekind == TKIND_COCLASS) {
            INT flags = 0;
            ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
            EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
            HREFTYPE reference = 0;
            ASSERT_EQ(info->GetRefTypeOfImplType(0, &reference), S_OK);
            // The default interface's reference is its own index in the library, which is i + 1
            // only because of the order kept in `expected`.
            EXPECT_EQ(reference, i + 1) << "the default interface follows its coclass";
        }
        SysFreeString(name);
        info->ReleaseTypeAttr(type);
        info->Release();
    }
    library->Release();
}

}  // namespace
