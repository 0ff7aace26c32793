/*
 * Reads folders through descriptors for the listing and tree calls. OpenFolder opens a starting
 * folder by path, and OpenFolderAt opens a child without following a link. ListFolderAt returns
 * the sorted entries of an open folder, each one classified without following links.
 * MatchesPattern is the wildcard test that FindFiles applies to each name.
 */
#include "core/util/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/wide_text.h"

namespace file_util {

int OpenFolder(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenFolderAt(int parent, const std::string& name) {
    // O_NOFOLLOW makes the open fail when name is a link, even one to a folder, and O_DIRECTORY
    // makes it fail when name is not a folder. Only a real folder gives a descriptor, and
    // RemoveEntryAt tells these failures apart by errno.
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool ListFolderAt(int fd, std::vector<FolderEntry>& entries) {
    entries.clear();
    // A second descriptor is opened because closedir closes the one handed to fdopendir. The
    // caller's fd stays open for the fstatat calls below and for its own later use.
    const int own =
        ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // closedir closes its own descriptor
    if (own < 0) return false;
    DIR* folder = ::fdopendir(own);
    if (!folder) {
        ::close(own);
        return false;
    }
    // readdir answers null both at the end and on error, and leaves errno alone at the end. errno
    // is therefore cleared before each call, and read before closedir can change it.
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        FolderEntry item{entry->d_name, false, false, 0};
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW classifies a link as a link, so a link to a folder has isFolder
        // false. When fstatat fails, the entry stays a non-folder of size 0.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            item.isFolder = S_ISDIR(info.st_mode);
            item.isLink = S_ISLNK(info.st_mode);
            if (S_ISREG(info.st_mode)) item.size = static_cast<uint64_t>(info.st_size);
        }
        entries.push_back(std::move(item));
        errno = 0;
    }
    const bool complete = errno == 0;
    ::closedir(folder);
    // Byte order of the UTF-8 names: uppercase ASCII sorts before lowercase, so "B.TXT" comes
    // before "a.txt".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return complete;
}

bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
    if (pattern == u"*.*") return true;
    // Greedy match with one back-tracking point for the last "*".
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        // "?" takes any one unit; every other unit compares after towupper on both sides.
        if (p < pattern.size() &&
            (pattern[p] == u'?' || crt::towupper(pattern[p]) == crt::towupper(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

}  // namespace file_util
