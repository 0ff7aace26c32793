// Paths taken apart and the process's own places. Each call returns a new text; an empty input gives an
// empty result. Separators are "/" and "\" alike (path_text.h); there are no drive letters.
//
// - GetExecutablePath: the absolute path of the program's file; empty when it cannot be read whole.
// - GetExecutableFolder: its folder, ending with the separator. GetCurrentFolder: the working folder.
// - GetFoundFileName(path): the name (without folder) of the first entry, in name order, that the path's
//   last part matches ("*" and "?" wildcards, without case; "." and ".." are no names); empty when none.
// - GetRootOfPath: "/" for an absolute path, else empty.
// - GetFolderOfPath: the folder part with its final separator. GetFileName(path, with extension): the last
//   part. GetExtension: from the last "." of the last part on, the dot included. GetPathWithoutExtension:
//   folder and name without the extension. (A last part ".profile" is all extension.)
// - RemoveTrailingSeparator: without one trailing separator. GetParentFolder: that, cut before its last
//   separator; empty when it has none or only the first character is one.
// - RemoveInvalidFileNameChars / RemoveInvalidPathChars remove every character of InvalidFileNameChars /
//   InvalidPathChars in place; true.
#pragma once

#include "core/string_ex.h"

TStringEx GetExecutablePath();
TStringEx GetExecutableFolder();
TStringEx GetCurrentFolder();
TStringEx GetFoundFileName(const TStringEx& path);
TStringEx GetRootOfPath(const TStringEx& path);
TStringEx GetFolderOfPath(const TStringEx& path);
TStringEx GetFileName(const TStringEx& path, bool bWithExtension);
TStringEx GetExtension(const TStringEx& path);
TStringEx GetPathWithoutExtension(const TStringEx& path);
TStringEx RemoveTrailingSeparator(const TStringEx& path);
TStringEx GetParentFolder(const TStringEx& path);
bool RemoveInvalidFileNameChars(TStringEx& text);
bool RemoveInvalidPathChars(TStringEx& text);
