/*
 * Provides test helpers around the hives. A temporary folder redirects hive storage through the
 * folder override and deletes it afterwards. Whole-registry queries walk Hive::All(). A shared
 * write countdown is armed by FailNthWrite or FailWritesFrom and counted down by
 * ConsumeWriteFault. A tmpfs mount can be filled to exhaustion or remounted read-only.
 */
#include "platform/registry/registry_test_seams.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/registry/hive.h"
#include "platform/registry/hive_folder.h"
#include "platform/registry/hive_problem.h"
#include "platform/registry/write_fault.h"

namespace registry {
namespace {

// Writes left before the fault, with 0 meaning disarmed. When the fault persists, the count is
// held at 1 instead of reaching 0.
std::atomic<unsigned> g_writes_until_fault{0};
std::atomic<bool> g_fault_persists{false};

}  // namespace

TemporaryHiveFolder::TemporaryHiveFolder(const std::string& parent) {
    const std::filesystem::path base =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string templ = (base / "vexa-registry-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so templ then names the created folder.
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ;
    SetHiveFolderOverride(path_);
}

TemporaryHiveFolder::~TemporaryHiveFolder() {
    // The override is cleared before the folder is deleted.
    SetHiveFolderOverride(std::string());
    Hive::Forget(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string MemoryFolder() {
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) && access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                                               : "";
}

uint64_t StatementsRun() {
    return StatementsOfThisThread();
}

size_t CarriedBytes() {
    size_t bytes = 0;
    for (const std::shared_ptr<Hive>& hive : Hive::All()) bytes += hive->CarriedBytes();
    return bytes;
}

void CheckpointAndCloseHives() {
    Hive::CloseAllIdle();
}

bool EmptyHiveLogs() {
    bool all = true;
    for (const std::shared_ptr<Hive>& hive : Hive::All()) {
        LONG error = ERROR_SUCCESS;
        std::unique_ptr<HiveDb> db = hive->Acquire(&error);
        if (!db) {
            all = false;
            continue;
        }
        // EmptyLog runs before the && so that every hive is still tried after an earlier failure.
        all = db->EmptyLog() && all;
        hive->Release(std::move(db));
    }
    return all;
}

void FailNthWrite(unsigned n) {
    // The flag is stored before the count, so a writer that sees the new count also sees its flag.
    g_fault_persists.store(false);
    g_writes_until_fault.store(n);
}

void FailWritesFrom(unsigned n) {
    g_fault_persists.store(n != 0);
    g_writes_until_fault.store(n);
}

bool ConsumeWriteFault() {
    unsigned left = g_writes_until_fault.load();
    // With 3 and no persistence, the results are false (3→2), false (2→1), true (1→0), then false.
    // With persistence, every write from the third returns true.
    while (left != 0) {
        if (left == 1 && g_fault_persists.load()) {
            NoteHiveProblem(LocalHivePath(), ERROR_CANTWRITE, kDiskFullCause);
            return true;
        }
        // On failure, including a spurious one, left is reloaded and the loop retries.
        if (g_writes_until_fault.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
}

SmallFileSystem::SmallFileSystem(const std::string& folder, uint64_t bytes)
    : folder_(folder), filler_(folder + "/filler") {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        problem_ = "mounting a tmpfs on " + folder_ + " failed: " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
    if (!mounted_) return;
    (void)umount2(folder_.c_str(), MNT_DETACH);  // a file system that stays is only a leftover mount
}

bool SmallFileSystem::Fill() {
    if (!mounted_) return false;
    const int fd = open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Large pieces first, then ever smaller ones, down to the last byte the system still gives.
    const std::vector<char> piece(1 << 16, '\0');
    uint64_t taken = 0;
    // Sizes halve from 65536 down to 1, and each is written until refused.
    for (size_t size = piece.size(); size > 0; size /= 2) {
        for (;;) {
            const ssize_t wrote = write(fd, piece.data(), size);
            if (wrote <= 0) break;
            taken += static_cast<uint64_t>(wrote);
        }
    }
    close(fd);
    return taken > 0;
}

void SmallFileSystem::Free() {
    (void)unlink(filler_.c_str());  // none to remove is as good
}

bool SmallFileSystem::SetReadOnly(bool readOnly) {
    if (!mounted_) return false;
    // The remount sets its flags anew, so nosuid and nodev are repeated here.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return mount("tmpfs", folder_.c_str(), "tmpfs", flags, nullptr) == 0;
}

}  // namespace registry
