// Type libraries: the text form, record layout, registration keys and the built-in "oleaut32.dll".

#include "platform/com/type_library.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/com/registry_string.h"
#include "platform/com/type_library_text.h"
#include "platform/kernel/module_loader.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"

namespace {

// Covers the quote doubling in help text, a comment line, an importlib line, and a coclass whose
// second interface is the default. IPlain has no flags, so registration skips it, while IAuto is
// flagged for automation. The version 2.10 is registered in hex as "2.a".
const char kText[] = R"(library TestLib {00000000-0000-0000-0000-0000000000AA} 2.10 "Test ""Quoted"" Library"
# a comment
importlib stdole2.tlb
coclass Thing {00000000-0000-0000-0000-0000000000C1} "Thing Class"
  implements IPlain
  implements IAuto default
interface IPlain {00000000-0000-0000-0000-0000000000B1} IUnknown "IPlain Interface"
  method Go "method Go" ([in] long how, [out] BSTR* what)
interface IAuto {00000000-0000-0000-0000-0000000000B2} IUnknown oleautomation "IAuto Interface"
  method Stop "method Stop" ()
record Mixed
  field CHAR a
  field DOUBLE b
  field SHORT c
)";

// Each case compares the layout computed from the text form with sizeof of a struct declared with
// the same fields, so the check holds for whatever pointer size the test is built for.
TEST(TypeLibraryText, RecordsAreLaidOutAsTheSameStructsOnThisPlatform) {
    struct Case {
        const char* fields;
        size_t size;
    };
    struct PointersFirst {
        BSTR a, b;
        ULONG c;
        CHAR d;
    };
    struct PointerAndLong {
        BSTR a;
        LONG b;
    };
    struct CharAndPointer {
        CHAR a;
        void* b;
    };
    struct DoubleBetween {
        CHAR a;
        double b;
        SHORT c;
    };
    struct CharAndGuid {
        CHAR a;
        GUID b;
    };
    struct ShortAndChar {
        SHORT a;
        CHAR b;
    };
    // "BYTE BYTE" uses a literal 2 because two 1-byte fields need no padding on any platform.
    const Case cases[] = {{"BSTR BSTR ULONG CHAR", sizeof(PointersFirst)},
                          {"BSTR LONG", sizeof(PointerAndLong)},
                          {"CHAR PTR", sizeof(CharAndPointer)},
                          {"CHAR DOUBLE SHORT", sizeof(DoubleBetween)},
                          {"CHAR GUID", sizeof(CharAndGuid)},
                          {"BYTE BYTE", 2},
                          {"SHORT CHAR", sizeof(ShortAndChar)}};
    for (const Case& c : cases) {
        // Each field is named f plus its start offset in the case string, which keeps the names
        // distinct within a record.
        std::string text = "library L {00000000-0000-0000-0000-000000000001} 1.0 \"h\"\nrecord R\n";
        std::string fields = c.fields;
        // Splits on single spaces: n is the next space or the end, and start moves just past it.
        for (size_t start = 0, n = 0; start < fields.size(); start = n + 1) {
            n = fields.find(' ', start);
            if (n == std::string::npos) n = fields.size();
            text += "  field " + fields.substr(start, n - start) + " f" + std::to_string(start) + "\n";
        }
        com::typelib::Library library;
        std::string error;
        ASSERT_TRUE(com::typelib::ParseLibraryText(text, library, error)) << error;
        // The record is the only type declared, so it is types[0].
        EXPECT_EQ(library.types.at(0).size, c.size) << c.fields;
    }
}

// The refused texts, in order: empty input, a type before the library line, a bad GUID, a version
// without a dot, a quote left open at the line's end, text after a closing quote, a method outside
// an interface, an unknown field type, an unknown keyword, and a second library line.
TEST(TypeLibraryText, MalformedTextsAreRefused) {
    const char* refused[] = {
        "",
        "record R\n",
        "library L {bad} 1.0 \"h\"\n",
        "library L {00000000-0000-0000-0000-000000000001} 1 \"h\"\n",
        "library L {00000000-0000-0000-0000-000000000001} 1.0 \"h\nx\"\n",
        "library L {00000000-0000-0000-0000-000000000001} 1.0 \"h\"x\n",
        "library L {00000000-0000-0000-0000-000000000001} 1.0 \"h\"\nmethod M \"m\" ()\n",
        "library L {00000000-0000-0000-0000-000000000001} 1.0 \"h\"\nrecord R\n  field FLOAT f\n",
        "library L {00000000-0000-0000-0000-000000000001} 1.0 \"h\"\nwidget W\n",
        "library L {00000000-0000-0000-0000-000000000001} 1.0 \"h\"\nlibrary M "
        "{00000000-0000-0000-0000-000000000002} 1.0 \"h\"\n",
    };
    for (const char* text : refused) {
        com::typelib::Library library;
        std::string error;
        EXPECT_FALSE(com::typelib::ParseLibraryText(text, library, error)) << text;
        // Every refusal goes through Fail, which always writes "line N: ...", so the error is
        // never empty.
        EXPECT_FALSE(error.empty());
    }
}

// Writes kText into the temporary folder as test.tlb. The UTF-16 path is made by widening each
// byte into one code unit.
class TypeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_file = m_hives.Path() + "/test.tlb";
        std::ofstream(m_file) << kText;
        m_path = std::u16string(m_file.begin(), m_file.end());
    }
    registry::TemporaryHiveFolder m_hives;
    std::string m_file;
    std::u16string m_path;
};

TEST_F(TypeLibraryTest, LoadsFromAFileAndDescribesItsTypes) {
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLib(m_path.c_str(), &library), S_OK);
    BSTR name = nullptr;
    BSTR help = nullptr;
    ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), u"TestLib");
    EXPECT_EQ(std::u16string(help), u"Test \"Quoted\" Library");
    SysFreeString(name);
    SysFreeString(help);
    // kText declares four types (Thing, IPlain, IAuto, Mixed) at indices 0 to 3, so 4 is one past
    // the end.
    EXPECT_EQ(library->GetDocumentation(4, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    ITypeInfo* thing = nullptr;
    // The CLSID of Thing, ending in C1.
    ASSERT_EQ(library->GetTypeInfoOfGuid({0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xC1}}, &thing), S_OK);
    INT flags = -1;
    // Index 1 is Thing's second implements line, IAuto, the only one marked default.
    ASSERT_EQ(thing->GetImplTypeFlags(1, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    HREFTYPE reference = 0;
    ASSERT_EQ(thing->GetRefTypeOfImplType(1, &reference), S_OK);
    ITypeInfo* automation = nullptr;
    ASSERT_EQ(thing->GetRefTypeInfo(reference, &automation), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(automation->GetTypeAttr(&attributes), S_OK);
    // IAuto is flagged oleautomation but neither dual nor a coclass, so no other flag appears.
    EXPECT_EQ(attributes->wTypeFlags, TYPEFLAG_FOLEAUTOMATION);
    EXPECT_EQ(attributes->cFuncs, 1);
    automation->ReleaseTypeAttr(attributes);
    automation->Release();
    thing->Release();
    library->Release();

    // Neither a module nor a readable file exists at this path, and the out pointer is expected
    // back as null.
    EXPECT_EQ(LoadTypeLib(u"/no/such.tlb", &library), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(library, nullptr);
}

TEST_F(TypeLibraryTest, RegistrationThroughTheBuiltInOleAut32) {
    // Asked for in upper case; the built-in module is still expected to resolve.
    const HMODULE oleaut = LoadLibraryW(u"OLEAUT32.DLL");
    ASSERT_NE(oleaut, nullptr);
    const auto load = reinterpret_cast<LPFNLOADTYPELIB>(GetProcAddress(oleaut, "LoadTypeLib"));
    const auto registerLibrary =
        reinterpret_cast<LPFNREGISTERTYPELIB>(GetProcAddress(oleaut, "RegisterTypeLib"));
    const auto unregister =
        reinterpret_cast<LPFNUNREGISTERTYPELIB>(GetProcAddress(oleaut, "UnRegisterTypeLib"));
    ASSERT_TRUE(load && registerLibrary && unregister);
    EXPECT_EQ(GetProcAddress(oleaut, "NoSuchExport"), nullptr);

    ITypeLib* library = nullptr;
    ASSERT_EQ(load(m_path.c_str(), &library), S_OK);
    ASSERT_EQ(registerLibrary(library, m_path.c_str(), u"/help"), S_OK);
    library->Release();
    using com::detail::ReadStringValue;
    // Minor version 10 becomes "a" because the version key is written in hex.
    const std::u16string version = u"TypeLib\\{00000000-0000-0000-0000-0000000000AA}\\2.a";
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, version, nullptr), u"Test \"Quoted\" Library");
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, version + u"\\0\\win64", nullptr), m_path);
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, version + u"\\FLAGS", nullptr), u"0");
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, version + u"\\HELPDIR", nullptr), u"/help");
    const std::u16string automation = u"Interface\\{00000000-0000-0000-0000-0000000000B2}";
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, automation, nullptr), u"IAuto");
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, automation + u"\\ProxyStubClsid32", nullptr),
              u"{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, automation + u"\\TypeLib", nullptr),
              u"{00000000-0000-0000-0000-0000000000AA}");
    EXPECT_EQ(ReadStringValue(HKEY_CLASSES_ROOT, automation + u"\\TypeLib", u"Version"), u"2.a");
    // IPlain is neither dual nor oleautomation, so no Interface key was written for it.
    EXPECT_FALSE(
        ReadStringValue(HKEY_CLASSES_ROOT, u"Interface\\{00000000-0000-0000-0000-0000000000B1}", nullptr));

    const GUID libid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xAA}};
    ASSERT_EQ(unregister(libid, 2, 10, 0, SYS_WIN64), S_OK);
    EXPECT_FALSE(ReadStringValue(HKEY_CLASSES_ROOT, version, nullptr));
    EXPECT_FALSE(ReadStringValue(HKEY_CLASSES_ROOT, automation, nullptr));
    // Removing the only version also removes the LIBID key, which leaves TypeLib empty.
    EXPECT_TRUE(com::detail::IsKeyEmpty(HKEY_CLASSES_ROOT, u"TypeLib"));
    // A second call fails because version 2.10 is no longer registered.
    EXPECT_EQ(unregister(libid, 2, 10, 0, SYS_WIN64), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(FreeLibrary(oleaut), TRUE);
}

}  // namespace
