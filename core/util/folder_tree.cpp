#include "core/util/folder_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/util/file_info.h"
#include "core/util/folder_listing.h"
#include "core/util/path_parts.h"
#include "platform/kernel/native_path.h"

namespace {

bool Native(const TStringEx& path, std::string& out) {
    return ToNativePath(static_cast<const WCHAR*>(path), out);
}

bool IsNativeFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Removes the entry `name` of the folder open at `parent`, a folder with everything below it. Results inside
// the tree do not count: the answer is whether the entry itself went.
bool RemoveEntryAt(int parent, const std::string& name) {
    const int fd = file_util::OpenFolderAt(parent, name);
    if (fd < 0) {
        // Not a folder (a file, or a link, which goes as a link).
        return (errno == ENOTDIR || errno == ELOOP) && ::unlinkat(parent, name.c_str(), 0) == 0;
    }
    std::vector<file_util::FolderEntry> entries;
    (void)file_util::ListFolderAt(fd,
                                  entries);  // what could not be listed keeps the folder, which then fails
    for (const auto& entry : entries)
        if (entry.name != "." && entry.name != "..") (void)RemoveEntryAt(fd, entry.name);
    ::close(fd);
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

bool CreateFolderTree(const TStringEx& path, bool bHideAndGrant) {
    std::string native;
    if (!Native(path, native)) return false;
    if (IsNativeFolder(native)) return true;
    std::string prefix = native.front() == '/' ? "/" : "";
    size_t start = 0;
    while (start < native.size()) {
        size_t end = native.find('/', start);
        if (end == std::string::npos) end = native.size();
        if (end > start) {
            if (!prefix.empty() && prefix.back() != '/') prefix += '/';
            prefix.append(native, start, end - start);
            // Another process may create it meanwhile: what counts is that it is a folder afterwards.
            if (!IsNativeFolder(prefix) && ::mkdir(prefix.c_str(), 0777) != 0 && !IsNativeFolder(prefix))
                return false;
        }
        start = end + 1;
    }
    if (bHideAndGrant) {
        (void)SetHiddenAttribute(path);  // no hidden attribute here
        (void)GrantFolderAccess(path);   // its answer never counted
    }
    return true;
}

bool RemoveFolder(const TStringEx& path) {
    std::string native;
    return Native(path, native) && ::rmdir(native.c_str()) == 0;
}

bool RemoveFolderTree(const TStringEx& path) {
    std::string native;
    if (!Native(path, native)) return false;
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    const size_t slash = native.rfind('/');
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;  // the root, or a folder named by a step
    const std::string parentPath = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : native.substr(0, slash);
    const int parent = file_util::OpenFolder(parentPath);
    if (parent < 0) return false;
    // The folder itself must be one: a link or a file given here is left alone.
    const int self = file_util::OpenFolderAt(parent, name);
    bool removed = false;
    if (self >= 0) {
        ::close(self);
        removed = RemoveEntryAt(parent, name);
    }
    ::close(parent);
    return removed;
}

bool RemoveEmptyParents(const TStringEx& path, bool bAllLevels) {
    if (path.GetLength() == 0) return false;
    TStringEx current = path;
    for (;;) {
        const TStringEx parent = GetParentFolder(current);
        if (parent.GetLength() == 0) return true;  // GetParentFolder never answers the root itself
        if (!RemoveFolder(parent)) return false;
        if (!bAllLevels) return true;
        current = parent;
    }
}

bool GrantFolderAccess(const TStringEx&) {
    return false;
}
