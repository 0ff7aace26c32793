// Elements: typed child values in their text forms (with entity element names as GUIDs), children matched by
// literal name, failed writes that leave nothing, attributes and the diagnostic dump.
#include "core/xml/xml_element.h"

#include <iterator>
#include <string>

#include "core/xml/xml_name.h"
#include "core/xml/xml_node_list.h"
#include "core/xml/xml_test_support.h"
#include "core/xml/xml_value_text.h"
#include "platform/base/wide_text.h"

namespace {

// Each test starts from the document <Config/>, and a test that needs more content loads its own
// document over it.
class XmlElementTest : public XmlFixture {
protected:
    void SetUp() override {
        XmlFixture::SetUp();
        Load(u"<Config/>");
    }
};

// GuidName reads the stored text as an entity element name and turns it into a GUID instead of
// parsing a value.
enum class Kind { Bool, DateTime, Date, Time, Int, Double, GuidName };

// What a getter of that kind reads from the stored text, formatted back; false when it reads nothing.
bool ReadAs(TXmlElement& element, Kind kind, std::u16string& read) {
    TStringEx text;
    bool ok = false;
    switch (kind) {
        case Kind::Bool: {
            bool value = false;
            ok = element.GetChildBool(u"V", value);
            // The value is formatted even when reading failed, but read is compared only for rows
            // that should read.
            text = FormatXmlBool(value);
            break;
        }
        case Kind::DateTime:
        case Kind::Date:
        case Kind::Time: {
            TDateTime value;
            ok = kind == Kind::DateTime ? element.GetChildDateTime(u"V", value)
                 : kind == Kind::Date   ? element.GetChildDate(u"V", value)
                                        : element.GetChildTime(u"V", value);
            // All three date forms are formatted back as a full date-time, so a Date read shows
            // midnight and a Time read shows the base day 1601-01-01.
            FormatXmlDateTime(value, TXmlDateForm::DateTime, text);
            break;
        }
        case Kind::Int: {
            int value = 0;
            ok = element.GetChildInt(u"V", value);
            FormatXmlInt(value, text);
            break;
        }
        case Kind::Double: {
            double value = 0;
            ok = element.GetChildDouble(u"V", value);
            FormatXmlDouble(value, text);
            break;
        }
        case Kind::GuidName: {
            TStringEx name;
            // A name that does not parse gives the null GUID, which counts as not read.
            const TGuid guid = element.GetChildText(u"V", name) ? XmlNameToGuid(name) : TGuid();
            ok = !guid.IsNull();
            TGuid::FormatText(text, guid);
            if (ok) {
                // Compared ignoring case, because GuidToXmlName writes upper-case hex while a
                // lower-case name still parses.
                EXPECT_EQ(crt::_wcsicmp(GuidToXmlName(guid), name), 0) << "the element name again";
            }
            break;
        }
    }
    read = text.GetLength() ? std::u16string(text) : std::u16string();
    return ok;
}

// Each row stores one text in child V and reads it through one getter, so every form is checked
// against the same stored text.
TEST_F(XmlElementTest, ChildValuesReadOnlyTheirExactForms) {
    struct Case {
        const char16_t* stored;
        Kind kind;
        const char16_t* read;  // null: not read
    } cases[] = {
        {u"TRUE", Kind::Bool, u"TRUE"},
        {u"FALSE", Kind::Bool, u"FALSE"},
        {u"true", Kind::Bool, nullptr},  // case-sensitive
        {u"1", Kind::Bool, nullptr},
        {u"2003-07-15 08:05:09", Kind::DateTime, u"2003-07-15 08:05:09"},
        {u"2003-7-15 08:05:09", Kind::DateTime, nullptr},  // 18 characters
        {u"2003-07-15T08:05:09", Kind::DateTime, nullptr},
        {u"2003-02-30 08:05:09", Kind::DateTime, nullptr},  // no such day (the calendar would carry it over)
        {u"2003-07-15 24:00:00", Kind::DateTime, nullptr},
        {u"20a3-07-15 08:05:09", Kind::DateTime, nullptr},  // every field digits
        {u"Invalid datetime", Kind::DateTime, nullptr},
        {u"2003-07-15", Kind::Date, u"2003-07-15 00:00:00"},
        {u"2003-07-15 08:05:09", Kind::Date, nullptr},
        {u"08:05:09", Kind::Time, u"1601-01-01 08:05:09"},
        {u"8:05:09", Kind::Time, nullptr},
        {u"-42", Kind::Int, u"-42"},
        {u" 7999\n", Kind::Int, u"7999"},  // an indented file
        {u"2147483648", Kind::Int, nullptr},
        {u"12abc", Kind::Int, nullptr},  // read as 12 before
        {u"", Kind::Int, nullptr},
        {u"0.1", Kind::Double, u"0.1"},
        {u"-2.5e-10", Kind::Double, u"-2.5e-10"},
        {u"1,5", Kind::Double, nullptr},
        {u"x", Kind::Double, nullptr},
        // An entity element's name read back as its GUID, and the GUID's element name.
        {u"_12345678-1234-1234-1234-123456789ABC", Kind::GuidName, u"{12345678-1234-1234-1234-123456789ABC}"},
        {u"_12345678-1234-1234-1234-123456789abc", Kind::GuidName, u"{12345678-1234-1234-1234-123456789ABC}"},
        {u"12345678-1234-1234-1234-123456789ABC", Kind::GuidName, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
        // V is rewritten in place, so each row sees only its own text.
        ASSERT_TRUE(root.SetChildText(u"V", c.stored));
        std::u16string read;
        const bool ok = ReadAs(root, c.kind, read);
        EXPECT_EQ(ok, c.read != nullptr);
        if (c.read) {
            EXPECT_EQ(read, c.read);
        }
    }
}

// The serialized document below is exactly the stored form of each typed value.
TEST_F(XmlElementTest, ChildValuesAreWrittenInTheirForms) {
    ASSERT_TRUE(root.SetChildBool(u"B", true));
    ASSERT_TRUE(root.SetChildInt(u"I", -7));
    ASSERT_TRUE(root.SetChildDouble(u"D", 1.0 / 3));
    // A whole double is written without a fraction or exponent: 7999.
    ASSERT_TRUE(root.SetChildDouble(u"Big", 7999));
    ASSERT_TRUE(root.SetChildDateTime(u"DT", TDateTime(2003, 7, 15, 8, 5, 9)));
    ASSERT_TRUE(root.SetChildDate(u"DA", TDateTime(2003, 7, 15, 8, 5, 9)));
    ASSERT_TRUE(root.SetChildTime(u"T", TDateTime(2003, 7, 15, 8, 5, 9)));
    // An invalid date-time is still written as its fixed marker, but a null one refuses the write
    // and leaves no Null child.
    TDateTime invalid;
    invalid.status = TTimeStatus::Invalid;
    ASSERT_TRUE(root.SetChildDateTime(u"Bad", invalid));
    TDateTime null;
    null.status = TTimeStatus::Null;
    EXPECT_FALSE(root.SetChildDate(u"Null", null));
    EXPECT_EQ(Xml(root),
              u"<Config><B>TRUE</B><I>-7</I><D>0.3333333333333333</D><Big>7999</Big>"
              u"<DT>2003-07-15 08:05:09</DT><DA>2003-07-15</DA><T>08:05:09</T>"
              u"<Bad>Invalid datetime</Bad></Config>");
    double third = 0;
    ASSERT_TRUE(root.GetChildDouble(u"D", third));
    // 1/3 reads back exactly, so the written text keeps enough digits for the double to
    // round-trip.
    EXPECT_EQ(third, 1.0 / 3) << "every digit kept";
    TDateTime read;
    // The invalid marker written above never parses back.
    EXPECT_FALSE(root.GetChildDateTime(u"Bad", read));
}

// Names that would work as paths or expressions must match nothing instead of selecting children.
TEST_F(XmlElementTest, ChildrenMatchByLiteralName) {
    Load(u"<Config><Other>o</Other><Port>7999</Port><Port>8000</Port></Config>");
    TStringEx text(u"preset");
    for (const char16_t* name : {u"*", u"./*", u"Port[2]", u"//Port", u"@*", u"", u"Missing"})
        EXPECT_FALSE(root.GetChildText(name, text)) << std::u16string(name).size();
    // No failed read touched text.
    EXPECT_TRUE(text.Equals(u"preset"));
    ASSERT_TRUE(root.GetChildText(u"Port", text));
    EXPECT_TRUE(text.Equals(u"7999")) << "the first match";

    TXmlElement found;
    ASSERT_TRUE(found.Find(u"Other", root));
    EXPECT_FALSE(found.Find(u"Missing", root));
    TStringEx tag;
    ASSERT_TRUE(found.GetTagName(tag));
    EXPECT_TRUE(tag.Equals(u"Other")) << "a failed Find leaves the wrapper as it was";
    // Find refuses "*" even though Config has children.
    EXPECT_FALSE(found.Find(u"*", root));

    // Both writes go to the first Port, the second keeps 8000, and no third Port is made.
    ASSERT_TRUE(root.SetChildText(u"Port", u"7000"));
    ASSERT_TRUE(root.SetChildText(u"Port", u"7001"));
    EXPECT_EQ(Xml(root), u"<Config><Other>o</Other><Port>7001</Port><Port>8000</Port></Config>")
        << "the same child is written twice";
    // Names that are no NCName are refused without creating anything.
    EXPECT_FALSE(root.SetChildText(u"*", u"x"));
    EXPECT_FALSE(root.SetChildText(u"a b", u"x"));
}

// Each refused text is tried on an existing child, on a new child and on an attribute; the
// unchanged document shows that no empty New child is left behind.
TEST_F(XmlElementTest, AWriteThatFailsLeavesNothing) {
    Load(u"<Config><Kept>old</Kept></Config>");
    // A C0 control character, a lone high surrogate and U+FFFF, none of which XML may hold.
    const std::u16string refused[] = {u"a\x01", std::u16string(1, u'\xd800'), u"\xffff"};
    for (const std::u16string& text : refused) {
        EXPECT_FALSE(root.SetChildText(u"Kept", text.c_str()));
        EXPECT_FALSE(root.SetChildText(u"New", text.c_str()));
        EXPECT_FALSE(root.SetAttribute(u"A", text.c_str()));
    }
    EXPECT_EQ(Xml(root), u"<Config><Kept>old</Kept></Config>");
    // Refused beside other nodes: the old text is still there.
    Load(u"<Config><V>a<b/>c</V></Config>");
    EXPECT_FALSE(root.SetChildText(u"V", u"a\x01"));
    EXPECT_EQ(Xml(root), u"<Config><V>a<b/>c</V></Config>");
}

// The child's first text node takes the text in place; whatever else the child holds stays.
TEST_F(XmlElementTest, SetChildTextWritesTheFirstTextNodeInPlace) {
    // Each row loads held inside Config, writes text to V and compares the whole document.
    struct Case {
        const char16_t* held;
        const char16_t* text;
        const char16_t* after;
    };
    // Rows cover text before, after and between other nodes, a comment first, no text node at all,
    // and the empty text, which adds no node but empties an existing one.
    const Case cases[] = {
        {u"<V>a<b/>c</V>", u"x", u"<V>x<b/>c</V>"},
        {u"<V><b/>c</V>", u"x", u"<V><b/>x</V>"},
        {u"<V><!--n-->a</V>", u"x", u"<V><!--n-->x</V>"},
        {u"<V><b/></V>", u"x", u"<V><b/>x</V>"},
        {u"<V><b/></V>", u"", u"<V><b/></V>"},
        {u"<V>a<b/>c</V>", u"", u"<V><b/>c</V>"},
        {u"<V/>", u"x", u"<V>x</V>"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        Load((u"<Config>" + std::u16string(c.held) + u"</Config>").c_str());
        ASSERT_TRUE(root.SetChildText(u"V", c.text));
        EXPECT_EQ(Xml(root), u"<Config>" + std::u16string(c.after) + u"</Config>");
    }
}

TEST_F(XmlElementTest, AttributesAndTheDump) {
    Load(
        u"<Config Version='2'><Unit Name='Cam 1'><Port>7999</Port><Empty/></Unit><Flag>TRUE</Flag></Config>");
    int version = 0;
    ASSERT_TRUE(root.GetAttributeInt(u"Version", version));
    EXPECT_EQ(version, 2);
    // ValueType is added to Flag, and the dump below lists it before Flag's text.
    ASSERT_TRUE(root.SetChildAttributeInt(u"Flag", u"ValueType", 1));
    TStringEx text;
    ASSERT_TRUE(root.GetChildAttribute(u"Unit", u"Name", text));
    EXPECT_TRUE(text.Equals(u"Cam 1"));
    EXPECT_FALSE(root.GetChildAttribute(u"Missing", u"Name", text));
    EXPECT_FALSE(root.GetAttributeInt(u"Missing", version));
    EXPECT_EQ(version, 2);

    TStringEx dump(u"replaced");
    // Indent 1 gives one blank before Config and each level adds two; leaf lines end with their
    // text in quotes.
    root.DumpText(dump, 1);
    EXPECT_TRUE(
        dump.Equals(u" Config Version = \"2\"\n"
                    u"   Unit Name = \"Cam 1\"\n"
                    u"     Port = \"7999\"\n"
                    u"     Empty = \"\"\n"
                    u"   Flag ValueType = \"1\" = \"TRUE\"\n"))
        << std::u16string(dump).size();
    TStringEx whole;
    // Dumping the document gives the same text as dumping its root.
    document.DumpText(whole, 1);
    EXPECT_TRUE(whole.Equals(dump));

    // A wrapper that was never bound fails element operations and reports node type 0.
    TXmlElement unbound;
    EXPECT_FALSE(unbound.SetChildText(u"V", u"x"));
    EXPECT_FALSE(unbound.GetTagName(text));
    EXPECT_EQ(unbound.GetNodeType(), 0);
}

}  // namespace
