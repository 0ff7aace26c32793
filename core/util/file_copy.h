// Copying and moving files and folders, silently: no question is asked, existing targets are replaced and
// missing target folders are created.
//
// CopyOrMoveFiles(from, to, bMove, bMultipleDestinations): false when either list is empty.
// - A source may end in a name with "*" / "?" wildcards (matched as FindFiles does); it stands for every
//   entry that matches. A source that does not exist fails the call.
// - With one destination (and bMultipleDestinations false): several sources, or a destination that is a
//   folder, put each source into that folder under its own name; one source otherwise becomes the
//   destination path itself.
// - With several destinations, or bMultipleDestinations: the i-th source goes to the i-th destination path;
//   the counts must agree.
// - Folders are copied whole; links are copied as links, never followed. A move renames, or copies and then
//   removes the source when a rename cannot do it (another file system, a target folder in the way).
// - True when every source was copied or moved; the first failure ends the call (what was done stays).
#pragma once

#include "core/util/text_list.h"

bool CopyOrMoveFiles(const TTextList& from, const TTextList& to, bool bMove, bool bMultipleDestinations);
