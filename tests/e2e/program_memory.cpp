#include "tests/e2e/program_memory.h"

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/e2e/sanitizer_build.h"

#if defined(VEXA_E2E_THREAD_SANITIZER) || defined(VEXA_E2E_ADDRESS_SANITIZER)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace e2e {
namespace {

[[maybe_unused]] size_t ResidentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

// "...: RSS N MB: shadow:N meta:N file:N mmap:N trace:N heap:N other:N ...": the program's classes, in KiB;
// 0 for a line without them.
[[maybe_unused]] size_t ProfiledKib(const std::string& line) {
    size_t mib = 0;
    for (const char* mine : {" file:", " mmap:", " heap:", " other:"}) {
        const size_t at = line.find(mine);
        if (at == std::string::npos) return 0;
        mib += std::strtoull(line.c_str() + at + std::strlen(mine), nullptr, 10);
    }
    return mib << 10;
}

}  // namespace

TProgramMemory::TProgramMemory() {
#if defined(VEXA_E2E_THREAD_SANITIZER)
    m_variable = "TSAN_OPTIONS";
#else
    m_variable = "ASAN_OPTIONS";  // read only by a program built with AddressSanitizer
#endif
    const char* before = std::getenv(m_variable);
    if (before) m_before = before;
#if defined(VEXA_E2E_THREAD_SANITIZER)
    std::string folder = (std::filesystem::temp_directory_path() / "vexa-memory-XXXXXX").string();
    if (::mkdtemp(folder.data())) m_profiles = folder;
    if (m_profiles.empty()) return;  // Kib reads 0, which no case takes for a figure
    const std::string mine = "profile_memory=" + m_profiles + "/profile";
#else
    const std::string mine = "quarantine_size_mb=16:allocator_release_to_os_interval_ms=100";
#endif
    // Later options win over earlier ones: the user's own are kept, but for these.
    const std::string all = m_before && !m_before->empty() ? *m_before + ":" + mine : mine;
    (void)::setenv(m_variable, all.c_str(), 1);
}

TProgramMemory::~TProgramMemory() {
    if (m_before) {
        (void)::setenv(m_variable, m_before->c_str(), 1);
    } else {
        (void)::unsetenv(m_variable);
    }
    std::error_code ignored;  // a profile left behind costs a temporary file, not the case
    if (!m_profiles.empty()) std::filesystem::remove_all(m_profiles, ignored);
}

size_t TProgramMemory::Kib(pid_t pid) const {
#if defined(VEXA_E2E_THREAD_SANITIZER)
    if (m_profiles.empty()) return 0;
    // The sanitizer appends the program's process id to the profile's name.
    std::ifstream profile(m_profiles + "/profile." + std::to_string(pid));
    size_t kib = 0;
    for (std::string line; std::getline(profile, line);) {
        if (!profile.eof()) kib = ProfiledKib(line);  // a line still being written is not read
    }
    return kib;
#else
    return ResidentKib(pid);
#endif
}

size_t OwnHeapBytes() {
#if defined(VEXA_E2E_THREAD_SANITIZER) || defined(VEXA_E2E_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

std::optional<size_t> OwnResidentKib() {
#if defined(VEXA_E2E_THREAD_SANITIZER) || defined(VEXA_E2E_ADDRESS_SANITIZER)
    return std::nullopt;
#else
    return ResidentKib(::getpid());
#endif
}

}  // namespace e2e
