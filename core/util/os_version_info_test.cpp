/*
 * Checks TOsVersion against a faked version answer for each case. A new object reports whether the
 * version is valid and whether the extended record was read, and Refresh returns the same
 * validity. The ShortOnly answer still gives a valid version that is not extended.
 */
#include "core/util/os_version_info.h"

#include <gtest/gtest.h>

namespace {

TEST(OsVersionInfo, ExtendedFirstThenShort) {
    struct Case {
        const char* name;
        DWORD platform, major;
        test_os::VersionAnswer answer;
        bool valid, extended;
    };
    const Case cases[] = {
        {"NT 5.1", VER_PLATFORM_WIN32_NT, 5, test_os::VersionAnswer::Normal, true, true},
        {"9x 4.10", VER_PLATFORM_WIN32_WINDOWS, 4, test_os::VersionAnswer::Normal, true, true},
        {"short record only", VER_PLATFORM_WIN32_NT, 5, test_os::VersionAnswer::ShortOnly, true, false},
        {"no answer", VER_PLATFORM_WIN32_NT, 5, test_os::VersionAnswer::Fail, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_os::FakeOsVersion fake(c.platform, c.major, 1, c.answer);
        TOsVersion version;
        EXPECT_EQ(version.m_bValid, c.valid);
        EXPECT_EQ(version.m_bExtended, c.extended);
        EXPECT_EQ(version.Refresh(), c.valid);
        // An invalid version leaves the fields zero, so the faked platform and major are never
        // seen when the query fails.
        EXPECT_EQ(version.m_info.dwPlatformId, c.valid ? c.platform : 0u);
        EXPECT_EQ(version.m_info.dwMajorVersion, c.valid ? c.major : 0u);
    }
}

}  // namespace
