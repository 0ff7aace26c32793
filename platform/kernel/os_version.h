// The operating system's version and the machine's processor count, as the module asks for them.
//
// Contract:
// - GetVersionExW(info): the caller sets info->dwOSVersionInfoSize to sizeof(OSVERSIONINFOW) (276) or
//   sizeof(OSVERSIONINFOEXW) (284); any other size fails with ERROR_INSUFFICIENT_BUFFER and writes nothing
//   else. The answer is the NT family, version 5.1, build 2600, unless a setting or a test says otherwise:
//     environment VEXA_OS_VERSION = "nt:<major>.<minor>" | "9x:<major>.<minor>" | "fail" | "short-only"
//   ("9x" is VER_PLATFORM_WIN32_WINDOWS; "fail": every query fails with ERROR_CALL_NOT_IMPLEMENTED;
//   "short-only": the 284-byte query fails, the 276-byte one answers NT 5.1). An unreadable setting is
//   ignored. The setting is read at every call, so a test may change it between calls.
// - GetSystemInfo(info): fills every field; dwNumberOfProcessors is the processors this process may run on
//   (at least 1), or the test seam's count.
// - Test seams (namespace test_os) override both for the lifetime of an object; they win over the
//   environment and are process-wide.
#pragma once

#include "platform/base/types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

static_assert(sizeof(OSVERSIONINFOW) == 276);
static_assert(sizeof(OSVERSIONINFOEXW) == 284);

BOOL GetVersionExW(OSVERSIONINFOW* info);

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

#define PROCESSOR_ARCHITECTURE_AMD64 9

void GetSystemInfo(SYSTEM_INFO* info);

namespace test_os {

enum class VersionAnswer { Normal, ShortOnly, Fail };

// Answers `platformId` `major`.`minor` (or fails as `answer` says) while the object lives.
class FakeOsVersion {
public:
    FakeOsVersion(DWORD platformId, DWORD major, DWORD minor, VersionAnswer answer = VersionAnswer::Normal);
    ~FakeOsVersion();
    FakeOsVersion(const FakeOsVersion&) = delete;
    FakeOsVersion& operator=(const FakeOsVersion&) = delete;
};

// GetSystemInfo reports `count` processors while the object lives.
class FakeProcessorCount {
public:
    explicit FakeProcessorCount(DWORD count);
    ~FakeProcessorCount();
    FakeProcessorCount(const FakeProcessorCount&) = delete;
    FakeProcessorCount& operator=(const FakeProcessorCount&) = delete;
};

}  // namespace test_os
