/*
 * Implements the path helpers on std::u16string. Text turns a TStringEx into a u16string,
 * SplitPath takes it apart at the last separator and then at the last dot, and Make turns the
 * parts back into a TStringEx, so every part function uses one split rule. The program's path
 * comes from the module file name and the working folder from getcwd. GetFoundFileName lists the
 * folder through file_util and returns the first entry that matches.
 */
#include "core/util/path_parts.h"

#include <limits.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/util/folder_listing.h"
#include "core/util/path_text.h"
#include "platform/base/code_page.h"
#include "platform/kernel/module_loader.h"
#include "platform/kernel/native_path.h"

namespace {

// Empty texts are never converted; they map straight to an empty string.
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

// Built from pointer and length, so the result holds exactly the given characters; an empty view
// gives a default TStringEx.
TStringEx Make(std::u16string_view s) {
    return s.empty() ? TStringEx() : TStringEx(s.data(), static_cast<unsigned>(s.size()));
}

// The folder part (with its final separator), the name and the extension, as _wsplitpath takes a path apart.
struct Split {
    std::u16string folder, name, extension;
};

Split SplitPath(const std::u16string& path) {
    Split parts;
    size_t last = std::u16string::npos;
    for (size_t i = 0; i < path.size(); ++i)
        if (IsPathSeparator(path[i])) last = i;
    // With no separator the whole path is the last part; otherwise the folder keeps its final
    // separator, e.g. "/srv/a.txt" gives folder "/srv/" and rest "a.txt".
    const size_t nameStart = last == std::u16string::npos ? 0 : last + 1;
    parts.folder = path.substr(0, nameStart);
    const std::u16string rest = path.substr(nameStart);
    // The dot is searched only after the last separator, so a dot in a folder name never starts an
    // extension. With no dot, npos makes substr take the whole rest as the name. "a.b.c" splits
    // into "a.b" and ".c".
    const size_t dot = rest.rfind(u'.');
    parts.name = rest.substr(0, dot);
    if (dot != std::u16string::npos) parts.extension = rest.substr(dot);
    return parts;
}

TStringEx RemoveChars(const TStringEx& text, const TStringEx& set) {
    std::u16string kept;
    const std::u16string chars = Text(set);
    for (char16_t c : Text(text))
        if (chars.find(c) == std::u16string::npos) kept += c;
    return Make(kept);
}

}  // namespace

TStringEx GetExecutablePath() {
    std::vector<WCHAR> buffer(PATH_MAX + 1);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // 0 means the call failed, and a count that fills the whole buffer is taken as cut off. Both
    // give an empty result rather than part of a path.
    if (n == 0 || n >= buffer.size()) return TStringEx();
    return TStringEx(buffer.data());
}

TStringEx GetExecutableFolder() {
    const TStringEx path = GetExecutablePath();
    return path.GetLength() ? GetFolderOfPath(path) : TStringEx();
}

TStringEx GetCurrentFolder() {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return TStringEx();
    // The working folder's bytes are read as UTF-8.
    return Make(text::Utf8ToUtf16(buffer));
}

TStringEx GetFoundFileName(const TStringEx& path) {
    const Split parts = SplitPath(Text(path));
    const std::u16string pattern = parts.name + parts.extension;
    std::string folder;
    // A path that ends in a separator has no last part to match, so nothing is searched.
    if (pattern.empty()) return TStringEx();
    // A pattern without a folder is looked up in the working folder.
    if (parts.folder.empty())
        folder = ".";
    else if (!ToNativePath(parts.folder, folder))
        return TStringEx();
    const int fd = file_util::OpenFolder(folder);
    if (fd < 0) return TStringEx();
    std::vector<file_util::FolderEntry> entries;
    // The descriptor is closed before the result is checked, so it is released on both outcomes.
    const bool listed = file_util::ListFolderAt(fd, entries);
    ::close(fd);
    if (!listed) return TStringEx();
    for (const auto& entry : entries) {
        // Skipped so that a "*" pattern never returns them.
        if (entry.name == "." || entry.name == "..") continue;
        const std::u16string name = text::Utf8ToUtf16(entry.name);
        // The first match is returned spelled as the folder holds it, e.g. pattern "report.txt"
        // can return "Report.TXT".
        if (file_util::MatchesPattern(name, pattern)) return Make(name);
    }
    return TStringEx();
}

TStringEx GetRootOfPath(const TStringEx& path) {
    const std::u16string p = Text(path);
    return !p.empty() && IsPathSeparator(p.front()) ? PathSeparator : TStringEx();
}

TStringEx GetFolderOfPath(const TStringEx& path) {
    return Make(SplitPath(Text(path)).folder);
}

TStringEx GetFileName(const TStringEx& path, bool bWithExtension) {
    const Split parts = SplitPath(Text(path));
    return Make(bWithExtension ? parts.name + parts.extension : parts.name);
}

TStringEx GetExtension(const TStringEx& path) {
    return Make(SplitPath(Text(path)).extension);
}

TStringEx GetPathWithoutExtension(const TStringEx& path) {
    const Split parts = SplitPath(Text(path));
    return Make(parts.folder + parts.name);
}

TStringEx RemoveTrailingSeparator(const TStringEx& path) {
    std::u16string p = Text(path);
    if (!p.empty() && IsPathSeparator(p.back())) p.pop_back();
    return Make(p);
}

TStringEx GetParentFolder(const TStringEx& path) {
    // One trailing separator is dropped first, so "/srv/vexa/" has the same parent as "/srv/vexa":
    // "/srv".
    const std::u16string p = Text(RemoveTrailingSeparator(path));
    size_t last = std::u16string::npos;
    for (size_t i = 0; i < p.size(); ++i)
        if (IsPathSeparator(p[i])) last = i;
    // No separator, or only a leading one, means no parent: "/top" gives empty, not "/".
    if (last == std::u16string::npos || last == 0) return TStringEx();
    return Make(p.substr(0, last));
}

bool RemoveInvalidFileNameChars(TStringEx& text) {
    // Returns true in every case; the text is replaced by the filtered copy.
    text = RemoveChars(text, InvalidFileNameChars);
    return true;
}

bool RemoveInvalidPathChars(TStringEx& text) {
    text = RemoveChars(text, InvalidPathChars);
    return true;
}
