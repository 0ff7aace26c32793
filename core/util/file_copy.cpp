/*
 * Carries out CopyOrMoveFiles over std::filesystem. Each source and target path is converted to a
 * native path, and wildcard sources are expanded into the entries they match. The results are
 * paired into (source, target) moves, and each pair is then handled in order by CopyOne or
 * MoveOne. Both refuse to put a folder inside itself, and both create the target's missing parent
 * folders first. Any failure returns false at once, leaving earlier pairs done.
 */
#include "core/util/file_copy.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/util/file_listing.h"
#include "core/util/path_list.h"
#include "core/util/path_parts.h"
#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"
#include "platform/kernel/native_path.h"

namespace fs = std::filesystem;

namespace {

bool Native(const TStringEx& path, fs::path& out) {
    std::string native;
    if (!ToNativePath(static_cast<const WCHAR*>(path), native)) return false;
    out = native;
    return true;
}

bool HasWildcard(const TStringEx& name) {
    const WCHAR* text = name;
    return text && crt::wcspbrk(text, u"*?") != nullptr;
}

// The sources with their wildcards replaced by what they match; false when one names nothing.
bool ExpandSources(const TTextList& from, std::vector<fs::path>& sources) {
    for (const TStringEx& source : from) {
        const TStringEx name = GetFileName(source, true);
        if (!HasWildcard(name)) {
            fs::path path;
            std::error_code error;
            if (!Native(source, path) || !fs::exists(fs::symlink_status(path, error))) return false;
            if (path.filename().empty()) path = path.parent_path();  // "folder/" names the folder
            sources.push_back(std::move(path));
            continue;
        }
        const TStringEx folder = GetFolderOfPath(source);
        TTextList names;
        // With no folder part, the pattern is searched in the current folder, and each found name
        // then stands alone as a relative path. An empty match list fails the same way as a failed
        // search.
        if (!FindFiles(folder.GetLength() ? folder : TStringEx(u"."), name, true, names) || names.empty())
            return false;
        for (const TStringEx& found : names) {
            fs::path path;
            TStringEx full = folder;
            // The found name is appended directly onto the folder text exactly as GetFolderOfPath
            // returned it.
            full += static_cast<const WCHAR*>(found);
            if (!Native(full, path)) return false;
            sources.push_back(std::move(path));
        }
    }
    return true;
}

// A folder copied or moved into itself would never end.
bool LiesInside(const fs::path& target, const fs::path& source) {
    std::error_code error;
    const fs::path from = fs::weakly_canonical(source, error);
    const fs::path to = fs::weakly_canonical(target, error);
    // When either path cannot be resolved, the pair counts as nested, so the copy or move is
    // refused.
    if (error) return true;
    auto f = from.begin();
    auto t = to.begin();
    // Every component of the source must match the target's in turn. /a/dir against /a/dir/inner
    // gives true. Against /a/dirx it stops at dirx and gives false. A target shorter than the
    // source runs out and gives false.
    for (; f != from.end(); ++f, ++t)
        if (t == to.end() || *f != *t) return false;
    return true;
}

bool CopyOne(const fs::path& source, const fs::path& target) {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(source, error)) && LiesInside(target, source)) return false;
    // A failure here is not checked; it shows up when the copy itself fails.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
    const auto status = fs::symlink_status(source, error);
    if (error) return false;
    if (fs::is_symlink(status)) {
        // copy_symlink fails when the target exists, so any old target is removed first. The link
        // is then recreated pointing where the source link points.
        fs::remove(target, error);
        fs::copy_symlink(source, target, error);
        return !error;
    }
    // recursive copies a folder's whole tree, overwrite_existing replaces files already there, and
    // copy_symlinks keeps links inside the tree as links.
    fs::copy(
        source, target,
        fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
        error);
    return !error;
}

bool MoveOne(const fs::path& source, const fs::path& target) {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(source, error)) && LiesInside(target, source)) return false;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
    fs::rename(source, target, error);
    if (!error) return true;
    // rename fails across file systems or onto a non-empty folder. The fallback copies instead,
    // and the source is removed only once the whole copy has succeeded.
    if (!CopyOne(source, target)) return false;
    fs::remove_all(source, error);  // never follows a link
    return !error;
}

}  // namespace

bool CopyOrMoveFiles(const TTextList& from, const TTextList& to, bool bMove, bool bMultipleDestinations) {
    if (from.empty() || to.empty()) return false;
    TPathList sourceList;
    sourceList.AddAll(from);
    TPathList targetList;
    targetList.AddAll(to);

    std::vector<fs::path> sources;
    if (!ExpandSources(sourceList.GetPaths(), sources)) return false;
    std::vector<fs::path> targets;
    for (const TStringEx& target : targetList.GetPaths()) {
        fs::path path;
        if (!Native(target, path)) return false;
        targets.push_back(std::move(path));
    }

    std::vector<std::pair<fs::path, fs::path>> moves;
    // Pairwise mode compares the counts after wildcard expansion, so one pattern matching three
    // files needs three destinations.
    if (targets.size() > 1 || bMultipleDestinations) {
        if (targets.size() != sources.size()) return false;
        for (size_t i = 0; i < sources.size(); ++i) moves.emplace_back(sources[i], targets[i]);
    } else {
        std::error_code error;
        // The expanded count decides. Two sources and target out give out/one.txt and out/two.txt.
        // One source and a target that is not an existing folder give the target path itself.
        // is_directory follows a link, so a link to a folder counts as a folder.
        const bool intoFolder = sources.size() > 1 || fs::is_directory(targets[0], error);
        for (const auto& source : sources)
            moves.emplace_back(source, intoFolder ? targets[0] / source.filename() : targets[0]);
    }
    for (const auto& [source, target] : moves)
        if (!(bMove ? MoveOne(source, target) : CopyOne(source, target))) return false;
    return true;
}
