/*
 * Answers install locations, each described by a Location record that names a registry value under
 * kInstallKey and a section and key of the ini file beside the executable. Every public getter
 * passes its record to Lookup, which reads the registry and asks FromIni only when the value is
 * absent. Lookup then turns backslashes into slashes and, for folders, requires a leading '/' and
 * appends a separator. Nothing is cached between calls.
 */
#include "core/util/install_folders.h"

#include <vector>

#include "Os/posix/profile.h"
#include "core/registry.h"
#include "core/util/path_parts.h"
#include "core/util/path_text.h"

namespace {

struct Location {
    const WCHAR* registryValue;
    const WCHAR* section;
    const WCHAR* key;
    // False for the two file records: no absolute check and no trailing separator.
    bool folder;
};

constexpr Location kResources = {u"ResourcesFolder2.5", u"Resources", u"Path", true};
constexpr Location kActiveX = {u"ActiveXFolder2.5", u"ActiveX", u"Path", true};
constexpr Location kHelp = {u"HelpFolder2.5", u"Help", u"Path", true};
constexpr Location kArchiveWeb = {u"ArchiveWebFolder2.5", u"ArchiveWeb", u"Path", true};
constexpr Location kClient = {u"InstallDirClient", u"Client", u"Path", true};
constexpr Location kServer = {u"InstallDir", u"Server", u"Path", true};
constexpr Location kAlertSounds = {u"AlertSoundsFolder2.5", u"Alert Sounds", u"Path", true};
constexpr Location kCabFile = {u"ArchivePlayerWebCABFile", u"ArchiveWeb", u"CAB File", false};
constexpr Location kMhtFile = {u"ArchivePlayerWebMHTFile", u"ArchiveWeb", u"HTML File", false};
constexpr Location kDatabaseScripts = {u"DatabaseScriptsFolder2.5", u"Database Scripts", u"Path", true};
constexpr Location kCommonFiles = {u"CommonFilesFolder2.5", u"CommonFiles", u"Path", true};

TStringEx FromIni(const Location& location) {
    const TStringEx folder = GetExecutableFolder();
    // Without a known program folder there is no ini file to read.
    if (folder.GetLength() == 0) return TStringEx();
    TStringEx path = folder;
    path += kInstallIniName;
    TProfile profile;
    TProfile_Init(&profile, path);
    std::vector<WCHAR> buffer(kInstallValueSize);
    DWORD length = 0;
    const bool found = TProfile_GetString(&profile, location.section, location.key, buffer.data(),
                                          kInstallValueSize, length);
    TProfile_Free(&profile);
    // A value reaching kInstallValueSize - 1 characters may have been cut by the buffer, so it
    // counts as missing.
    return found && length < kInstallValueSize - 1 ? TStringEx(buffer.data()) : TStringEx();
}

TStringEx Lookup(const Location& location) {
    const TRegistry registry(TRegistry::kLocalMachine, TStringEx());
    TStringEx text;
    if (!registry.ReadString(TRegistry::kLocalMachine, kInstallKey, location.registryValue, text)) {
        DWORD bytes = 0;
        // A failed read whose size query succeeds means the value exists but is empty or not a
        // string: it answers empty and the ini file is not asked.
        const bool exists =
            registry.GetValueSize(TRegistry::kLocalMachine, kInstallKey, location.registryValue, bytes);
        text = exists ? TStringEx() : FromIni(location);
    }
    if (text.GetLength() == 0) return TStringEx();
    TStringEx::ReplaceAll(text, u"\\", u"/");
    if (!location.folder) return text;
    // "C:\\Program Files" has become "C:/Program Files" and is refused because it does not start
    // with '/'.
    if (static_cast<const WCHAR*>(text)[0] != u'/') return TStringEx();
    return AppendPathSeparator(text);
}

}  // namespace

TStringEx GetResourcesFolder() {
    return Lookup(kResources);
}
TStringEx GetActiveXFolder() {
    return Lookup(kActiveX);
}
TStringEx GetHelpFolder() {
    return Lookup(kHelp);
}
TStringEx GetArchiveWebFolder() {
    return Lookup(kArchiveWeb);
}
TStringEx GetClientInstallFolder() {
    return Lookup(kClient);
}
TStringEx GetServerInstallFolder() {
    return Lookup(kServer);
}
TStringEx GetAlertSoundsFolder() {
    return Lookup(kAlertSounds);
}
TStringEx GetArchivePlayerWebCabFile() {
    return Lookup(kCabFile);
}
TStringEx GetArchivePlayerWebMhtFile() {
    return Lookup(kMhtFile);
}
TStringEx GetDatabaseScriptsFolder() {
    return Lookup(kDatabaseScripts);
}
TStringEx GetCommonFilesFolder() {
    return Lookup(kCommonFiles);
}
