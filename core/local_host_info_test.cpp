/*
 * Tests drive TLocalHostInfo against a test host set through winsock::SetHostForTesting, and also
 * against the real system. They check the name and addresses Refresh takes, that a failed name
 * read leaves the old state, the dotted formatting and the Winsock reference count.
 */
#include "core/local_host_info.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/winsock/host_interfaces.h"
#include "platform/winsock/winsock.h"

namespace {

// Gives an empty u16string for a zero-length TStringEx instead of converting it.
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

class TLocalHostInfoTest : public ::testing::Test {
protected:
    // Resetting after each test keeps one test's fake host from reaching the next.
    void TearDown() override { winsock::ResetHostForTesting(); }
};

TEST_F(TLocalHostInfoTest, RefreshTakesTheNameAndTheInterfaceAddresses) {
    // The name's byte 0xE9 is expected back as U+00E9.
    winsock::SetHostForTesting("Host-\xE9", {{192, 168, 1, 2}, {10, 0, 0, 1}});
    TLocalHostInfo info;
    ASSERT_TRUE(info.Refresh());
    EXPECT_EQ(u"Host-\u00e9", Text(info.GetHostName()));
    ASSERT_EQ(2u, info.GetCount());
    // 0xC0A80102 exceeds LONG's range, so the expected value is cast to the negative LONG that
    // GetAddress returns.
    EXPECT_EQ(static_cast<LONG>(0xC0A80102), info.GetAddress(0));
    EXPECT_EQ(0x0A000001, info.GetAddress(1));
    EXPECT_EQ(-1, info.GetAddress(2));
    EXPECT_EQ(u"192.168.1.2", Text(info.GetEntry(0)->text));
    EXPECT_EQ(4u, info.GetEntry(1)->length);
    EXPECT_EQ(nullptr, info.GetEntry(2));

    // A host that lost its addresses keeps its name and has none.
    winsock::SetHostForTesting("Host", {});
    ASSERT_TRUE(info.Refresh());
    EXPECT_EQ(u"Host", Text(info.GetHostName()));
    EXPECT_EQ(0u, info.GetCount());
    EXPECT_EQ(-1, info.GetAddress(0));
}

TEST_F(TLocalHostInfoTest, RefreshFailsAndChangesNothingWhenTheNameCannotBeRead) {
    winsock::SetHostForTesting("before", {{172, 16, 0, 9}});
    TLocalHostInfo info;
    ASSERT_TRUE(info.Refresh());
    // A null name makes HostName fail, so the new address must not replace the old one.
    winsock::SetHostForTesting(std::nullopt, {{1, 2, 3, 4}});
    EXPECT_FALSE(info.Refresh());
    EXPECT_EQ(u"before", Text(info.GetHostName()));
    ASSERT_EQ(1u, info.GetCount());
    EXPECT_EQ(static_cast<LONG>(0xAC100009), info.GetAddress(0));
}

TEST_F(TLocalHostInfoTest, TheSystemAnswersARealName) {
    TLocalHostInfo info;
    ASSERT_TRUE(info.Refresh());
    EXPECT_GT(info.GetHostName().GetLength(), 0u);
    // The first byte is never 127 because Refresh leaves out loopback addresses.
    for (DWORD i = 0; i < info.GetCount(); ++i) EXPECT_NE(127u, static_cast<DWORD>(info.GetAddress(i)) >> 24);
}

TEST(TLocalHostInfoFormatTest, FormatAddressWritesDottedDecimals) {
    struct Case {
        std::vector<BYTE> bytes;
        const char16_t* text;
    };
    const Case cases[] = {
        {{10, 0, 0, 1}, u"10.0.0.1"},
        {{255, 255, 255, 255}, u"255.255.255.255"},
        {{192, 168}, u"192.168"},
        {{7}, u"7"},
        {{}, u""},
    };
    for (const Case& c : cases) {
        WCHAR out[32];
        // Filling with '#' makes a missing terminator show up as stray characters in the compared
        // text.
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(out,
                  TLocalHostInfo::FormatAddress(out, c.bytes.data(), static_cast<DWORD>(c.bytes.size())));
        EXPECT_EQ(std::u16string(c.text), std::u16string(out));
    }
}

// Two live objects raise the startup count only once and the cleanup count only once after both
// end, so TWinsock counts references and reaches the system only at the first and last.
TEST(TLocalHostInfoWinsockTest, AnObjectHoldsOneWinsockReference) {
    unsigned startups = winsock::StartupCalls(), cleanups = winsock::CleanupCalls();
    {
        TLocalHostInfo first;
        TLocalHostInfo second;
        EXPECT_EQ(startups + 1, winsock::StartupCalls());
    }
    EXPECT_EQ(cleanups + 1, winsock::CleanupCalls());
}

}  // namespace
