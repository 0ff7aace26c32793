/*
 * Tests the GUID text form in both directions, its refusals and its answers to null arguments. It
 * also checks that new GUIDs are distinct, carry the version and variant bits, and survive a
 * format-then-parse round trip.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

namespace {

// Each field's digits appear in order in kSampleText, so formatting kSample must give exactly that
// text.
constexpr GUID kSample = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
constexpr char16_t kSampleText[] = u"{01234567-89AB-CDEF-0123-456789ABCDEF}";

std::u16string TextOf(const GUID& guid) {
    // Exactly 39 places, the smallest size StringFromGUID2 accepts.
    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(guid, buffer, 39), 39);
    return buffer;
}

TEST(GuidText, FormatsUpperCaseBraced) {
    EXPECT_EQ(TextOf(kSample), kSampleText);
    EXPECT_EQ(TextOf(GUID_NULL), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidText, ShortBufferWritesNothing) {
    OLECHAR buffer[39] = {u'x'};
    // 38 is one short of the 39 needed, so nothing may be written and buffer[0] keeps its marker.
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(GuidText, ParsesBracedTextInEitherCase) {
    const char16_t* accepted[] = {kSampleText, u"{01234567-89ab-cdef-0123-456789abcdef}",
                                  u"{01234567-89aB-CdEf-0123-456789AbCdEf}"};
    for (const char16_t* text : accepted) {
        GUID out{};
        EXPECT_EQ(CLSIDFromString(text, &out), S_OK);
        EXPECT_EQ(out, kSample);
    }
}

TEST(GuidText, RefusesOtherTextWithNullGuid) {
    // Each text breaks the form in one way: empty, no braces, no closing brace, a trailing or
    // leading space, a non-hexadecimal G, a dash replaced by a digit, a dash moved one place, a
    // plus sign, or a name instead of a GUID.
    const char16_t* refused[] = {
        u"",
        u"01234567-89AB-CDEF-0123-456789ABCDEF",
        u"{01234567-89AB-CDEF-0123-456789ABCDEF",
        u"{01234567-89AB-CDEF-0123-456789ABCDEF} ",
        u" {01234567-89AB-CDEF-0123-456789ABCDEF}",
        u"{01234567-89AB-CDEF-0123-456789ABCDEG}",
        u"{01234567089AB-CDEF-0123-456789ABCDEF}",
        u"{0123456-789AB-CDEF-0123-456789ABCDEF}",
        u"{+1234567-89AB-CDEF-0123-456789ABCDEF}",
        u"Vexa.Config",
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        // Starting from kSample shows that a refusal overwrites out with the null GUID rather than
        // leaving it.
        GUID out = kSample;
        EXPECT_EQ(CLSIDFromString(refused[i], &out), CO_E_CLASSSTRING) << "case " << i;
        EXPECT_EQ(out, GUID_NULL);
    }
    GUID out = kSample;
    EXPECT_EQ(CLSIDFromString(nullptr, &out), S_OK);
    EXPECT_EQ(out, GUID_NULL);
    EXPECT_EQ(CLSIDFromString(kSampleText, nullptr), E_INVALIDARG);
}

TEST(GuidText, RoundTripsNewGuids) {
    for (int i = 0; i < 50; ++i) {
        GUID made;
        ASSERT_EQ(CoCreateGuid(&made), S_OK);
        GUID back{};
        ASSERT_EQ(CLSIDFromString(TextOf(made).c_str(), &back), S_OK);
        EXPECT_EQ(back, made);
    }
}

TEST(NewGuid, IsRandomVersionFour) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 200; ++i) {
        GUID made;
        ASSERT_EQ(CoCreateGuid(&made), S_OK);
        // The top nibble of Data3 holds the version, and the top two bits of Data4[0] hold the
        // variant.
        EXPECT_EQ(made.Data3 >> 12, 4);
        EXPECT_EQ(made.Data4[0] & 0xC0, 0x80);
        seen.insert(TextOf(made));
    }
    // 200 distinct texts means no two of the random GUIDs collided.
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
}

}  // namespace
