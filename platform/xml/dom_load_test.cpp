// Loading: hostile and broken files are refused with a reason and change nothing; good ones load exactly.
#include <libxml/xmlerror.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/base/win_error.h"
#include "platform/xml/dom_bounds.h"
#include "platform/xml/dom_test_support.h"
#include "platform/xml/xml_test_seams.h"

namespace {

using namespace dom_test;

struct Report {
    HRESULT hr = E_FAIL;
    VARIANT_BOOL ok = VARIANT_TRUE;
    LONG code = 0;
    LONG line = 0;
    LONG linepos = 0;
    std::u16string reason;
    std::u16string srcText;
    std::u16string url;
};

class DomLoadTest : public DomFixture {
protected:
    void SetUp() override {
        DomFixture::SetUp();
        ASSERT_EQ(LoadXml(u"<previous/>"), S_OK);
    }
    Report Load(const std::u16string& path) {
        Report report;
        Bstr source(path);
        report.hr = document->load(Text(source), &report.ok);
        Ptr<IXMLDOMParseError> error;
        EXPECT_EQ(document->get_parseError(error.Put()), S_OK);
        BSTR text = nullptr;
        error->get_errorCode(&report.code);
        error->get_line(&report.line);
        error->get_linepos(&report.linepos);
        error->get_reason(&text);
        report.reason = Take(text);
        error->get_srcText(&text);
        report.srcText = Take(text);
        error->get_url(&text);
        report.url = Take(text);
        return report;
    }
    Report LoadBytes(const std::string& bytes) {
        folder.Write("doc.xml", bytes);
        return Load(folder.Wide("doc.xml"));
    }
    std::u16string Content() { return RootXml(); }

    ScratchFolder folder;
};

std::string Nested(size_t depth) {
    std::string open, close;
    for (size_t i = 0; i < depth; ++i) {
        open += "<d>";
        close += "</d>";
    }
    return open + close;
}

TEST_F(DomLoadTest, HostileFilesAreRefusedAndChangeNothing) {
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 "
        "\"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]><lolz>&lol3;</lolz>";
    struct Case {
        const char* what;
        std::string bytes;
        LONG code;  // 0: any parser error
    } cases[] = {
        {"entity expansion", laughs, XML_E_DOCTYPE_REFUSED},
        {"external entity naming a local file",
         "<!DOCTYPE r [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]><r>&secret;</r>",
         XML_E_DOCTYPE_REFUSED},
        {"external subset at a URL", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r/>",
         XML_E_DOCTYPE_REFUSED},
        {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/p\"> %p;]><r/>",
         XML_E_DOCTYPE_REFUSED},
        {"entity never declared", "<r>&secret;</r>", 0},
        {"deep nesting", Nested(xml::kMaxDepth + 1), 0},
        {"far deeper nesting", Nested(100000), 0},
        {"broken UTF-8", "<r>\xC3\x28</r>", 0},
        {"overlong UTF-8", "<r>\xC0\xBC</r>", 0},
        {"character reference XML cannot hold", "<r>&#1;</r>", 0},
        {"unclosed element", "<r><a></r>", 0},
        {"two document elements", "<r/><s/>", 0},
        {"undeclared prefix", "<p:r/>", 0},
        {"empty file", "", 0},
        {"not XML", "Port=7999\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Report report = LoadBytes(c.bytes);
        EXPECT_EQ(report.hr, S_FALSE);
        EXPECT_EQ(report.ok, VARIANT_FALSE);
        if (c.code)
            EXPECT_EQ(report.code, c.code);
        else
            EXPECT_EQ(static_cast<uint32_t>(report.code) & 0xFFFFF000u,
                      static_cast<uint32_t>(kXmlParseErrorBase));
        EXPECT_FALSE(report.reason.empty());
        EXPECT_EQ(report.url, folder.Wide("doc.xml"));
        EXPECT_EQ(Content(), u"<previous/>\n") << "a refused file changes nothing";
    }
    EXPECT_EQ(LoadBytes(Nested(xml::kMaxDepth)).hr, S_OK) << "the deepest nesting a document may hold";
}

std::string Repeated(const std::string& unit, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
}

std::string Attributes(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "='x'";
    return out;
}

// Elements nested depth deep, each declaring a namespace of its own.
std::string Declaring(size_t depth) {
    std::string open, close;
    for (size_t i = 0; i < depth; ++i) {
        open += "<d xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'>";
        close += "</d>";
    }
    return open + close;
}

// ASCII text as UTF-16LE with its byte order mark.
std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A file of tiny nodes cannot take many times its size in memory: the parse stops at the first node past a
// bound, the size report says which, and the document keeps what it held.
TEST_F(DomLoadTest, NodesPastTheBoundsAreRefused) {
    xml::testing::LimitTree limit(100, 200, 128 << 10);
    struct Case {
        const char* what;
        std::string bytes;
        const char16_t* reason;  // null: the file loads
    } cases[] = {
        {"as many elements as allowed", "<r>" + Repeated("<a/>", 99) + "</r>", nullptr},
        {"one element more", "<r>" + Repeated("<a/>", 100) + "</r>", u"more than 100 elements"},
        {"as many attributes as allowed", "<r>" + Repeated("<a b='' c=''/>", 99) + "</r>", nullptr},
        {"one attribute more", "<r x='' y='' z=''>" + Repeated("<a b='' c=''/>", 99) + "</r>",
         u"more than 200 attributes"},
        {"namespace declarations count as attributes",
         "<r xmlns:x='1' xmlns:y='2' xmlns:z='3'>" + Repeated("<a xmlns:p='u' xmlns:q='v'/>", 99) + "</r>",
         u"more than 200 attributes"},
        {"as many namespace declarations in force as allowed", Declaring(xml::kMaxNamespacesInScope),
         nullptr},
        {"one declaration more in force", Declaring(xml::kMaxNamespacesInScope + 1),
         u"more than 64 namespace declarations"},
        // Neither elements nor attributes: comments, and the whitespace between them, by their memory.
        {"many small nodes", "<r>" + Repeated("<!-- --> ", 1000) + "</r>", u"bytes of memory"},
        {"many processing instructions", "<r>" + Repeated("<?p?>", 1000) + "</r>", u"bytes of memory"},
        {"a long text", "<r>" + std::string(140 << 10, 'x') + "</r>", u"bytes of memory"},
        // The load holds the file's bytes, and the parser a copy of them, while it builds the tree.
        {"a text whose file counts too", "<r>" + std::string(48 << 10, 'x') + "</r>", u"bytes of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(LoadXml(u"<previous/>"), S_OK);
        const Report report = LoadBytes(c.bytes);
        if (!c.reason) {
            EXPECT_EQ(report.hr, S_OK);
            continue;
        }
        EXPECT_EQ(report.hr, S_FALSE);
        EXPECT_EQ(report.code, XML_E_DOCUMENT_TOO_LARGE);
        EXPECT_NE(report.reason.find(c.reason), std::u16string::npos);
        EXPECT_EQ(report.line, 1);
        EXPECT_EQ(Content(), u"<previous/>\n");
    }
}

// Different names have no bound of their own: the parser gets a new dictionary whenever the one in use is
// full. What it compares by address stays right across dictionaries: namespace declarations made before
// (and between) the changes, its own "xml" prefix, and the end tags of elements opened before them.
TEST_F(DomLoadTest, DocumentsOfManyDifferentNamesLoadWhole) {
    if (!xml::dom::kRenewsDictionary) GTEST_SKIP() << "built to bound different names instead";
    std::string names;
    for (size_t i = 0; i < 3 * xml::dom::kNamesPerDictionary; ++i) {
        names += "<n" + std::to_string(i) + " a" + std::to_string(i) + "=\"\"/>";
        if (i % xml::dom::kNamesPerDictionary == 100) names += "<?t" + std::to_string(i) + "?>";
    }
    const std::string used =
        "<p:u xmlns:q=\"urn:q\" p:a=\"1\" q:b=\"2\"><q:v/><v/></p:u><p:w/>";
    const std::string text = "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><d>" + names + used + "<n0/>" + names +
                             used + "</d>" + used + "</p:r>";
    const Report report = LoadBytes(text);
    ASSERT_EQ(report.hr, S_OK) << std::string(report.reason.begin(), report.reason.end());
    const std::u16string content = Content(), expected = std::u16string(text.begin(), text.end()) + u"\n";
    const size_t differ = std::mismatch(content.begin(), content.end(), expected.begin(), expected.end()).first -
                          content.begin();
    const std::u16string from = content.substr(differ, 40);
    EXPECT_EQ(differ, content.size()) << std::string(from.begin(), from.end());
    EXPECT_EQ(content.size(), expected.size());
    EXPECT_EQ(LoadBytes("<r>" + names + "<s xml:space=\"preserve\"/></r>").hr, S_OK);
}

// Built where the parser's dictionary is not renewed (dom_bounds.h), a load bounds different names instead:
// as many as the bound load, names met again count once, and one more, of any kind, is refused with the
// reason. Where it is renewed, every one of these files loads.
TEST_F(DomLoadTest, DifferentNamesPastTheBoundAreRefusedWhereTheDictionaryIsNotRenewed) {
    std::string names;  // with the root's, as many as the bound
    for (size_t i = 1; i < xml::dom::kMaxNames; ++i) names += "<n" + std::to_string(i) + "/>";
    struct Case {
        const char* what;
        std::string bytes;
        bool refused;  // where the dictionary is not renewed
    } cases[] = {
        {"as many different names as allowed", "<r>" + names + "</r>", false},
        {"names met again", "<r>" + names + names + "<?r?><n1 n2=''/></r>", false},
        {"one more, of an element", "<r>" + names + "<m/></r>", true},
        {"one more, of an attribute", "<r m=''>" + names + "</r>", true},
        {"one more, of a processing instruction", "<r>" + names + "<?m?></r>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(LoadXml(u"<previous/>"), S_OK);
        const Report report = LoadBytes(c.bytes);
        if (xml::dom::kRenewsDictionary || !c.refused) {
            EXPECT_EQ(report.hr, S_OK) << std::string(report.reason.begin(), report.reason.end());
            continue;
        }
        EXPECT_EQ(report.code, XML_E_DOCUMENT_TOO_LARGE);
        EXPECT_EQ(report.reason, u"The document holds more than 16384 different names.");
        EXPECT_EQ(Content(), u"<previous/>\n");
    }
}

// A start tag of more attributes than an element may hold never reaches the parser, which would compare each
// with every earlier one: the parse ends before it, and reaching that end is the size report, at the tag's
// line. An error before it is reported as it stands.
TEST_F(DomLoadTest, CrowdedStartTagsAreRefusedAtTheirLine) {
    const size_t most = xml::kMaxElementAttributes;
    const std::string crowded = "<e" + Attributes(most + 1) + "/>";
    struct Case {
        const char* what;
        std::string bytes;
        LONG code;  // 0: the file loads
        LONG line;
    } cases[] = {
        {"as many attributes as an element holds", "<r>\n<e" + Attributes(most) + "/>\n</r>", 0, 0},
        {"declarations included", "<r>\n<e xmlns='urn:x'" + Attributes(most - 1) + "/>\n</r>", 0, 0},
        {"one more", "<r>\n" + crowded + "\n</r>", XML_E_DOCUMENT_TOO_LARGE, 2},
        {"160,000 of them", "<r>\n<a/>\n<e" + Attributes(160000) + "/>\n</r>", XML_E_DOCUMENT_TOO_LARGE, 3},
        {"the document element", crowded, XML_E_DOCUMENT_TOO_LARGE, 1},
        {"in UTF-16", Utf16("<?xml version='1.0'?>\n<r>\n" + crowded + "</r>"), XML_E_DOCUMENT_TOO_LARGE, 3},
        {"after an error", "<r>\n<a b/>\n" + crowded + "\n</r>",
         kXmlParseErrorBase + XML_ERR_ATTRIBUTE_WITHOUT_VALUE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(LoadXml(u"<previous/>"), S_OK);
        const Report report = LoadBytes(c.bytes);
        if (!c.code) {
            EXPECT_EQ(report.hr, S_OK);
            continue;
        }
        EXPECT_EQ(report.hr, S_FALSE);
        EXPECT_EQ(report.code, c.code);
        EXPECT_EQ(report.line, c.line);
        if (c.code == XML_E_DOCUMENT_TOO_LARGE) {
            EXPECT_NE(report.reason.find(u"more than 256 attributes"), std::u16string::npos);
            // The line at fault, where the file is UTF-8.
            if (c.bytes[0] == '<') {
                EXPECT_EQ(report.srcText.substr(0, 6), u"<e a0=");
            }
        }
        EXPECT_EQ(Content(), u"<previous/>\n");
    }
}

// ASCII text in UTF-7 as an encoder that writes "=" in base 64 does ("+AD0-").
std::string Utf7(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) out += c == '=' ? std::string("+AD0-") : std::string(1, c);
    return out;
}

// Whatever the encoding a document declares, the look ahead for crowded start tags reads what the parser
// reads: a document it cannot read so is refused for its encoding, before the parser sees a start tag.
TEST_F(DomLoadTest, TheBoundsHoldInEveryEncoding) {
    const std::string crowded = "<e" + Attributes(160000) + "/>";
    const auto declared = [](const char* encoding, const std::string& body) {
        return std::string("<?xml version='1.0' encoding='") + encoding + "'?>\n<r>\n" + body + "\n</r>";
    };
    // The declaration as the parser must read it before it knows the encoding, the rest in UTF-7.
    const auto utf7 = [&](const std::string& body) { return declared("UTF-7", Utf7(body)); };
    struct Case {
        const char* what;
        std::string bytes;
        LONG code;  // 0: the file loads
        const char16_t* reason;
    } cases[] = {
        {"UTF-7, crowded", utf7(crowded), XML_E_DOCUMENT_TOO_LARGE, u"more than 256 attributes"},
        {"UTF-7", utf7("<e a='1' b=\"+AOk-\"/>"), 0, nullptr},
        {"Latin-1, crowded", declared("ISO-8859-1", crowded), XML_E_DOCUMENT_TOO_LARGE, u"more than 256 attributes"},
        {"UTF-16 declared so", Utf16(declared("UTF-16", "<e a='1'/>")), 0, nullptr},
        {"UTF-16 declaring UTF-7", Utf16(declared("UTF-7", "<e a='1'/>")),
         kXmlParseErrorBase + XML_ERR_UNSUPPORTED_ENCODING, u"declares the encoding \"UTF-7\""},
        {"an encoding the parser does not know", declared("X-NONE", "<e a='1'/>"),
         kXmlParseErrorBase + XML_ERR_UNSUPPORTED_ENCODING, u"encoding \"X-NONE\" is not supported"},
        {"bytes not valid in it", declared("UTF-7", "<e a='+\xFF'/>"),
         kXmlParseErrorBase + XML_ERR_UNSUPPORTED_ENCODING, u"not valid in its encoding \"UTF-7\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(LoadXml(u"<previous/>"), S_OK);
        const auto start = std::chrono::steady_clock::now();
        const Report report = LoadBytes(c.bytes);
        // Generous: libxml2 comparing 160,000 attributes pairwise takes 8 s and more.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        if (!c.code) {
            EXPECT_EQ(report.hr, S_OK);
            continue;
        }
        EXPECT_EQ(report.hr, S_FALSE);
        EXPECT_EQ(report.code, c.code);
        EXPECT_NE(report.reason.find(c.reason), std::u16string::npos);
        EXPECT_EQ(Content(), u"<previous/>\n");
    }
    // Decoded text reads as the parser decoded it.
    ASSERT_EQ(LoadBytes(utf7("<e a='1' b=\"+AOk-\"/>")).hr, S_OK);
    EXPECT_EQ(Content(), u"<r><e a=\"1\" b=\"&#xE9;\"/></r>\n");
}

// The parse ends at the first error: its report is the load's, whatever errors would follow.
TEST_F(DomLoadTest, TheFirstErrorIsTheReport) {
    const Report report =
        LoadBytes("<r>\n<a b c/>\n" + Repeated("<a b=1>\n</x>\n<!DOCTYPE r>\n", 1000) + "</r>");
    EXPECT_EQ(report.hr, S_FALSE);
    EXPECT_EQ(report.code, kXmlParseErrorBase + XML_ERR_ATTRIBUTE_WITHOUT_VALUE);
    EXPECT_EQ(report.line, 2);
    EXPECT_EQ(report.srcText, u"<a b c/>");
    EXPECT_NE(report.reason.find(u"attribute b"), std::u16string::npos);
    EXPECT_EQ(Content(), u"<previous/>\n");
}

TEST_F(DomLoadTest, FilesThatCannotBeReadAreReportedBySystemError) {
    {
        xml::testing::LimitDocumentBytes limit(64);
        const Report report = LoadBytes("<r>" + std::string(100, 'x') + "</r>");
        EXPECT_EQ(report.code, XML_E_DOCUMENT_TOO_LARGE);
        EXPECT_EQ(report.hr, S_FALSE);
        EXPECT_EQ(LoadBytes("<r>" + std::string(50, 'x') + "</r>").hr, S_OK);
    }
    ASSERT_EQ(LoadXml(u"<previous/>"), S_OK);
    EXPECT_EQ(Load(folder.Wide("missing.xml")).code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Load(folder.Wide("")).code, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) << "a folder";
    ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
    EXPECT_EQ(Load(folder.Wide("fifo")).code, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))
        << "never waits for a writer";
    EXPECT_EQ(Content(), u"<previous/>\n");

    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(document->load(Int(1), &ok), E_INVALIDARG);
    EXPECT_EQ(ok, VARIANT_FALSE);
}

TEST_F(DomLoadTest, TheReportPointsAtTheFault) {
    const Report report = LoadBytes("<r>\n  <a>\n  <b></a>\n</r>\n");
    EXPECT_EQ(report.line, 3);
    EXPECT_GT(report.linepos, 0);
    EXPECT_EQ(report.srcText, u"  <b></a>");
    const Report good = LoadBytes("<r/>");
    EXPECT_EQ(good.hr, S_OK);
    EXPECT_EQ(good.code, 0);
    EXPECT_TRUE(good.reason.empty());
}

TEST_F(DomLoadTest, TextLoadsExactlyAndIndentationIsDropped) {
    const Report report = LoadBytes(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <a>  x\r\n y </a>\n  <b>   </b>\n"
        "  <c><![CDATA[<raw>&]]></c>\n  <d>caf\xC3\xA9 \xF0\x9F\x98\x80 &#x4E2D;&lt;&amp;</d>\n</r>\n");
    ASSERT_EQ(report.hr, S_OK);
    EXPECT_EQ(Content(),
              u"<r><a>  x\n y </a><b>   </b><c>&lt;raw&gt;&amp;</c><d>caf\u00e9 \U0001F600 "
              u"\u4e2d&lt;&amp;</d></r>\n");

    // A text handed over is already decoded: its encoding declaration no longer applies.
    ASSERT_EQ(LoadXml(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u00e9\u4e2d</r>"), S_OK);
    EXPECT_EQ(Content(), u"<r>\u00e9\u4e2d</r>\n");
    // A file in another encoding is read by its declaration.
    ASSERT_EQ(LoadBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>").hr, S_OK);
    EXPECT_EQ(Content(), u"<r>\u00e9</r>\n");
    // XInclude is not processed: the element stays an element.
    ASSERT_EQ(
        LoadBytes("<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"/etc/passwd\"/></r>")
            .hr,
        S_OK);
    EXPECT_EQ(Content().find(u"root:"), std::u16string::npos);

    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(document->loadXML(Bstr(std::u16string(u"<r>\xd800</r>")), &ok), S_FALSE) << "a lone surrogate";
    EXPECT_EQ(ok, VARIANT_FALSE);
}

}  // namespace
