// Test seams of the registry stand-in: a temporary hive folder and write-fault injection. For tests only.
#pragma once

#include <cstdint>
#include <string>

namespace registry {

// While it lives, every hive (local and remote) is a file in a fresh temporary folder, for every thread of
// the process; the folder and its files are removed at the end. REQUIRES: one at a time, and no registry
// handle or transaction of the temporary hives still open when it ends.
class TemporaryHiveFolder {
public:
    // The folder is made in the system's temporary folder, or in parent when one is given.
    explicit TemporaryHiveFolder(const std::string& parent = std::string());
    ~TemporaryHiveFolder();
    TemporaryHiveFolder(const TemporaryHiveFolder&) = delete;
    TemporaryHiveFolder& operator=(const TemporaryHiveFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// How often the checkpoint thread checkpoints the hives that changed (hive.h); restarts the thread.
void SetCheckpointPeriod(uint64_t ms);

// Checkpoints every hive and closes its idle connections, as a normal exit does: the log is then removed
// (when no other connection is open on the file) and the database file holds everything committed.
void CheckpointAndCloseHives();

// A folder in memory (/dev/shm) for hives that need no disk, or empty when there is none.
std::string MemoryFolder();

// The n-th registry write from now (RegCreateKeyExW, RegSetValueExW, RegDeleteValueW, RegDeleteKeyW;
// counting from 1, in any thread) fails with ERROR_CANTWRITE and changes nothing. 0 disarms.
void FailNthWrite(unsigned n);

}  // namespace registry
