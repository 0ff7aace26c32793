// The temporary files of the DOM's atomic saves (msxml.h, save), beside the file saved:
// "." + the file's name + "." + the saving process's id + "." + a counter + ".tmp".
//
// A save holds a lock (flock) on its temporary file from just after creating it until it has renamed or
// removed it. The system drops the lock when the process dies, so a temporary file of that pattern that
// nobody holds is what a killed save left: RemoveAbandonedSaveFiles takes those away, and never touches a
// save in progress, nor a file of any other name (another file's temporary files included).
// Any thread.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace xml {

// A new temporary file for a save of folder + name (folder empty or ending in "/"), empty, 0666 less the
// umask, locked. file receives its path, fd a descriptor open for writing, lock a second descriptor that
// keeps the lock: close it only once the file was renamed or removed. False, errno set, when it cannot be
// made.
[[nodiscard]] bool CreateSaveFile(const std::string& folder, const std::string& name, std::string& file, int& fd,
                                  int& lock);

// Removes the abandoned temporary files of folder + name.
void RemoveAbandonedSaveFiles(const std::string& folder, const std::string& name);
// The same for a path; nothing for a path XML text cannot hold.
void RemoveAbandonedSaveFiles(const WCHAR* path);

}  // namespace xml
