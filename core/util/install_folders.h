// Where the system's parts are installed: values of the local machine's registry key
// SOFTWARE\Norvane\Norvane Vexarion (REG_SZ), else keys of "vexarion.ini" beside the program.
//
// Each getter answers the location, or the empty text when neither source names it:
// 1. The registry value. A value that exists but is empty or not REG_SZ answers empty; the ini file is not
//    asked then.
// 2. When the value (or the key) is missing: the getter's section and key of "vexarion.ini" in the program's
//    own folder (a value that does not fit kInstallValueSize characters counts as missing).
// 3. A backslash in the text reads as "/". A folder must be absolute: a relative one answers empty (it would
//    name a different place for every working folder). Folders end with the separator; the two file getters
//    answer the text as read.
// Any thread; nothing is cached, so a changed setting counts at the next call.
#pragma once

#include "core/string_ex.h"

inline constexpr DWORD kInstallValueSize = 4097;  // PATH_MAX characters and the terminator

inline constexpr const WCHAR* kInstallKey = u"SOFTWARE\\Norvane\\Norvane Vexarion";
inline constexpr const WCHAR* kInstallIniName = u"vexarion.ini";

TStringEx GetResourcesFolder();
TStringEx GetActiveXFolder();
TStringEx GetHelpFolder();
TStringEx GetArchiveWebFolder();
TStringEx GetClientInstallFolder();
TStringEx GetServerInstallFolder();
TStringEx GetAlertSoundsFolder();
TStringEx GetArchivePlayerWebCabFile();
TStringEx GetArchivePlayerWebMhtFile();
TStringEx GetDatabaseScriptsFolder();
TStringEx GetCommonFilesFolder();
