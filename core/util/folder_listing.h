// Reading folders for the file utilities: entries by descriptor, so a walk never follows a link it meets
// (a link inside a tree is an entry, never a way out of it), and the wildcard rule of the listing calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace file_util {

struct FolderEntry {
    std::string name;  // as the file system holds it (UTF-8)
    bool isFolder;     // a real folder, not a link to one
    bool isLink;
    uint64_t size;  // regular files only; 0 otherwise
};

// The folder at path, following links on the way as any open does; -1 when it is not a folder.
int OpenFolder(const std::string& path);
// The entry `name` of the folder open at `parent` when it is a real folder (never through a link); -1 else.
int OpenFolderAt(int parent, const std::string& name);
// The entries of the folder open at fd, "." and ".." included, in byte order of their names; fd stays open.
[[nodiscard]] bool ListFolderAt(int fd, std::vector<FolderEntry>& entries);

// "*" any run, "?" one character, ASCII letters without case; "*.*" matches every name.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern);

}  // namespace file_util
