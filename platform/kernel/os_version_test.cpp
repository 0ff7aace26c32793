/*
 * Checks how GetVersionExW answers each environment setting, test seam, wrong size and null
 * pointer. It also checks that GetSystemInfo reports the real or faked processor count, and that
 * the last error is kept per thread. Because the version setting is read again at every call, each
 * case changes VEXA_OS_VERSION through ScopedVersionSetting and gets it restored when the object
 * ends.
 */
#include "platform/kernel/os_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/kernel/last_error.h"

namespace {

// Sets VEXA_OS_VERSION for one test and restores what was there.
class ScopedVersionSetting {
public:
    // The old value is copied before setenv can replace the string getenv pointed to. A null value
    // unsets the variable for the test.
    explicit ScopedVersionSetting(const char* value) {
        const char* old = std::getenv("VEXA_OS_VERSION");
        if (old) saved_ = old, hadOld_ = true;
        if (value)
            setenv("VEXA_OS_VERSION", value, 1);
        else
            unsetenv("VEXA_OS_VERSION");
    }
    // Puts back the saved value, or unsets the variable if it was unset before.
    ~ScopedVersionSetting() {
        if (hadOld_)
            setenv("VEXA_OS_VERSION", saved_.c_str(), 1);
        else
            unsetenv("VEXA_OS_VERSION");
    }

private:
    std::string saved_;
    bool hadOld_ = false;
};

}  // namespace

TEST(OsVersion, SettingSelectsTheAnswer) {
    // extendedOk is the expected result of the 284-byte query and shortOk that of the 276-byte
    // one. The version fields are checked only against the short query.
    struct Case {
        const char* setting;
        BOOL extendedOk;
        BOOL shortOk;
        DWORD platform, major, minor, build;
    };
    // "nt:5" lacks the '.', "xp" has no known prefix, and 99999 exceeds 0xFFFF, so those three
    // rows expect the NT 5.1 default.
    const Case cases[] = {
        {nullptr, TRUE, TRUE, VER_PLATFORM_WIN32_NT, 5, 1, 2600},
        {"nt:4.0", TRUE, TRUE, VER_PLATFORM_WIN32_NT, 4, 0, 1381},
        {"nt:5.0", TRUE, TRUE, VER_PLATFORM_WIN32_NT, 5, 0, 2195},
        {"9x:4.10", TRUE, TRUE, VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998},
        {"short-only", FALSE, TRUE, VER_PLATFORM_WIN32_NT, 5, 1, 2600},
        {"fail", FALSE, FALSE, 0, 0, 0, 0},
        // Unreadable settings keep the default.
        {"nt:5", TRUE, TRUE, VER_PLATFORM_WIN32_NT, 5, 1, 2600},
        {"xp", TRUE, TRUE, VER_PLATFORM_WIN32_NT, 5, 1, 2600},
        {"nt:99999.1", TRUE, TRUE, VER_PLATFORM_WIN32_NT, 5, 1, 2600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        ScopedVersionSetting setting(c.setting);
        OSVERSIONINFOEXW ex{};
        ex.dwOSVersionInfoSize = sizeof(ex);
        EXPECT_EQ(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)), c.extendedOk);
        OSVERSIONINFOW plain{};
        plain.dwOSVersionInfoSize = sizeof(plain);
        EXPECT_EQ(GetVersionExW(&plain), c.shortOk);
        // After a failure only the error code is checked, because the structure holds nothing new.
        if (!c.shortOk) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
            continue;
        }
        EXPECT_EQ(plain.dwPlatformId, c.platform);
        EXPECT_EQ(plain.dwMajorVersion, c.major);
        EXPECT_EQ(plain.dwMinorVersion, c.minor);
        EXPECT_EQ(plain.dwBuildNumber, c.build);
        // The size field survives the clearing that GetVersionExW does.
        EXPECT_EQ(plain.dwOSVersionInfoSize, sizeof(plain));
    }
}

TEST(OsVersion, WrongSizeFailsAndWritesNothingElse) {
    OSVERSIONINFOEXW ex{};
    // 100 matches neither accepted size, so the call fails and the 77 placed beforehand shows
    // nothing was written.
    ex.dwOSVersionInfoSize = 100;
    ex.dwMajorVersion = 77;
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(ex.dwMajorVersion, 77u);
    EXPECT_FALSE(GetVersionExW(nullptr));
}

TEST(OsVersion, TestSeamWinsOverTheSettingAndEnds) {
    ScopedVersionSetting setting("nt:4.0");
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    {
        // The seam answers Windows 4.90 even though the setting says nt:4.0; once it goes out of
        // scope, the setting answers again.
        test_os::FakeOsVersion fake(VER_PLATFORM_WIN32_WINDOWS, 4, 90);
        ASSERT_TRUE(GetVersionExW(&info));
        EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
        EXPECT_EQ(info.dwMinorVersion, 90u);
    }
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
}

TEST(SystemInfo, ProcessorCountIsRealOrFaked) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    // hardware_concurrency may return 0, hence the floor of 1 for the upper bound.
    EXPECT_LE(info.dwNumberOfProcessors, std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_GT(info.dwPageSize, 0u);
    // Each fake lives for one loop pass, so its destructor resets the count before the next one is
    // set.
    for (DWORD n : {1u, 2u, 4u}) {
        test_os::FakeProcessorCount fake(n);
        GetSystemInfo(&info);
        EXPECT_EQ(info.dwNumberOfProcessors, n);
    }
}

// A new thread starts with a last error of 0, and its SetLastError(7) leaves this thread's 42
// unchanged.
TEST(LastError, IsPerThread) {
    SetLastError(42);
    DWORD other = 1;
    std::thread([&] {
        other = GetLastError();
        SetLastError(7);
    }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 42u);
}
