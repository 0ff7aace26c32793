// Test seams of the registry stand-in: a temporary hive folder, a small file system to put hives on, and
// write-fault injection. For tests only.
#pragma once

#include <cstddef>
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

// A tmpfs of `bytes` mounted over `folder` (an existing, empty folder) while it lives, so that hives there
// meet a full or a read-only file system as they would on a disk. Mounting needs the right to mount (root,
// or CAP_SYS_ADMIN): without it Mounted() is false and Problem() says why. The destructor unmounts lazily
// (files still open keep their data until closed) and leaves the folder empty.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, uint64_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Problem() const { return problem_; }
    // Takes every free byte with a file of its own, so the next write that needs room fails for lack of
    // space; false when nothing was taken. Free gives the bytes back.
    bool Fill();
    void Free();
    // Remounts the file system read-only, or writable again; false when refused.
    bool SetReadOnly(bool readOnly);

private:
    std::string folder_;
    std::string filler_;
    bool mounted_ = false;
    std::string problem_;
};

// How often the checkpoint thread checkpoints the hives that changed (hive.h); restarts the thread.
void SetCheckpointPeriod(uint64_t ms);

// Checkpoints every hive and closes its idle connections, as a normal exit does: the log is then removed
// (when no other connection is open on the file) and the database file holds everything committed.
void CheckpointAndCloseHives();

// Checkpoints every hive whole and cuts its log file to nothing, so that the next change writes the log
// anew and needs room on the disk for it (a log written before is written again from its start, in the room
// it holds); false when a hive could not be opened or its log not emptied.
bool EmptyHiveLogs();

// The statements the calling thread has run on hives so far (each query, each transaction's begin and end):
// the difference over a piece of work is what it cost the database.
uint64_t StatementsRun();

// What the idle connections of every hive carry from their last transactions, together (HiveDb).
size_t CarriedBytes();

// A folder in memory (/dev/shm) for hives that need no disk, or empty when there is none.
std::string MemoryFolder();

// The n-th registry write from now (RegCreateKeyExW, RegSetValueExW, RegDeleteValueW, RegDeleteKeyW;
// counting from 1, in any thread) fails with ERROR_CANTWRITE and changes nothing. 0 disarms.
void FailNthWrite(unsigned n);

// From the n-th registry write from now on, every write fails as on a full disk, until disarmed (0 here or
// in FailNthWrite): ERROR_CANTWRITE, nothing changed, and the writing thread's hive problem
// (hive_problem.h) names the local machine's hive and kDiskFullCause.
void FailWritesFrom(unsigned n);
inline constexpr const char* kDiskFullCause = "database or disk is full (No space left on device)";

}  // namespace registry
