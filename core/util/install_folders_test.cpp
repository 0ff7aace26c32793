// Runs from a folder of its own (see CMakeLists.txt): "vexarion.ini" is read beside the program.

#include "core/util/install_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/registry.h"
#include "core/util/path_parts.h"
#include "core/util/resource_test_support.h"
#include "platform/base/code_page.h"
#include "platform/registry/registry_test_seams.h"

namespace fs = std::filesystem;

namespace {

// Maps an empty result to an empty u16string without converting it.
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

// Mirrors each getter's Location so tests can loop over all eleven getters.
struct Getter {
    const char* name;
    TStringEx (*get)();
    const char16_t* registryValue;
    const char* section;
    const char* key;
    bool folder;
};

const Getter kGetters[] = {
    {"Resources", GetResourcesFolder, u"ResourcesFolder2.5", "Resources", "Path", true},
    {"ActiveX", GetActiveXFolder, u"ActiveXFolder2.5", "ActiveX", "Path", true},
    {"Help", GetHelpFolder, u"HelpFolder2.5", "Help", "Path", true},
    {"ArchiveWeb", GetArchiveWebFolder, u"ArchiveWebFolder2.5", "ArchiveWeb", "Path", true},
    {"Client", GetClientInstallFolder, u"InstallDirClient", "Client", "Path", true},
    {"Server", GetServerInstallFolder, u"InstallDir", "Server", "Path", true},
    {"AlertSounds", GetAlertSoundsFolder, u"AlertSoundsFolder2.5", "Alert Sounds", "Path", true},
    {"CabFile", GetArchivePlayerWebCabFile, u"ArchivePlayerWebCABFile", "ArchiveWeb", "CAB File", false},
    {"MhtFile", GetArchivePlayerWebMhtFile, u"ArchivePlayerWebMHTFile", "ArchiveWeb", "HTML File", false},
    {"DatabaseScripts", GetDatabaseScriptsFolder, u"DatabaseScriptsFolder2.5", "Database Scripts", "Path",
     true},
    {"CommonFiles", GetCommonFilesFolder, u"CommonFilesFolder2.5", "CommonFiles", "Path", true},
};

// Each test starts and ends with no ini file; the registry storage and program folder are set up
// per test before registry_ is constructed.
class InstallFolders : public ::testing::Test {
public:
    void SetUp() override { fs::remove(Ini()); }
    void TearDown() override { fs::remove(Ini()); }

    // The same place FromIni reads: the ini name inside the executable's folder.
    fs::path Ini() const { return fs::path(text::Utf16ToUtf8(Text(GetExecutableFolder()))) / "vexarion.ini"; }
    void WriteIni(const std::string& text) { std::ofstream(Ini()) << text; }
    void SetValue(const char16_t* value, const char16_t* text) {
        ASSERT_TRUE(registry_.WriteString(TRegistry::kLocalMachine, kInstallKey, value, text));
    }

    resource_test::ProgramFolderTurn turn_{Ini().parent_path()};
    registry::TemporaryHiveFolder hive_;
    TRegistry registry_{TRegistry::kLocalMachine, TStringEx()};
};

TEST_F(InstallFolders, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(InstallFolders&)> run;
    };
    // Each case runs after the key is deleted and the ini file removed, so cases cannot see each
    // other's settings.
    const Case cases[] = {
        {"InstallDir without a trailing separator gets one",
         [](InstallFolders& f) {
             f.SetValue(u"InstallDir", u"/opt/vexarion");
             EXPECT_EQ(Text(GetServerInstallFolder()), u"/opt/vexarion/");
         }},
        {"InstallDir ending in a slash stays as it is",
         [](InstallFolders& f) {
             f.SetValue(u"InstallDir", u"/opt/vexarion/");
             EXPECT_EQ(Text(GetServerInstallFolder()), u"/opt/vexarion/");
         }},
        {"no key, the ini file beside the program names the alert sounds",
         [](InstallFolders& f) {
             f.WriteIni("[Alert Sounds]\nPath=/srv/sounds\n");
             EXPECT_EQ(Text(GetAlertSoundsFolder()), u"/srv/sounds/");
         }},
        {"neither source: every getter answers empty",
         [](InstallFolders&) {
             // With no key and no ini file, every getter, folder or file, must answer empty.
             for (const Getter& g : kGetters) EXPECT_EQ(Text(g.get()), u"") << g.name;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)registry_.DeleteKey(TRegistry::kLocalMachine, u"SOFTWARE");  // a clean start, stored or not
        fs::remove(Ini());
        c.run(*this);
    }
}

TEST_F(InstallFolders, EachGetterReadsItsOwnValueAndKey) {
    // One section may serve several getters (ArchiveWeb): a repeated section would hide its later keys.
    std::string ini;
    // Keys sharing a section go right after its existing header, so ArchiveWeb ends up holding
    // Path, CAB File and HTML File under one header.
    for (const Getter& g : kGetters) {
        const std::string header = std::string("[") + g.section + "]\n";
        const size_t at = ini.find(header);
        const std::string line = std::string(g.key) + "=/ini/" + g.name + "\n";
        if (at == std::string::npos)
            ini += header + line;
        else
            ini.insert(at + header.size(), line);
    }
    WriteIni(ini);
    for (const Getter& g : kGetters) {
        SCOPED_TRACE(g.name);
        // Folders gain the trailing "/"; the two file getters answer the text exactly.
        const std::u16string fromIni = u"/ini/" + text::Utf8ToUtf16(g.name) + (g.folder ? u"/" : u"");
        EXPECT_EQ(Text(g.get()), fromIni);
        const std::u16string fromRegistry = u"/reg/" + text::Utf8ToUtf16(g.name);
        // The ini file stays in place, so a registry answer proves the registry is read first.
        SetValue(g.registryValue, fromRegistry.c_str());
        EXPECT_EQ(Text(g.get()), fromRegistry + (g.folder ? u"/" : u"")) << "the registry comes first";
    }
}

TEST_F(InstallFolders, WhatASettingMayHold) {
    WriteIni("[Server]\nPath=/from/ini\n[ArchiveWeb]\nCAB File=player.cab\n");
    struct Case {
        const char* why;
        const char16_t* value;  // null: no registry value
        bool asDword;
        const char16_t* server;
    };
    const Case cases[] = {
        {"an empty value answers empty, the ini file unasked", u"", false, u""},
        {"a value of another type answers empty, the ini file unasked", nullptr, true, u""},
        {"a missing value asks the ini file", nullptr, false, u"/from/ini/"},
        {"backslashes read as separators", u"\\srv\\vexa", false, u"/srv/vexa/"},
        {"a relative folder is refused", u"relative/folder", false, u""},
        {"a Windows folder is not absolute here", u"C:\\Program Files\\Vexarion", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        (void)registry_.DeleteKey(TRegistry::kLocalMachine, u"SOFTWARE");  // a clean start, stored or not
        // A null value writes nothing, leaving the ini file to answer.
        if (c.value) SetValue(u"InstallDir", c.value);
        if (c.asDword) {
            // A DWORD under the same name exists but is not a string, so the getter must answer
            // empty without asking the ini file.
            ASSERT_TRUE(registry_.WriteDword(TRegistry::kLocalMachine, kInstallKey, u"InstallDir", 7));
        }
        EXPECT_EQ(Text(GetServerInstallFolder()), c.server);
    }
    // The file getter keeps a relative name, because only folders must be absolute.
    EXPECT_EQ(Text(GetArchivePlayerWebCabFile()), u"player.cab") << "files need not be absolute";

    // A value cut by the read buffer would name another folder: it counts as missing.
    WriteIni("[Server]\nPath=/" + std::string(kInstallValueSize, 'a') + "\n");
    (void)registry_.DeleteKey(TRegistry::kLocalMachine, u"SOFTWARE");  // a clean start, stored or not
    // The path is "/" plus 4097 letters, 4098 characters, which reaches the limit and so counts as
    // missing.
    EXPECT_EQ(Text(GetServerInstallFolder()), u"");
}

}  // namespace
