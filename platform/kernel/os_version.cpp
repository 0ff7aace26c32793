/*
 * Answers version and processor queries from fixed values or overrides, never from the real system
 * version. On each call, GetVersionExW takes the version rule from a live FakeOsVersion if one
 * exists, checked under g_fakeLock; otherwise it reads VEXA_OS_VERSION again; otherwise it uses
 * VersionRule's defaults. GetSystemInfo reads an atomic count set by FakeProcessorCount, where 0
 * means no override, and otherwise asks the scheduler. The test_os objects set these globals when
 * constructed and clear them when destroyed.
 */
#include "platform/kernel/os_version.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/kernel/last_error.h"

namespace {

// The member defaults (NT 5.1, Normal) are the answer both when nothing is set and when the
// setting cannot be read.
struct VersionRule {
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    DWORD major = 5;
    DWORD minor = 1;
    test_os::VersionAnswer answer = test_os::VersionAnswer::Normal;
};

// g_fakeLock guards g_hasFake and g_fake together, so a reader never sees one without the other.
std::mutex g_fakeLock;
bool g_hasFake = false;
VersionRule g_fake;
std::atomic<DWORD> g_fakeProcessors{0};

// Reads one or more decimal digits and leaves p on the first non-digit. It fails on a missing
// digit or on a value above 0xFFFF: for "99999", the fifth digit takes the value to 99999 and
// fails.
bool ParseNumber(const char*& p, DWORD& out) {
    if (*p < '0' || *p > '9') return false;
    unsigned long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > 0xFFFF) return false;
        ++p;
    }
    out = static_cast<DWORD>(value);
    return true;
}

// "nt:5.1", "9x:4.10", "fail", "short-only"; anything else keeps the default.
VersionRule FromEnvironment() {
    VersionRule rule;
    const char* text = std::getenv("VEXA_OS_VERSION");
    if (!text) return rule;
    if (std::strcmp(text, "fail") == 0) {
        rule.answer = test_os::VersionAnswer::Fail;
        return rule;
    }
    if (std::strcmp(text, "short-only") == 0) {
        rule.answer = test_os::VersionAnswer::ShortOnly;
        return rule;
    }
    // A separate rule collects the parse, so a half-read setting never leaks out: "nt:5" sets
    // major to 5, fails on the missing '.', and the untouched default is returned.
    VersionRule parsed;
    const char* p = text;
    if (std::strncmp(p, "nt:", 3) == 0) {
        parsed.platformId = VER_PLATFORM_WIN32_NT;
    } else if (std::strncmp(p, "9x:", 3) == 0) {
        parsed.platformId = VER_PLATFORM_WIN32_WINDOWS;
    } else {
        return rule;
    }
    p += 3;
    // The postfix increment consumes the dot. The final check rejects trailing text, as in
    // "nt:5.1x".
    if (!ParseNumber(p, parsed.major) || *p++ != '.' || !ParseNumber(p, parsed.minor) || *p != '\0')
        return rule;
    return parsed;
}

// The lock is held only to copy the fake; the environment is read outside it.
VersionRule CurrentRule() {
    {
        std::lock_guard<std::mutex> hold(g_fakeLock);
        if (g_hasFake) return g_fake;
    }
    return FromEnvironment();
}

DWORD BuildNumber(const VersionRule& rule) {
    if (rule.platformId != VER_PLATFORM_WIN32_NT) return 1998;
    if (rule.major == 5 && rule.minor == 1) return 2600;
    if (rule.major == 5 && rule.minor == 0) return 2195;
    if (rule.major == 4) return 1381;
    return 0;
}

}  // namespace

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    // The size field tells which structure the caller passed; only the two exact sizes are
    // accepted.
    const bool extended = size == sizeof(OSVERSIONINFOEXW);
    if (!extended && size != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The rule is checked before anything is written, so a failing query leaves the caller's
    // structure untouched.
    const VersionRule rule = CurrentRule();
    if (rule.answer == test_os::VersionAnswer::Fail ||
        (extended && rule.answer == test_os::VersionAnswer::ShortOnly)) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    // Everything after the size field is cleared first, so szCSDVersion is empty and the extended
    // service-pack fields are zero, while the caller's size stays in place.
    std::memset(reinterpret_cast<BYTE*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    info->dwMajorVersion = rule.major;
    info->dwMinorVersion = rule.minor;
    info->dwBuildNumber = BuildNumber(rule);
    info->dwPlatformId = rule.platformId;
    if (extended) reinterpret_cast<OSVERSIONINFOEXW*>(info)->wProductType = 1;  // a workstation
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    std::memset(info, 0, sizeof(*info));
    // Acquire pairs with the release store in FakeProcessorCount.
    DWORD processors = g_fakeProcessors.load(std::memory_order_acquire);
    if (processors == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        // Counts the CPUs in this process's affinity mask. If the call fails or counts none, it
        // falls back to the online count, and then to 1.
        int count = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
        if (count <= 0) count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
        processors = count > 0 ? static_cast<DWORD>(count) : 1;
    }
    long page = sysconf(_SC_PAGESIZE);
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x7FFFFFFEFFFFull));
    // Sets the low `processors` bits, so 4 processors gives 0xF. From 64 up every bit is set,
    // because shifting by 64 is undefined.
    info->dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << processors) - 1);
    info->dwNumberOfProcessors = processors;
    info->dwProcessorType = 8664;
    info->dwAllocationGranularity = 65536;
}

namespace test_os {

// Replaces any earlier fake under the lock, so the latest constructed object wins.
FakeOsVersion::FakeOsVersion(DWORD platformId, DWORD major, DWORD minor, VersionAnswer answer) {
    std::lock_guard<std::mutex> hold(g_fakeLock);
    g_fake = VersionRule{platformId, major, minor, answer};
    g_hasFake = true;
}

// Clearing the flag sends CurrentRule back to the environment.
FakeOsVersion::~FakeOsVersion() {
    std::lock_guard<std::mutex> hold(g_fakeLock);
    g_hasFake = false;
}

FakeProcessorCount::FakeProcessorCount(DWORD count) {
    g_fakeProcessors.store(count, std::memory_order_release);
}
// Storing 0 turns the override off, because GetSystemInfo treats 0 as no override.
FakeProcessorCount::~FakeProcessorCount() {
    g_fakeProcessors.store(0, std::memory_order_release);
}

}  // namespace test_os
