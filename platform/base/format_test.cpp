/*
 * Checks FormatText, which writes a printf-style format and its arguments into a bounded UTF-16
 * buffer, ends it with a zero and returns the number of units written. Most cases go through F,
 * which formats into a 4096-unit buffer and also checks that the returned count equals the text's
 * length, so each row tests the count as well as the text. The tests cover conversions and flags,
 * wrong or missing arguments, promotion of narrow integers, the alternate form of floating
 * conversions, objects convertible to text, cutting at the buffer bound and independence from the
 * locale.
 */
#include "platform/base/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

enum class Color { Red, Green, Blue };

// Returns the buffer read up to its first zero; a returned count that differs from that length
// fails the calling test.
template <class... A>
std::u16string F(const WCHAR* format, const A&... args) {
    WCHAR out[4096];
    const int n = FormatText(out, 4096, format, args...);
    EXPECT_EQ(static_cast<size_t>(n), std::u16string(out).size());
    return out;
}

// One row of expectations: the formatted text next to the text it must equal.
struct Case {
    std::u16string got;
    std::u16string expected;
};

// The expected values set the rules for mismatches: a non-text argument to %s prints (null), a
// text argument to %d prints 0, missing arguments act as null or zero, extra ones are ignored, and
// an unknown conversion such as %y is copied as written. Length prefixes cut integers, so %hd of
// 70000 gives 70000 - 65536 = 4464.
TEST(FormatText, ModuleFormatStrings) {
    const WCHAR* noText = nullptr;
    // Above the signed 32-bit range, so %lu must read it as unsigned to print 4000000000 rather
    // than a negative number.
    const DWORD big = 4000000000u;
    const Case cases[] = {
        {F(u"%s\\%s", u"Software", u"Failover"), u"Software\\Failover"},
        {F(u"%s_%03d_%03d.log", u"trace", 7, 123), u"trace_007_123.log"},
        {F(u"0x%08x", DWORD{0x1A2B}), u"0x00001a2b"},
        {F(u"0x%08x", HRESULT{-2147467259}), u"0x80004005"},
        {F(u"%d", Color::Blue), u"2"},
        {F(u"%s\\Id 0x%08x", u"Actions", DWORD{0x40000001}), u"Actions\\Id 0x40000001"},
        {F(u"%-20s ", u"Name"), u"Name                 "},
        {F(u"%lu", big), u"4000000000"},
        {F(u"%s", noText), u"(null)"},
        {F(u"[%8s]", noText), u"[  (null)]"},
        {F(u"%02X%02X", BYTE{0x0A}, BYTE{0xFF}), u"0AFF"},
        {F(u"%0lX", LONG{-1}), u"FFFFFFFF"},
        {F(u"%X", uint64_t{0x1122334455667788}), u"1122334455667788"},
        {F(u"%x", uint64_t{0x1122334455667788}), u"1122334455667788"},
        {F(u"%d %i", LONG{-5}, 17), u"-5 17"},
        {F(u"%u", LONG{-1}), u"4294967295"},
        {F(u"%d", DWORD{0xFFFFFFFF}), u"-1"},
        {F(u"%I64d", int64_t{-9000000000}), u"-9000000000"},
        {F(u"%llu", uint64_t{18446744073709551615u}), u"18446744073709551615"},
        {F(u"%hd", 70000), u"4464"},
        {F(u"%f", 1.5), u"1.500000"},
        {F(u"%.2f", 3.14159), u"3.14"},
        {F(u"%8.3f|", -2.5), u"  -2.500|"},
        {F(u"%08.2f", -2.5), u"-0002.50"},
        {F(u"%.0f", 2.0), u"2"},
        {F(u"%e", 1500.0), u"1.500000e+03"},
        {F(u"%g", 0.0001), u"0.0001"},
        {F(u"%f", 3), u"3.000000"},
        {F(u"%c%c", u'Z', 'y'), u"Zy"},
        {F(u"%c", char(0xE9)), u"\u00e9"},
        {F(u"100%%"), u"100%"},
        {F(u"%5d|%-5d|%05d", 42, 42, -42), u"   42|42   |-0042"},
        {F(u"%+d % d", 3, 3), u"+3  3"},
        {F(u"%.3d", 7), u"007"},
        {F(u"%#x %#X %#o", 31, 31, 8), u"0x1f 0X1F 010"},
        {F(u"%.3s|", u"abcdef"), u"abc|"},
        {F(u"%*d|%-*d|", 4, 1, 3, 2), u"   1|2  |"},
        {F(u"%S", "caf\xe9 \x80"), u"caf\u00e9 \u20ac"},
        {F(u"%s", "narrow"), u"narrow"},
        {F(u"%S", u"wide"), u"wide"},
        {F(u"%ls %hs", u"l", "h"), u"l h"},
        {F(u"%p", reinterpret_cast<void*>(0xABCD)), u"000000000000ABCD"},
        {F(u"%d", true), u"1"},
        {F(u"%s", 5), u"(null)"},
        {F(u"%d", u"text"), u"0"},
        {F(u"%s %d"), u"(null) 0"},
        {F(u"%d", 1, 2), u"1"},
        {F(u"%y %"), u"%y %"},
        {F(u"\u00c5%s\u4e2d", u"\u00e9"), u"\u00c5\u00e9\u4e2d"},
    };
    // The rows carry no names, so the index in the message identifies the failing one.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

TEST(FormatText, ArgumentsNarrowerThanIntArePromotedWithTheirValueKept) {
    const BYTE byte200 = 200;
    const WORD word65535 = 65535;
    const WCHAR eAcute = u'\u00e9';
    const signed char minusOne = -1;
    const short minusTwo = -2;
    // Expected %d, %u, %x and %c texts, and in got what F produced for those four conversions in
    // the same order.
    struct Row {
        const char* argument;
        std::u16string d, u, x, c;
        std::u16string got[4];
    };
    // Passes v with its own narrow type, so any promotion to int happens inside FormatText and not
    // at the call.
    auto row = [](const char* name, auto v, std::u16string d, std::u16string u, std::u16string x,
                  std::u16string c) {
        return Row{name, d, u, x, c, {F(u"%d", v), F(u"%u", v), F(u"%x", v), F(u"%c", v)}};
    };
    const Row rows[] = {
        row("BYTE 200", byte200, u"200", u"200", u"c8", u"\u00c8"),
        row("WORD 65535", word65535, u"65535", u"65535", u"ffff", u"\uffff"),
        row("WCHAR e-acute", eAcute, u"233", u"233", u"e9", u"\u00e9"),
        // Negative values are sign-extended to 32 bits first, so %u and %x show all of int.
        row("signed char -1", minusOne, u"-1", u"4294967295", u"ffffffff", u"\uffff"),
        row("short -2", minusTwo, u"-2", u"4294967294", u"fffffffe", u"\ufffe"),
    };
    // SCOPED_TRACE adds the row's name to any failure inside the loop.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.argument);
        EXPECT_EQ(r.got[0], r.d);
        EXPECT_EQ(r.got[1], r.u);
        EXPECT_EQ(r.got[2], r.x);
        EXPECT_EQ(r.got[3], r.c);
    }
    // Bytes above 127 must print as 0..255, so 200 stays 200 rather than turning negative.
    const BYTE address[4] = {192, 168, 1, 200};
    EXPECT_EQ(F(u"%d.%d.%d.%d", address[0], address[1], address[2], address[3]), u"192.168.1.200");
    // The length prefixes narrow the promoted value again, as C does.
    EXPECT_EQ(F(u"%hhd %hx %hu", byte200, minusTwo, minusOne), u"-56 fffe 65535");
    // char is signed here as on the platform the format strings come from.
    EXPECT_EQ(F(u"%d %c", '\xff', '\xff'), u"-1 \u00ff");
}

TEST(FormatText, AlternateFormKeepsTheDecimalPoint) {
    // For %#g the exponent after rounding chooses the style: 9.999995 at six significant digits
    // rounds to 10.0000, exponent 1, below 6, so fixed style; 100000.0 under %#.3g has exponent 5,
    // not below 3, so it prints as 1.00e+05.
    const Case cases[] = {
        {F(u"%#.0f", 2.0), u"2."},
        {F(u"%#.0e", 1000.0), u"1.e+03"},
        {F(u"%#.0f", -0.5), u"-0."},
        {F(u"%#g", 1.5), u"1.50000"},  // %g keeps its trailing zeros
        {F(u"%#g", 100.0), u"100.000"},
        {F(u"%g", 100.0), u"100"},
        {F(u"%#g", 0.0001), u"0.000100000"},
        {F(u"%#g", 0.0), u"0.00000"},
        {F(u"%#g", 9.999995), u"10.0000"},  // the exponent after rounding chooses the style
        {F(u"%#.3g", 100000.0), u"1.00e+05"},
        {F(u"%#.1g", 5.0), u"5."},
        {F(u"%#G", 1e-5), u"1.00000E-05"},
        {F(u"%#f", 1.5), u"1.500000"},
        {F(u"%#10.1f|", 3.0), u"       3.0|"},
        {F(u"%#x %#o", 0, 0), u"0 0"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

// Named has no formatting support of its own; its conversion to const WCHAR* is enough for %s to
// print it as text.
TEST(FormatText, ClassesThatConvertToTextAreTexts) {
    struct Named {
        const WCHAR* value;
        operator const WCHAR*() const { return value; }
    };
    EXPECT_EQ(F(u"<%s>", Named{u"abc"}), u"<abc>");
}

// With a bound of 4096 at most 4095 units are written, then a zero; the return is the count
// written, not the length the whole text would need.
TEST(FormatText, OutputIsCutAtTheBoundAndTerminated) {
    const std::u16string longText(5000, u'x');
    WCHAR out[4096];
    EXPECT_EQ(FormatText(out, 4096, u"%s", longText.c_str()), 4095);
    EXPECT_EQ(out[4095], 0);
    EXPECT_EQ(std::u16string(out), longText.substr(0, 4095));

    const std::u16string exact(4095, u'y');
    EXPECT_EQ(FormatText(out, 4096, u"%s", exact.c_str()), 4095);
    EXPECT_EQ(std::u16string(out), exact);

    WCHAR small[4] = {u'?', u'?', u'?', u'?'};
    EXPECT_EQ(FormatText(small, 4, u"%d", 123456), 3);
    EXPECT_EQ(std::u16string(small), u"123");
    // A bound of 1 leaves room for the terminator only; a bound of 0 writes nothing, which the
    // unchanged '!' shows.
    EXPECT_EQ(FormatText(small, 1, u"%d", 1), 0);
    EXPECT_EQ(small[0], 0);
    small[0] = u'!';
    EXPECT_EQ(FormatText(small, 0, u"%d", 1), 0);
    EXPECT_EQ(small[0], u'!');
}

// Width and precision of 99999 are clipped to 15 units plus the terminator; the float case keeps
// the first 15 units of 1.0 and its zeros.
TEST(FormatText, HugeWidthAndPrecisionStayWithinTheBuffer) {
    WCHAR out[16];
    EXPECT_EQ(FormatText(out, 16, u"%99999d", 1), 15);
    EXPECT_EQ(FormatText(out, 16, u"%.99999f", 1.0), 15);
    EXPECT_EQ(std::u16string(out), u"1.0000000000000");
}

// Tries the listed locales in order until setlocale accepts one; if none is installed the check
// still runs in the current locale. The locale is reset to C afterwards so later tests see the
// default.
TEST(FormatText, DecimalPointDoesNotFollowTheLocale) {
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"})
        if ((chosen = std::setlocale(LC_ALL, name)) != nullptr) break;
    EXPECT_EQ(F(u"%.1f", 2.5), u"2.5");
    std::setlocale(LC_ALL, "C");
}

}  // namespace
