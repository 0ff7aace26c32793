// Resource libraries: the language, appearance and trademark texts of the system live in libraries of
// their own (shared objects of data only, each exporting a string table), chosen by which files are
// installed, accepted only with a good signature trailer (resource_signature.h) and loaded from the very
// bytes that were checked.
//
// - SelectResourceDlls: prepares the verification key (false at once without one), then chooses, once per
//   process, the first usable library of each kind: language (1 English, 2 French, 3 Spanish), appearance
//   (three names) and trademark (eight rows of names by language; rows without a name for the chosen
//   language are skipped, and none is tried without a language). True when a trademark library is chosen.
// - IsResourceDllUsable(name): the first search folder that holds the name holds a signed library; a bad
//   file there is final. The folders, in order: the program's own, Resources, the server and the client
//   install folders (install_folders.h); a folder that is not set is skipped.
// - LoadResourceDlls(kinds, quiet): loads the chosen library of each kind asked (kLanguageDll,
//   kAppearanceDll, kTrademarkDll), in that order, unless it is loaded already: each is copied into a sealed
//   memory file, checked there and loaded from that copy, so a file changed after the check never loads.
//   With the appearance kind the seven appearance values are read from the appearance library. The first
//   kind that cannot be loaded ends the call with false, after an error box unless `quiet` (the text from
//   the language library when it is loaded). Also detects the screen shape first.
// - FreeResourceDlls: frees the trademark, appearance and language libraries and the key copy, and removes
//   the window hook when one is stored (resource_hook.h); the choices stay, so a later LoadResourceDlls
//   loads the same files again.
// - LoadAppearanceValue(id): the appearance library's string `id` read as hexadecimal; 0 when it is missing,
//   not loaded or not a number. GetAppearanceValue(id): the value in force for one of the seven ids.
// - The module handles and the chosen indexes are read with the getters; callers load their texts from the
//   language module with LoadStringW.
// Process-wide state under one lock; any thread may call, one call runs at a time.
#pragma once

#include "platform/base/types.h"

inline constexpr DWORD kLanguageDll = 1;
inline constexpr DWORD kAppearanceDll = 2;
inline constexpr DWORD kTrademarkDll = 4;

bool SelectResourceDlls();
bool LoadResourceDlls(DWORD kinds, bool quiet);
void FreeResourceDlls();
bool IsResourceDllUsable(const WCHAR* name);
DWORD LoadAppearanceValue(UINT stringId);
DWORD GetAppearanceValue(UINT stringId);

DWORD GetLanguageIndex();
DWORD GetAppearanceIndex();
DWORD GetTrademarkIndex();
HMODULE GetLanguageModule();
HMODULE GetAppearanceModule();
HMODULE GetTrademarkModule();

namespace resource_dlls::testing {

// Frees the libraries and forgets the choices and the appearance values, as at the process's start.
void ForgetChoices();

}  // namespace resource_dlls::testing
