/*
 * Tests check TGuid's numeric ordering, its text conversion in both directions, its per-object
 * text buffer, random creation and its 17-byte stream form. The cases are written so that ordering
 * by raw memory bytes, or a parse that leaves the old value on failure, would fail.
 */
#include "core/guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"
#include "core/vexa_exception.h"

namespace {

// Serves as the known value for the text, order and stream cases.
constexpr GUID kSample = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
constexpr char16_t kSampleText[] = u"{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// Builds a GUID from the three leading fields and the first and last Data4 bytes, with the other
// six bytes zero.
GUID Make(DWORD d1, WORD d2, WORD d3, BYTE first = 0, BYTE last = 0) {
    return GUID{d1, d2, d3, {first, 0, 0, 0, 0, 0, 0, last}};
}

// Each pair sorts smaller-first under a numeric field comparison but would sort otherwise under a
// plain byte comparison.
TEST(TGuidOrder, ComparesFieldsAsNumbers) {
    struct Case {
        GUID smaller;
        GUID larger;
    } cases[] = {
        {Make(0, 1, 0), Make(1, 0, 0)},
        {Make(0x000000FF, 0, 0),
         Make(0x00000100, 0, 0)},  // the first byte in memory is smaller in the larger
        {Make(5, 0x00FF, 0), Make(5, 0x0100, 0)},
        {Make(5, 5, 0x00FF), Make(5, 5, 0x0100)},
        {Make(5, 5, 5, 0x7F), Make(5, 5, 5, 0x80)},
        {Make(5, 5, 5, 1, 0xFF), Make(5, 5, 5, 2, 0x00)},
        {Make(5, 5, 5, 1, 1), Make(5, 5, 5, 1, 2)},
        {GUID_NULL, kSample},
        {Make(0x7FFFFFFF, 0, 0), Make(0x80000000, 0, 0)},
    };
    for (const Case& c : cases) {
        const TGuid a(c.smaller);
        const TGuid b(c.larger);
        EXPECT_TRUE(a < b);
        EXPECT_FALSE(b < a);
        EXPECT_FALSE(a < a);
        EXPECT_TRUE(a != b);
        EXPECT_TRUE(a == c.smaller);
    }
}

// Formatting gives the upper-case braced form, the null GUID gives the empty text and false, and
// parsing accepts only the exact braced shape.
TEST(TGuidText, FormsAndParses) {
    TGuid sample(kSample);
    EXPECT_EQ(std::u16string(sample.ToString()), kSampleText);
    TStringEx out(u"old");
    EXPECT_TRUE(TGuid::FormatText(out, sample));
    EXPECT_TRUE(out.Equals(kSampleText));

    TGuid none;
    EXPECT_EQ(std::u16string(none.ToString()), u"");
    EXPECT_FALSE(TGuid::FormatText(out, none));
    EXPECT_EQ(out.GetLength(), 0u);

    struct Case {
        const char16_t* text;
        bool parses;
    } cases[] = {
        {kSampleText, true},
        {u"{6b29fc40-ca47-1067-b31d-00dd010662da}", true},
        {u"6B29FC40-CA47-1067-B31D-00DD010662DA", false},
        {u"{6B29FC40-CA47-1067-B31D-00DD010662DA}x", false},
        {u"{6B29FC40-CA47-1067-B31D-00DD010662D}", false},
        {u"not a guid", false},
        {u"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        // Starting from kSample, a failed parse shows that the value is reset to null rather than
        // kept.
        TGuid parsed(kSample);
        EXPECT_EQ(parsed.FromString(c.text), c.parses);
        EXPECT_EQ(parsed, c.parses ? kSample : GUID_NULL);
        const TGuid built(c.text);
        EXPECT_EQ(built, c.parses ? kSample : GUID_NULL);
        TGuid assigned(kSample);
        assigned = c.text;
        EXPECT_EQ(assigned, c.parses ? kSample : GUID_NULL);
    }
}

// Each object formats into its own buffer, so copies stay correct after the original changes.
TEST(TGuidText, CopiesComputeTheirOwnText) {
    TGuid original(kSample);
    const WCHAR* originalText = original.ToString();
    TGuid copy(original);
    TGuid assigned;
    assigned = original;
    original = GUID_NULL;
    EXPECT_EQ(std::u16string(copy.ToString()), kSampleText);
    EXPECT_EQ(std::u16string(assigned.ToString()), kSampleText);
    // Different pointers confirm that the copy did not share the original's buffer.
    EXPECT_NE(copy.ToString(), originalText);
    EXPECT_EQ(std::u16string(original.ToString()), u"");
}

TEST(TGuidValue, NewGuidsDifferAndRoundTrip) {
    // Twenty fresh GUIDs; after sorting, adjacent_find finding no equal neighbours shows that all
    // are distinct.
    std::vector<TGuid> made(20);
    for (TGuid& guid : made) {
        ASSERT_TRUE(guid.NewGuid());
        EXPECT_FALSE(guid.IsNull());
        // Each GUID survives a trip through its text form and back.
        EXPECT_EQ(TGuid(guid.ToString()), guid);
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end());

    TGuid set;
    EXPECT_TRUE(set.SetGuid(kSample));
    EXPECT_EQ(*set.GetGuid(), kSample);
    TGuid other;
    EXPECT_TRUE(other.SetGuid(set));
    EXPECT_EQ(other, set);
}

// Each GUID is written as tag 08 followed by its 16 bytes; the null GUID gives 16 zero bytes.
TEST(TGuidStream, SixteenBytesUnderTagEight) {
    TMemoryStream stream(0);
    TTypedStream typed(stream);
    TGuid none;
    TGuid sample(kSample);
    EXPECT_TRUE(none.Stream(typed, true, 0));
    EXPECT_TRUE(sample.Stream(typed, true, 0));
    const std::vector<BYTE> expected = {
        0x08, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0x08, 0x40, 0xFC, 0x29, 0x6B, 0x47, 0xCA, 0x67, 0x10, 0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA};
    EXPECT_EQ(std::vector<BYTE>(stream.GetPayload(), stream.GetPayload() + stream.GetPayloadSize()),
              expected);

    TGuid first(kSample);
    TGuid second;
    // Reads come back in write order, so first takes the null GUID written first.
    EXPECT_TRUE(first.Stream(typed, false, 0));
    EXPECT_TRUE(second.Stream(typed, false, 0));
    EXPECT_TRUE(first.IsNull());
    EXPECT_EQ(second, kSample);

    // An element of a different type sits next in the stream; reading it as a GUID throws and
    // leaves second unchanged.
    uint32_t wrong = 1;
    TTypedValue value(wrong);
    typed.WriteValue(value);
    EXPECT_THROW(second.Stream(typed, false, 0), TVexaException);
    EXPECT_EQ(second, kSample);
}

}  // namespace
