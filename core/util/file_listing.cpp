/*
 * Implements the listing calls on top of file_util's descriptor-based folder reading. Each public
 * call opens the named folder once, with links followed, and from then on works only through
 * descriptors. FindFiles lists one level and filters it by wildcard. SearchFiles and GetFolderSize
 * pass the descriptor to recursive helpers, which open each child folder with OpenFolderAt and
 * close it before going on. Entries are classified without following links, so a link is never
 * entered and a walk stays inside the tree.
 */
#include "core/util/file_listing.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "core/util/folder_listing.h"
#include "core/util/path_text.h"
#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"
#include "platform/kernel/native_path.h"

namespace {

using file_util::FolderEntry;

// An empty TStringEx gives an empty text directly; any other is converted whole.
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

bool IsStep(const std::string& name) {
    return name == "." || name == "..";
}

// Opens the folder a caller named (links on its way followed, as any open does).
int OpenNamedFolder(const TStringEx& folder) {
    std::string native;
    // A path that cannot be converted gives -1, the same answer as a failed open, so callers treat
    // both as "not a folder".
    if (!ToNativePath(static_cast<const WCHAR*>(folder), native)) return -1;
    return file_util::OpenFolder(native);
}

// The two modes differ in case: exact compares the whole name without case ("A.TXT" matches
// "a.txt"), while the other needs name to appear with its case ("txt" is found in "a.txt" but not
// in "B.TXT").
bool Matches(const std::u16string& entry, const std::u16string& name, bool exact) {
    if (name.empty()) return false;
    if (exact) return crt::_wcsicmp(entry.c_str(), name.c_str()) == 0;
    return entry.find(name) != std::u16string::npos;
}

// `fd` is the open folder whose text (ending with a separator) is `prefix`.
bool SearchAt(int fd, const std::u16string& prefix, const std::u16string& name, bool exact, bool recurse,
              TTextList& out) {
    std::vector<FolderEntry> entries;
    if (!file_util::ListFolderAt(fd, entries)) return false;
    for (const auto& entry : entries) {
        if (IsStep(entry.name)) continue;
        const std::u16string entryName = text::Utf8ToUtf16(entry.name);
        // The match is tested before the recursion, so a folder whose name matches is reported and
        // is then also searched.
        if (Matches(entryName, name, exact)) out.emplace_back((prefix + entryName).c_str());
        // isFolder is false for a link, so a link to a folder is never opened here.
        if (!recurse || !entry.isFolder) continue;
        const int child = file_util::OpenFolderAt(fd, entry.name);
        const bool searched =
            child >= 0 && SearchAt(child, prefix + entryName + u"/", name, exact, recurse, out);
        // The child is closed whether or not its search worked. A failure anywhere stops the whole
        // search, and the entries appended before it stay in out.
        if (child >= 0) ::close(child);
        if (!searched) return false;
    }
    return true;
}

bool SizeAt(int fd, int64_t& total, bool recurse) {
    std::vector<FolderEntry> entries;
    if (!file_util::ListFolderAt(fd, entries)) return false;
    for (const auto& entry : entries) {
        if (IsStep(entry.name)) continue;
        // entry.size is 0 for anything but a regular file, so folders and links add nothing
        // themselves.
        total += static_cast<int64_t>(entry.size);
        if (!recurse || !entry.isFolder) continue;
        const int child = file_util::OpenFolderAt(fd, entry.name);
        const bool counted = child >= 0 && SizeAt(child, total, recurse);
        if (child >= 0) ::close(child);
        // On failure, total keeps whatever was added before the folder that could not be listed.
        if (!counted) return false;
    }
    return true;
}

}  // namespace

bool FindFiles(const TStringEx& folder, const TStringEx& pattern, bool bIncludeFolders, TTextList& out) {
    out.clear();
    const int fd = OpenNamedFolder(folder);
    if (fd < 0) return false;
    std::vector<FolderEntry> entries;
    // The folder is closed as soon as it is listed, because the entries are held in memory from
    // here on.
    const bool listed = file_util::ListFolderAt(fd, entries);
    ::close(fd);
    if (!listed) return false;
    const std::u16string wanted = Text(pattern);
    bool found = false;
    for (const auto& entry : entries) {
        const std::u16string name = text::Utf8ToUtf16(entry.name);
        // found is set before "." and ".." and the excluded folders are dropped, so "*.*" is true
        // for any folder that can be listed, and a pattern that matches only folders is true with
        // an empty out.
        if (!file_util::MatchesPattern(name, wanted)) continue;
        found = true;
        if (IsStep(entry.name) || (entry.isFolder && !bIncludeFolders)) continue;
        out.emplace_back(name.c_str());
    }
    return found;
}

bool SearchFiles(const TStringEx& folder, const TStringEx& name, bool bExactName, bool bRecurse,
                 TTextList& out) {
    const int fd = OpenNamedFolder(folder);
    if (fd < 0) return false;
    const bool searched =
        SearchAt(fd, Text(AppendPathSeparator(folder)), Text(name), bExactName, bRecurse, out);
    ::close(fd);
    return searched;
}

bool GetFolderSize(const TStringEx& folder, int64_t& total, bool bRecurse) {
    const int fd = OpenNamedFolder(folder);
    if (fd < 0) return false;
    const bool counted = SizeAt(fd, total, bRecurse);
    ::close(fd);
    return counted;
}
