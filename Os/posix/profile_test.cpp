/*
 * Tests profiles against real files in a temporary folder: name handling and allocation labels at
 * init, typed reads from a hand-written file, and round trips of written values. ProfileFile makes
 * a fresh profile over test.ini before each test and deletes it after, and its Write replaces the
 * file bytes directly so reads see exact content. Address builds a value with the given bytes in
 * memory order, the layout GetIpAddress and SetIpAddress use.
 */
#include "Os/posix/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Os/allocator.h"
#include "platform/base/temp_folder.h"

namespace {

std::u16string Name(const TProfile& profile) {
    // A null name shows as "(null)" in failure output.
    return profile.m_szFileName ? profile.m_szFileName : u"(null)";
}

DWORD Address(BYTE a, BYTE b, BYTE c, BYTE d) {
    const BYTE bytes[4] = {a, b, c, d};
    DWORD value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

TEST(Profile, BareNamesAreTakenFromTheCurrentFolder) {
    struct Case {
        const char16_t* given;
        const char16_t* kept;
    };
    const Case cases[] = {
        {u"settings.ini", u"./settings.ini"},
        {u"C:\\x\\settings.ini", u"C:\\x\\settings.ini"},
        {u"sub/settings.ini", u"sub/settings.ini"},
        {u"/etc/vexa.ini", u"/etc/vexa.ini"},
    };
    for (const Case& c : cases) {
        TProfile profile;
        TProfile_Init(&profile, c.given);
        EXPECT_EQ(Name(profile), c.kept);
        // The label that TProfile_Init passes to NEW_AT is expected back from the block's trailer.
        EXPECT_STREQ(New_ReadTrailer(profile.m_szFileName).m_szText,
                     "New((_tcslen (szFileName) + 3) * sizeof(TCHAR))");
        TProfile_Free(&profile);
    }
    TProfile* made = TProfile_New(u"x.ini");
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(New_ReadTrailer(made).m_szText, "New(sizeof(TProfile))");
    TProfile_Delete(made);

    // With a null name, reads fail yet still set the value to 0, and writes fail.
    TProfile none;
    TProfile_Init(&none, nullptr);
    LONG value = 5;
    EXPECT_FALSE(TProfile_GetInt(&none, u"S", u"k", value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(TProfile_SetInt(&none, u"S", u"k", 1));
    TProfile_Free(&none);
}

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override { profile_ = TProfile_New(folder_.Wide("test.ini").c_str()); }
    void TearDown() override { TProfile_Delete(profile_); }
    void Write(const std::string& bytes) {
        std::ofstream(folder_.Path() / "test.ini", std::ios::binary) << bytes;
    }

    TempFolder folder_;
    TProfile* profile_ = nullptr;
};

TEST_F(ProfileFile, TypedReads) {
    Write(
        "[S]\nint=-42\nhex=ff\nbig=ffffffff\nip=10.1.2.3\nshort=10.1\nwide=10.300.2.3\ntext=abc\n[Empty]\n");
    LONG n = 7;
    EXPECT_TRUE(TProfile_GetInt(profile_, u"S", u"int", n));
    EXPECT_EQ(n, -42);
    n = 7;
    EXPECT_FALSE(TProfile_GetInt(profile_, u"S", u"missing", n));
    EXPECT_EQ(n, 0) << "set also when the key is missing";
    EXPECT_TRUE(TProfile_GetInt(profile_, u"S", u"text", n));
    // "abc" is found, so the result is true, but it converts to 0.
    EXPECT_EQ(n, 0);

    DWORD h = 7;
    EXPECT_TRUE(TProfile_GetHex(profile_, u"S", u"hex", h));
    EXPECT_EQ(h, 255u);
    EXPECT_TRUE(TProfile_GetHex(profile_, u"S", u"big", h));
    EXPECT_EQ(h, 0xFFFFFFFFu);

    struct IpCase {
        const char16_t* key;
        bool found;
        DWORD address;
    };
    const IpCase ips[] = {
        {u"ip", true, Address(10, 1, 2, 3)},
        {u"short", true, Address(10, 1, 0, 0)},
        {u"wide", true, Address(10, 0, 0, 0)},  // a part above 255 ends the parsing
        {u"missing", false, 0},
    };
    for (const IpCase& c : ips) {
        // A marker value, so a case where GetIpAddress does not reset the value would show.
        DWORD address = 0xDEADBEEF;
        EXPECT_EQ(TProfile_GetIpAddress(profile_, u"S", c.key, address), c.found);
        EXPECT_EQ(address, c.address);
    }

    WCHAR buffer[3];
    DWORD length = 0;
    // A buffer of 3 holds two characters and the terminator: "abc" comes back as "ab" with length
    // 2.
    EXPECT_TRUE(TProfile_GetString(profile_, u"S", u"text", buffer, 3, length));
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(std::u16string(buffer), u"ab");

    // Lower-case "s" finds section "S", so section names match regardless of case.
    EXPECT_TRUE(TProfile_HasSection(profile_, u"s"));
    EXPECT_FALSE(TProfile_HasSection(profile_, u"Empty")) << "a section without keys";
    EXPECT_FALSE(TProfile_HasSection(profile_, u"None"));
    WCHAR names[64];
    EXPECT_TRUE(TProfile_GetSectionNames(profile_, names, 64, length));
    // Each name is followed by a zero, so length 8 covers "S\0Empty\0".
    EXPECT_EQ(std::u16string(names, length), std::u16string(u"S\0Empty\0", 8));
    EXPECT_FALSE(TProfile_GetKeyNames(profile_, u"Empty", names, 64, length));
    EXPECT_EQ(length, 0u);
}

TEST_F(ProfileFile, EveryWrittenValueReadsBack) {
    struct Case {
        LONG number;
        DWORD hex;
        DWORD address;
    };
    const Case cases[] = {
        {0, 0, 0},
        {-1, 0xFFFFFFFFu, Address(255, 255, 255, 255)},
        {2147483647, 0x80000000u, Address(10, 1, 2, 3)},
        {-2147483647 - 1, 0x7FFFFFFFu, Address(0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_TRUE(TProfile_SetInt(profile_, u"S", u"n", c.number));
        ASSERT_TRUE(TProfile_SetHex(profile_, u"S", u"h", c.hex));
        ASSERT_TRUE(TProfile_SetIpAddress(profile_, u"S", u"a", c.address));
        LONG number = 0;
        DWORD hex = 0;
        DWORD address = 0;
        EXPECT_TRUE(TProfile_GetInt(profile_, u"S", u"n", number));
        EXPECT_TRUE(TProfile_GetHex(profile_, u"S", u"h", hex));
        EXPECT_TRUE(TProfile_GetIpAddress(profile_, u"S", u"a", address));
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(hex, c.hex);
        EXPECT_EQ(address, c.address);
    }
    // Each key is rewritten in place, so only the last case's values remain in the file.
    EXPECT_EQ(folder_.Read("test.ini"), "[S]\nn=-2147483648\nh=7fffffff\na=0.0.0.1\n");
    // A null value deletes the key, so the hex read afterwards reports not found.
    ASSERT_TRUE(TProfile_SetString(profile_, u"S", u"h", nullptr));
    DWORD hex = 1;
    EXPECT_FALSE(TProfile_GetHex(profile_, u"S", u"h", hex));
}

}  // namespace
