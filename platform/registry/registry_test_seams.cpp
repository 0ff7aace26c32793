#include "platform/registry/registry_test_seams.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/registry/hive.h"
#include "platform/registry/hive_folder.h"
#include "platform/registry/write_fault.h"

namespace registry {
namespace {

std::atomic<unsigned> g_writes_until_fault{0};

}  // namespace

TemporaryHiveFolder::TemporaryHiveFolder(const std::string& parent) {
    const std::filesystem::path base =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string templ = (base / "vexa-registry-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ;
    SetHiveFolderOverride(path_);
}

TemporaryHiveFolder::~TemporaryHiveFolder() {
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

void CheckpointAndCloseHives() {
    Hive::CloseAllIdle();
}

void FailNthWrite(unsigned n) {
    g_writes_until_fault.store(n);
}

bool ConsumeWriteFault() {
    unsigned left = g_writes_until_fault.load();
    while (left != 0) {
        if (g_writes_until_fault.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
}

}  // namespace registry
