// Folder trees: creating, removing and the access grant.
//
// - CreateFolderTree(path, bHideAndGrant): true when the path is a folder afterwards. Every missing folder
//   along it is created, from the root for an absolute path and from the working folder for a relative
//   one (the path keeps its form). A file standing in place of a folder fails the call. With bHideAndGrant
//   the new folder is also offered to SetHiddenAttribute and GrantFolderAccess (both false here; their
//   answers do not count).
// - RemoveFolder: removes an empty folder.
// - RemoveFolderTree(path): removes the folder with everything below it; the answer is whether the folder
//   itself went. Links met on the way are removed as links: what they name is never entered or touched,
//   wherever it lies. A path that is itself a link, not a folder, empty, the root, or ends in "." or ".."
//   is refused (false, nothing removed).
// - RemoveEmptyParents(path, bAllLevels): removes the path's parent folder when it is empty, and with
//   bAllLevels the folders above it in turn until one cannot be removed; never the root. The answer is that
//   of the last removal tried, true when there was no parent left to try; false for an empty path.
// - GrantFolderAccess: false: the folder rights of another file system are not reproduced, and nothing is
//   widened.
#pragma once

#include "core/string_ex.h"

bool CreateFolderTree(const TStringEx& path, bool bHideAndGrant);
bool RemoveFolder(const TStringEx& path);
bool RemoveFolderTree(const TStringEx& path);
bool RemoveEmptyParents(const TStringEx& path, bool bAllLevels);
bool GrantFolderAccess(const TStringEx& path);
