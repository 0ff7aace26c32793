/*
 * Checks the conversion calls and text helpers against fixed expectations: Windows-1252 round
 * trips, default characters for unmappable units, length and size-query rules, and UTF-8 encoding
 * with its error handling.
 */
#include "platform/base/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePage, Windows1252BothWays) {
    struct Case {
        unsigned char byte;
        WCHAR unit;
    };
    const Case cases[] = {{0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160},
                          {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
    for (const Case& c : cases) {
        const char in = static_cast<char>(c.byte);
        WCHAR w = 0;
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, &in, 1, &w, 1), 1);
        EXPECT_EQ(w, c.unit) << int(c.byte);
        char back = 0;
        // Starts TRUE so the expectation shows that the call resets it to FALSE.
        BOOL usedDefault = TRUE;
        EXPECT_EQ(WideCharToMultiByte(1252, 0, &c.unit, 1, &back, 1, nullptr, &usedDefault), 1);
        EXPECT_EQ(static_cast<unsigned char>(back), c.byte);
        EXPECT_FALSE(usedDefault);
    }
}

TEST(CodePage, UnmappableCharactersUseTheDefault) {
    char out[8];
    BOOL usedDefault = FALSE;
    // Three units with the terminator: 'a', the default for U+4E2D, and 0.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u4e2d", -1, out, 8, nullptr, &usedDefault), 3);
    EXPECT_STREQ(out, "a?");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u0100", 1, out, 8, "#", nullptr), 1);
    EXPECT_EQ(out[0], '#');
}

TEST(CodePage, LengthsSizeQueriesAndFailures) {
    WCHAR w[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);  // terminator counted
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 4), 4);
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, w, 8), 2);   // no terminator added
    // Four units are needed (three plus the terminator), so a buffer of 3 fails with 0.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);  // too small
    EXPECT_EQ(MultiByteToWideChar(437, 0, "abc", -1, w, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, w, 8), 0);
    // U+20AC is three UTF-8 bytes, plus the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", -1, nullptr, 0, nullptr, nullptr), 4);
}

TEST(CodePage, Utf8) {
    const std::u16string wide = u"a\u00e9\u20ac\U0001F600";
    const std::string utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    EXPECT_EQ(text::Utf16ToUtf8(wide), utf8);
    EXPECT_EQ(text::Utf16ToUtf8(wide.c_str()), utf8);
    EXPECT_EQ(text::Utf8ToUtf16(utf8), wide);
    EXPECT_EQ(text::Utf16ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
    EXPECT_EQ(text::Utf16ToUtf8(std::u16string(1, WCHAR(0xD800)) + u"x"), "\xef\xbf\xbdx");
    // 0xFF is never a lead byte, and the lone 0xC3 at the end has no continuation; each gives one
    // U+FFFD.
    EXPECT_EQ(text::Utf8ToUtf16("\xff"
                                "a\xc3"),
              u"\ufffda\ufffd");
    // C0 is a rejected lead byte and AF alone is a continuation byte, so there are two
    // replacements.
    EXPECT_EQ(text::Utf8ToUtf16("\xc0\xaf"), u"\ufffd\ufffd");  // overlong
    EXPECT_EQ(text::Utf8ToUtf16("\xed\xa0\x80"), u"\ufffd");    // encoded surrogate

    WCHAR w[8];
    // Three bytes decode to one unit, plus the terminator, giving 2.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xe2\x82\xac", -1, w, 8), 2);
    EXPECT_EQ(w[0], 0x20AC);
}

}  // namespace
