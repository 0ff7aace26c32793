// The text forms of typed values: the bounds of decimal numbers, doubles that keep every digit.
#include "core/xml/xml_value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/base/wide_text.h"

namespace {

// The bounds INT32_MIN to UINT32_MAX are wider than int, so both signed and unsigned 32-bit texts
// are covered.
TEST(XmlValueText, DecimalsWithinTheirBounds) {
    struct Case {
        const char16_t* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {u"0", true, 0},
        {u"-2147483648", true, INT32_MIN},
        {u"4294967295", true, UINT32_MAX},  // a dword written unsigned by hand
        {u"+12", true, 12},
        {u"\t\r\n 5 \n", true, 5},
        {u"4294967296", false, 0},
        {u"-2147483649", false, 0},
        {u"99999999999999999999999", false, 0},
        {u"1 2", false, 0},
        {u"--1", false, 0},
        {u"-", false, 0},
        {u"0x10", false, 0},
        {u"\u0661", false, 0},  // an Arabic-Indic digit
        {u"", false, 0},
    };
    for (const Case& c : cases) {
        // The sentinel 77 shows that a failed parse leaves out unchanged.
        int64_t value = 77;
        EXPECT_EQ(ParseXmlDecimal(c.text, INT32_MIN, UINT32_MAX, value), c.ok) << (&c - cases);
        EXPECT_EQ(value, c.ok ? c.value : 77) << (&c - cases);
    }
    int64_t untouched = 77;
    EXPECT_FALSE(ParseXmlDecimal(nullptr, 0, 1, untouched));
}

TEST(XmlValueText, DoublesRoundTripEveryDigitWithAPoint) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<uint64_t> bits;
    const double specials[] = {0.0,
                               -0.0,
                               0.1,
                               1e300,
                               5e-324,
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    // The first 8 passes take the special values, the rest random bit patterns with a fixed seed;
    // NaNs are skipped because the byte comparison could not match them.
    for (int i = 0; i < 10000 + 8; ++i) {
        double value = i < 8 ? specials[i] : 0;
        if (i >= 8) {
            const uint64_t raw = bits(random);
            std::memcpy(&value, &raw, sizeof value);
            if (std::isnan(value)) continue;
        }
        TStringEx text;
        FormatXmlDouble(value, text);
        // A comma would mean a locale's decimal point leaked into the text.
        EXPECT_EQ(crt::wcschr(text, u','), nullptr);
        double back = 1;
        ASSERT_TRUE(ParseXmlDouble(text, back)) << i;
        // A byte comparison distinguishes -0.0 from 0.0, which operator== would treat as equal.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << i;
    }
    double nan = 0;
    TStringEx text;
    // NaN is checked apart, only for still being NaN, since its bits need not survive.
    FormatXmlDouble(std::nan(""), text);
    ASSERT_TRUE(ParseXmlDouble(text, nan));
    EXPECT_TRUE(std::isnan(nan));
    for (const char16_t* bad : {u"", u"+-1", u"1.2.3", u"1e", u"one"}) EXPECT_FALSE(ParseXmlDouble(bad, nan));
}

}  // namespace
