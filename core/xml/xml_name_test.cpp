// Element names: the GUID form of entity and folder names, and the reversible encoding of free names.
#include "core/xml/xml_name.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/xml/xml_chars.h"

namespace {

std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

// The GUID name and the GUID convert both ways, and any text that is not such a name gives the
// null GUID.
TEST(XmlName, GuidsNameElementsWithoutBraces) {
    const TGuid guid(u"{12345678-1234-1234-1234-123456789ABC}");
    EXPECT_EQ(Text(GuidToXmlName(guid)), u"_12345678-1234-1234-1234-123456789ABC");
    EXPECT_EQ(XmlNameToGuid(u"_12345678-1234-1234-1234-123456789ABC"), guid);
    EXPECT_EQ(XmlNameToGuid(u"_12345678-1234-1234-1234-123456789abc"), guid) << "either case";
    EXPECT_EQ(Text(GuidToXmlName(TGuid())), u"_00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(XmlNameToGuid(u"_00000000-0000-0000-0000-000000000000").IsNull());
    // Rows: no GUID, an underscore alone, empty, one digit too many, and a text already ending in
    // a brace, so the braces added around it no longer parse.
    for (const char16_t* notGuid : {u"Port", u"_", u"", u"_12345678-1234-1234-1234-123456789ABC0",
                                    u"x12345678-1234-1234-1234-123456789ABC}"})
        EXPECT_TRUE(XmlNameToGuid(notGuid).IsNull()) << std::u16string(notGuid).size();
    EXPECT_TRUE(XmlNameToGuid(nullptr).IsNull());
    // The GUID name starts with an underscore, so it is an NCName even when the GUID starts with a
    // digit.
    EXPECT_TRUE(xml::IsNCName(std::u16string(GuidToXmlName(guid))));
}

TEST(XmlName, FreeNamesAreEncodedReversibly) {
    struct Case {
        const char16_t* name;
        const char16_t* element;
    } cases[] = {
        {u"Port", u"Port"},  // XML names stay as they are: files written before read the same
        {u"Event2Action", u"Event2Action"},
        {u"_a.b-c", u"_a.b-c"},
        {u"Id 0x0000000a", u"Id_x0020_0x0000000a"},
        {u"{6B1E0C3A-42D1-4F0B-9A11-203344556677}", u"_x007B_6B1E0C3A-42D1-4F0B-9A11-203344556677_x007D_"},
        {u"10.0.0.1", u"_x0031_0.0.0.1"},  // a digit cannot start a name
        {u"-x", u"_x002D_x"},
        {u"a:b", u"a_x003A_b"},
        {u"*", u"_x002A_"},
        {u"caf\u00e9", u"caf\u00e9"},
        {u"\U000F0000", u"_xDB80__xDC00_"},  // not a name character: each code unit
        {u"\U00010000x", u"\U00010000x"},
        {u"_x0020_", u"_x005F_x0020_"},  // a literal escape keeps its meaning
        {u"a_x12_", u"a_x12_"},          // not an escape: four digits
        {u"", u""},
    };
    // Each row checks the encoded name, that decoding restores the original, and that every
    // non-empty result is an NCName.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
        const TStringEx element = EncodeXmlName(c.name);
        EXPECT_EQ(Text(element), c.element);
        EXPECT_EQ(Text(DecodeXmlName(element)), c.name);
        if (*c.name) {
            EXPECT_TRUE(xml::IsNCName(Text(element)));
        }
    }
    // A lone low surrogate is escaped as the single unit it is.
    const std::u16string lone(1, u'\xdc00');
    EXPECT_EQ(Text(EncodeXmlName(lone.c_str())), u"_xDC00_");
    // Decoding takes any escape, not only those that encoding would write.
    EXPECT_EQ(Text(DecodeXmlName(u"_x0041__x0062_")), u"Ab") << "either case, any escape";
}

// Random names mix name and non-name characters, lone and paired surrogates and a combining mark
// that may not start a name; the fixed seed keeps every run the same.
TEST(XmlName, EveryTextRoundTripsToAnElementName) {
    std::mt19937 random(33);
    const char16_t alphabet[] = {u'a',      u'Z',      u'0',      u'_',  u'x', u'-',
                                 u'.',      u' ',      u':',      u'5',  u'F', u'\xe9',
                                 u'\x4e2d', u'\xd83d', u'\xde00', u'\\', u'{', u'\x0300'};
    std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1), length(1, 12);
    for (int i = 0; i < 20000; ++i) {
        std::u16string name;
        for (size_t n = length(random); n > 0; --n) name += alphabet[pick(random)];
        const TStringEx element = EncodeXmlName(name.c_str());
        ASSERT_TRUE(xml::IsNCName(Text(element))) << i;
        ASSERT_EQ(Text(DecodeXmlName(element)), name) << i;
    }
}

}  // namespace
