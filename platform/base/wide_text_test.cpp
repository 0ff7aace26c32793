/*
 * Checks the crt wide-string routines over WCHAR text: comparisons with and without ASCII case
 * folding, copying, concatenation and searching, the reentrant tokenizer, integer and floating
 * conversions with their end pointers, and case mapping and character classes. Most checks are
 * tables of cases run in a loop, each result reduced to a sign or a value and labelled with
 * SCOPED_TRACE.
 */
#include "platform/base/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, since the routines fix only its sign; e.g. 7 gives 1
// - 0 = 1.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(WideText, Comparisons) {
    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        // Expected signs of wcscmp, _wcsicmp, and of wcsncmp and _wcsnicmp limited to two units;
        // e.g. "abc" against "abd" differs only in the third unit, so both limited forms expect 0.
        int cmp, icmp, ncmp2, nicmp2;
    };
    const Case cases[] = {
        {u"abc", u"abc", 0, 0, 0, 0},
        {u"abc", u"ABC", 1, 0, 1, 0},
        {u"abc", u"abd", -1, -1, 0, 0},
        {u"ab", u"abc", -1, -1, 0, 0},
        {u"", u"a", -1, -1, -1, -1},
        {u"A_", u"AB", 1, -1, 1, -1},            // folded to lower case: "_" sorts after "B" but before "b"
        {u"\u00c9", u"\u00e9", -1, -1, -1, -1},  // no folding outside ASCII
        {u"\uffff", u"a", 1, 1, 1, 1},           // code units compare unsigned
    };
    for (const Case& c : cases) {
        // Labels each failing case with its two strings, every code unit narrowed to char.
        SCOPED_TRACE(std::string(c.a, c.a + crt::wcslen(c.a)) + " / " +
                     std::string(c.b, c.b + crt::wcslen(c.b)));
        EXPECT_EQ(Sign(crt::wcscmp(c.a, c.b)), c.cmp);
        EXPECT_EQ(Sign(crt::_wcsicmp(c.a, c.b)), c.icmp);
        EXPECT_EQ(Sign(crt::wcsncmp(c.a, c.b, 2)), c.ncmp2);
        EXPECT_EQ(Sign(crt::_wcsnicmp(c.a, c.b, 2)), c.nicmp2);
    }
}

TEST(WideText, CopyConcatenateAndSearch) {
    WCHAR buf[16];
    EXPECT_EQ(crt::wcslen(crt::wcscpy(buf, u"abc")), 3u);
    crt::wcscat(buf, u"def");
    EXPECT_EQ(std::u16string(buf), u"abcdef");
    // At most two units of "ghij" are appended, then a terminator, so 9 of buf's 16 units are in
    // use.
    crt::wcsncat(buf, u"ghij", 2);
    EXPECT_EQ(std::u16string(buf), u"abcdefgh");

    WCHAR padded[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
    // Source shorter than the count: "ab" is followed by zeros up to five units, and the sixth
    // keeps its 'x'.
    crt::wcsncpy(padded, u"ab", 5);
    EXPECT_EQ(std::u16string(padded, 6), std::u16string(u"ab\0\0\0x", 6));
    // Source at least as long as the count: exactly three units are copied and no terminator is
    // written; index 3 reads zero only because the previous call padded it.
    crt::wcsncpy(padded, u"abcdefg", 3);
    EXPECT_EQ(std::u16string(padded, 4), std::u16string(u"abc\0", 4));

    const WCHAR* s = u"a\\b\\c";
    EXPECT_EQ(crt::wcschr(s, u'\\') - s, 1);
    EXPECT_EQ(crt::wcsrchr(s, u'\\') - s, 3);
    // Searching for zero finds the terminator, at index 5 of the five-unit string.
    EXPECT_EQ(crt::wcschr(s, 0) - s, 5);
    EXPECT_EQ(crt::wcschr(s, u'z'), nullptr);
    EXPECT_EQ(crt::wcsstr(s, u"b\\c") - s, 2);
    // An empty needle matches at the start.
    EXPECT_EQ(crt::wcsstr(s, u""), s);
    EXPECT_EQ(crt::wcsstr(s, u"cc"), nullptr);
    EXPECT_EQ(crt::wcsspn(u"  x", u" "), 2u);
    EXPECT_EQ(crt::wcscspn(u"ab;c", u";,"), 2u);
    EXPECT_EQ(crt::wcspbrk(u"ab", u";"), nullptr);
}

TEST(WideText, TokenizerKeepsItsStateWithTheCaller) {
    WCHAR first[] = u";a;;b c;";
    WCHAR second[] = u"x y";
    WCHAR* s1 = nullptr;
    WCHAR* s2 = nullptr;
    std::u16string got;
    // Two tokenisations interleaved: no hidden shared position.
    WCHAR* t1 = crt::wcstok(first, u"; ", &s1);
    WCHAR* t2 = crt::wcstok(second, u" ", &s2);
    while (t1 || t2) {
        // Each comma expression records a token, then fetches the next; the first string yields a,
        // b and c because runs of ';' and ' ' act as one separator.
        if (t1) got += std::u16string(t1) + u"|", t1 = crt::wcstok(nullptr, u"; ", &s1);
        if (t2) got += std::u16string(t2) + u"/", t2 = crt::wcstok(nullptr, u" ", &s2);
    }
    EXPECT_EQ(got, u"a|x/b|y/c|");
    EXPECT_EQ(crt::wcstok(nullptr, u";", &s1), nullptr);
    WCHAR onlyDelims[] = u";;";
    WCHAR* s3 = nullptr;
    // A string of delimiters only gives no token even on the first call.
    EXPECT_EQ(crt::wcstok(onlyDelims, u";", &s3), nullptr);
}

TEST(WideText, NumberConversions) {
    struct Case {
        const WCHAR* text;
        int base;
        ULONG ul;
        LONG l;
        size_t used;
    };
    // Worked rows: base 0 reads "017" as octal, 1*8+7 = 15; wcstoul negates in unsigned
    // arithmetic, so "-2147483649" gives 2^32 - 2147483649 = 0x7FFFFFFF, while magnitudes past 32
    // bits saturate to 0xFFFFFFFF; wcstol saturates to INT32_MAX or INT32_MIN; digits are consumed
    // even after overflow (17 in the hex row); "0x" with no hex digit after it consumes only the
    // "0", and text without digits consumes nothing.
    const Case cases[] = {
        {u"1f", 16, 31, 31, 2},
        {u"0x1F", 16, 31, 31, 4},
        {u"0x1F", 0, 31, 31, 4},
        {u"017", 0, 15, 15, 3},
        {u"  +42z", 10, 42, 42, 5},
        {u"-1", 10, 0xFFFFFFFFu, -1, 2},
        {u"4294967295", 10, 0xFFFFFFFFu, INT32_MAX, 10},
        {u"4294967296", 10, 0xFFFFFFFFu, INT32_MAX, 10},
        {u"-2147483648", 10, 0x80000000u, INT32_MIN, 11},
        {u"-2147483649", 10, 0x7FFFFFFFu, INT32_MIN, 11},
        {u"123456789abcdef01", 16, 0xFFFFFFFFu, INT32_MAX, 17},
        {u"zz", 16, 0, 0, 0},
        {u"0x", 16, 0, 0, 1},
        {u"", 10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + crt::wcslen(c.text)));
        WCHAR* end = nullptr;
        EXPECT_EQ(crt::wcstoul(c.text, &end, c.base), c.ul);
        // Both conversions must stop at the same place, so one expected count serves each.
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
        EXPECT_EQ(crt::wcstol(c.text, &end, c.base), c.l);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
    }
    EXPECT_EQ(crt::_wtoi(u" 12abc"), 12);
    EXPECT_EQ(crt::_wtoi(u"-7"), -7);
    EXPECT_EQ(crt::_wtol(u"x"), 0);

    WCHAR* end = nullptr;
    const WCHAR* d = u" -2.5e1x";
    EXPECT_DOUBLE_EQ(crt::wcstod(d, &end), -25.0);
    // Stops at the 'x': the space, sign, "2.5" and exponent "e1" fill indices 0 to 6.
    EXPECT_EQ(end - d, 7);
    EXPECT_DOUBLE_EQ(crt::wcstod(u"+0.125", nullptr), 0.125);
    EXPECT_EQ(crt::wcstod(u"abc", &end), 0.0);
}

TEST(WideText, CaseAndClasses) {
    WCHAR s[] = u"aZ_\u00e91";
    // Converts in place and returns s; only ASCII letters change, so the non-ASCII letter and the
    // digit stay.
    EXPECT_EQ(std::u16string(crt::_wcsupr(s)), u"AZ_\u00e91");
    // Lowers the string the line above already uppered.
    EXPECT_EQ(std::u16string(crt::_wcslwr(s)), u"az_\u00e91");
    EXPECT_EQ(crt::towupper(u'q'), u'Q');
    EXPECT_EQ(crt::towlower(u'['), u'[');
    EXPECT_TRUE(crt::iswxdigit(u'F') && crt::iswxdigit(u'a') && !crt::iswxdigit(u'g'));
    // Only ASCII digits count as digits.
    EXPECT_TRUE(crt::iswdigit(u'9') && !crt::iswdigit(u'\u0661'));
    EXPECT_TRUE(crt::iswspace(u'\t') && crt::iswspace(u' ') && !crt::iswspace(u'x'));
    EXPECT_TRUE(crt::iswalnum(u'z') && !crt::iswalpha(u'1'));
}

}  // namespace
