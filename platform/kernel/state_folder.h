// Where the stand-ins keep their files (registry hives, SQL catalogs): a folder named by a setting, else
// one below the user's state folder.
//
// Contract:
// - Folder(setting, name): the environment variable `setting` when it is set and not empty; else
//   $XDG_STATE_HOME/vexa/<name> when XDG_STATE_HOME is an absolute path; else
//   <home>/.local/state/vexa/<name>, home being $HOME, else the account's home folder, else /tmp. Read at
//   every call. Any thread.
// - MakeFolders(folder): makes the folder and its missing parents (new ones mode 0700); true when the
//   folder exists afterwards, false when it cannot be made or something else stands in its place.
#pragma once

#include <string>

namespace state {

std::string Folder(const char* setting, const char* name);
[[nodiscard]] bool MakeFolders(const std::string& folder);

}  // namespace state
