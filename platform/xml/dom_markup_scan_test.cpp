// The look ahead for crowded start tags: found in every encoding the parser reads, at the tag's "<", and
// never in what only looks like attributes.
#include "platform/xml/dom_markup_scan.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

using xml::dom::FindCrowdedStartTag;
constexpr size_t npos = std::string::npos;

std::string Attributes(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "='x'";
    return out;
}

// text (ASCII) in the named encoding.
std::string Encoded(const std::string& text, const char* encoding) {
    iconv_t cd = iconv_open(encoding, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
    std::string out(text.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* to = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), static_cast<size_t>(-1)) << encoding;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

TEST(MarkupScan, FindsTheFirstCrowdedStartTagInEveryEncodingTheParserReads) {
    const std::string before = "<?xml version='1.0'?>\n<r><a b='1'/><!-- c -->\n";
    const std::string document = before + "<e" + Attributes(5) + "/><f" + Attributes(6) + "/></r>";
    struct Case {
        const char* encoding;
        size_t unit;  // bytes of one character of before
        const char* bom;
    } cases[] = {
        {"UTF-8", 1, ""},
        {"UTF-16LE", 2, ""},
        {"UTF-16BE", 2, ""},
        {"UTF-16LE", 2, "\xFF\xFE"},
        {"UTF-16BE", 2, "\xFE\xFF"},
        {"UCS-4LE", 4, ""},
        {"UCS-4BE", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + (*c.bom ? " with its byte order mark" : ""));
        const std::string bom = c.bom;
        const std::string bytes = bom + Encoded(document, c.encoding);
        EXPECT_EQ(FindCrowdedStartTag(bytes, false, 4), bom.size() + before.size() * c.unit);
        EXPECT_EQ(FindCrowdedStartTag(bytes, false, 6), npos);
    }
    // EBCDIC, whose declaration comes first; its "!" and brackets differ between code pages.
    for (const char* encoding : {"IBM037", "IBM500", "IBM1047"}) {
        SCOPED_TRACE(encoding);
        const std::string head = std::string("<?xml version='1.0' encoding='") + encoding + "'?>";
        const std::string text =
            head + "<r><!-- > = = = --><![CDATA[<x a='1' b='2' c='3'>]]><e" + Attributes(3) + "/></r>";
        const std::string bytes = Encoded(text, encoding);
        EXPECT_EQ(FindCrowdedStartTag(bytes, false, 2), text.find("<e"));
        EXPECT_EQ(FindCrowdedStartTag(bytes, false, 3), npos);
    }
    // A text handed over is UTF-8 whatever it starts with.
    EXPECT_EQ(FindCrowdedStartTag("<e" + Attributes(3) + "/>", true, 2), 0u);
}

TEST(MarkupScan, CountsOnlyTheAttributesOfStartTags) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t found;
    } cases[] = {
        {"as many as allowed, declarations included", "<r xmlns='u' xmlns:p='v' a='1'/>", npos},
        {"one more", "<r xmlns='u' xmlns:p='v' a='1' b='2'/>", 0},
        {"signs inside values", "<r a='=' b=\"'=>\" c='\"'/>", npos},
        {"a comment", "<r><!-- <e a='1' b='2' c='3' d='4'> --></r>", npos},
        {"a CDATA section", "<r><![CDATA[<e a='1' b='2' c='3' d='4'>]]></r>", npos},
        {"a processing instruction", "<?p <e a='1' b='2' c='3' d='4'>?><r/>", npos},
        {"text and end tags", "<r>a=b=c=d</r  ><s>=====</s>", npos},
        {"a later tag", "<r><s a='1'/></r><t a='1' b='2' c='3' d='4'>", 17},
        // The parser stops at what the look cannot follow, before any tag after it.
        {"after a document type declaration", "<!DOCTYPE r><r a='1' b='2' c='3' d='4'/>", npos},
        {"after a '<' inside a tag", "<r a='<'><s a='1' b='2' c='3' d='4'/>", npos},
        {"a tag that never ends", "<r a='1' b='2' c='3'", npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindCrowdedStartTag(c.bytes, false, 3), c.found);
    }
}

}  // namespace
