#include "platform/registry/hive_id_floor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace registry {

HiveIdFloor::~HiveIdFloor() {
    if (fd_ >= 0) close(fd_);
}

bool HiveIdFloor::Share(const std::string& hivePath) {
    if (tried_) return fd_ >= 0;
    tried_ = true;
    const std::string path = hivePath + "-ids";
    // Only the process that makes the file sizes it, so a file found short was cut, not new. Another
    // process reading it in between takes it as cut: that costs ids, never one given twice.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    fd_ = fd;
    // Sized, not written: a process that took the new file as cut may have mended the word already. Left
    // short, the file reads as cut and is mended at its first use.
    if (made) (void)!ftruncate(fd, sizeof(int64_t));
    return true;
}

void HiveIdFloor::Raise(int64_t id) {
    if (const int64_t floor = Load(); floor == kFloorLost || floor < id) Store(id);
}

int64_t HiveIdFloor::Load() const {
    int64_t floor = 0;
    if (fd_ < 0)
        floor = local_.load(std::memory_order_relaxed);
    else if (pread(fd_, &floor, sizeof floor, 0) != static_cast<ssize_t>(sizeof floor))
        return kFloorLost;
    return floor > 0 ? floor : 0;
}

void HiveIdFloor::Store(int64_t floor) {
    if (fd_ < 0) {
        local_.store(floor, std::memory_order_relaxed);
        return;
    }
    // A write that fails leaves the word as it was, or the file short, which reads as cut.
    (void)!pwrite(fd_, &floor, sizeof floor, 0);
}

}  // namespace registry
