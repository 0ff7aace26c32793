// Listing and searching folders. Names are in byte order; a link is listed as an entry that is not a folder
// and is never entered, so a search or a size never leaves the tree or goes round in a cycle.
//
// - FindFiles(folder, pattern, bIncludeFolders, out): out emptied; the names (not paths) of the folder's
//   entries that match the pattern ("*", "?", without case; "*.*" every name): without bIncludeFolders the
//   entries that are not folders, with it every entry but "." and "..". False when the folder is not one or
//   no entry at all (counting "." and "..") matches.
// - SearchFiles(folder, name, bExactName, bRecurse, out): appends (out is not emptied) folder + entry name
// for
//   every entry whose name equals `name` without case (bExactName) or contains it (with case; an empty name
//   never matches); "." and ".." never match. With bRecurse every folder below is searched the same way.
//   False when a folder cannot be listed (the search ends there).
// - GetFolderSize(folder, total, bRecurse): adds (total is not reset) the size of every regular file, with
//   bRecurse also of the folders below; false when a folder cannot be listed.
// A separator is added to `folder` when it has none at its end.
#pragma once

#include <cstdint>

#include "core/string_ex.h"
#include "core/util/text_list.h"

bool FindFiles(const TStringEx& folder, const TStringEx& pattern, bool bIncludeFolders, TTextList& out);
bool SearchFiles(const TStringEx& folder, const TStringEx& name, bool bExactName, bool bRecurse,
                 TTextList& out);
bool GetFolderSize(const TStringEx& folder, int64_t& total, bool bRecurse);
