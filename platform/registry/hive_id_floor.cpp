#include "platform/registry/hive_id_floor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace registry {

HiveIdFloor::~HiveIdFloor() {
    if (mapped_) munmap(mapped_, sizeof(int64_t));
}

bool HiveIdFloor::Share(const std::string& hivePath) {
    if (tried_) return mapped_ != nullptr;
    tried_ = true;
    const int fd = open((hivePath + "-ids").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    // Two processes may both find the file new: growing it to the same size twice loses nothing.
    void* mapped = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_size >= static_cast<off_t>(sizeof(int64_t)) || ftruncate(fd, sizeof(int64_t)) == 0))
        mapped = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return false;
    mapped_ = mapped;
    const int64_t kept = local_;
    word_ = static_cast<int64_t*>(mapped);
    Raise(kept);
    return true;
}

void HiveIdFloor::Raise(int64_t id) {
    std::atomic_ref<int64_t> word = Word();
    for (int64_t floor = word.load(); floor < id;)
        if (word.compare_exchange_weak(floor, id)) break;
}

int64_t HiveIdFloor::Load() const {
    const int64_t floor = Word().load();
    return floor > 0 ? floor : 0;
}

void HiveIdFloor::Passed(int64_t floor) {
    if (floor > 0) Word().compare_exchange_strong(floor, 0);
}

void HiveIdFloor::Mend(int64_t seen, int64_t credible) {
    Word().compare_exchange_strong(seen, credible);
}

}  // namespace registry
