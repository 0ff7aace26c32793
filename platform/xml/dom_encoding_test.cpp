// Loading files in other encodings: the declaration is read as XML reads it, whatever its spelling, a file
// loads as its encoding says, and one that cannot is refused with its real reason, nothing on standard error.
#include <fcntl.h>
#include <iconv.h>
#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/xml/dom_declaration.h"
#include "platform/xml/dom_test_support.h"

namespace {

using namespace dom_test;

struct Report {
    HRESULT hr = E_FAIL;
    LONG code = 0;
    std::u16string reason;
};

class DomEncodingTest : public DomFixture {
protected:
    Report Load(const std::string& bytes) {
        EXPECT_EQ(LoadXml(u"<previous/>"), S_OK);
        folder.Write("doc.xml", bytes);
        Report report;
        VARIANT_BOOL ok = VARIANT_FALSE;
        Bstr source(folder.Wide("doc.xml"));
        report.hr = document->load(Text(source), &ok);
        Ptr<IXMLDOMParseError> error;
        EXPECT_EQ(document->get_parseError(error.Put()), S_OK);
        BSTR text = nullptr;
        error->get_errorCode(&report.code);
        error->get_reason(&text);
        report.reason = Take(text);
        if (report.hr != S_OK) {
            EXPECT_EQ(RootXml(), u"<previous/>\n") << "a refused file changes nothing";
        }
        return report;
    }

    ScratchFolder folder;
};

// UTF-8 text in another encoding, by the C library's converter.
std::string Encoded(const char* encoding, const std::string& utf8) {
    iconv_t converter = iconv_open(encoding, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no converter to " << encoding;
        return {};
    }
    std::string out(utf8.size() * 8 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* to = out.data();
    size_t toLeft = out.size();
    if (iconv(converter, &in, &inLeft, &to, &toLeft) == static_cast<size_t>(-1))
        ADD_FAILURE() << "not convertible to " << encoding;
    iconv_close(converter);
    out.resize(out.size() - toLeft);
    return out;
}

// ASCII text in UTF-7 as an encoder that writes "=" in base 64 does ("+AD0-"): a look ahead reading bytes
// sees no attribute.
std::string Utf7(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) out += c == '=' ? std::string("+AD0-") : std::string(1, c);
    return out;
}

// UCS-4 big-endian as UCS-4 in the order 2143 (each half of a unit swapped).
std::string Order2143(std::string bigEndian) {
    for (size_t i = 0; i + 1 < bigEndian.size(); i += 2) std::swap(bigEndian[i], bigEndian[i + 1]);
    return bigEndian;
}

std::string Attributes(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "='x'";
    return out;
}

// A start tag of too many attributes whose last repeats the first: a parser that sees the tag reports the
// repeat, so its refusal for size shows the tag never reached the parser.
const std::string kCrowded = "<e" + Attributes(300) + " a0='y'/>";

// The declarations of one encoding in the spellings XML allows: any blank (space, tab, CR, LF) around "="
// and between the pseudo-attributes, as many as a writer likes.
std::string Declaration(int spelling, const std::string& encoding) {
    switch (spelling) {
        case 0:
            return "<?xml version='1.0' encoding='" + encoding + "'?>";
        case 1:
            return "<?xml version='1.0' encoding\t=\t'" + encoding + "'?>";
        case 2:
            return "<?xml version='1.0' encoding\r\n=\r\n\"" + encoding + "\"?>";
        case 3:
            return "<?xml version='1.0'" + std::string(250, ' ') + "encoding='" + encoding + "'?>";
        case 4:
            return "<?xml\tversion\n=\n'1.0'\r\nencoding='" + encoding + "'\tstandalone='yes'\n?>";
        default:
            return "<?xml version='1.0'" + std::string(5000, '\n') + "encoding = '" + encoding + "' ?>";
    }
}
constexpr int kSpellings = 6;

// A declaration that is not well-formed names no encoding: the parser, which never switches by it, reports
// it.
TEST(DeclaredEncoding, IsReadAsXmlDefinesIt) {
    struct Case {
        const char* text;
        const char* encoding;
    } cases[] = {
        {"<?xml version='1.0' encoding='UTF-7'?>", "UTF-7"},
        {"<?xml version=\"1.0\"\n\tencoding\r\n=\n\"x.y_z-1\" standalone='no' ?><r/>", "x.y_z-1"},
        {"<?xml version='1.0'?><?xml encoding='UTF-7'?>", ""},
        {"<?xml version='1.0' encoding='UTF-7'", ""},
        {"<?xml-model encoding='UTF-7'?>", ""},
        {" <?xml version='1.0' encoding='UTF-7'?>", ""},
        {"<?xml version='1.0'encoding='UTF-7'?>", ""},
        {"<?xml version='1.0' encoding=UTF-7?>", ""},
        {"<?xml version='1.0' encoding 'UTF-7'?>", ""},
        {"<?xml version='1.0' encoding='UTF-7\"?>", ""},
        {"<?xml version='1.0' encoding=''?>", ""},
        {"<?xml version='1.0' encoding='7BIT'?>", ""},
        {"<?xml version='1.0' encoding='UTF 7'?>", ""},
        {"<?xml version='1.0' encoding='UTF-7' encoding='UTF-8'?>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xml::dom::DeclaredEncoding(c.text), c.encoding);
    }
}

TEST_F(DomEncodingTest, TheDeclarationIsReadInEverySpelling) {
    struct Encoding {
        const char* name;
        // The document of that declaration and body in the encoding.
        std::string (*file)(const std::string& declaration, const std::string& body);
    } encodings[] = {
        {"UTF-7", [](const std::string& d, const std::string& b) { return d + "\n<r>" + Utf7(b) + "</r>"; }},
        {"IBM037", [](const std::string& d,
                      const std::string& b) { return Encoded("IBM037", d + "\n<r>" + b + "</r>"); }},
    };
    for (const Encoding& encoding : encodings) {
        for (int spelling = 0; spelling < kSpellings; ++spelling) {
            SCOPED_TRACE(std::string(encoding.name) + ", spelling " + std::to_string(spelling));
            const std::string declaration = Declaration(spelling, encoding.name);
            // UTF-7 writes the "é" as "+AOk-", which any other reading keeps as it stands.
            const std::string body =
                encoding.name == std::string("UTF-7") ? "<e a='1'>+AOk-</e>" : "<e a='1'>\xC3\xA9</e>";
            EXPECT_EQ(Load(encoding.file(declaration, body)).hr, S_OK);
            EXPECT_EQ(RootXml(), u"<r><e a=\"1\">\u00e9</e></r>\n");

            const Report crowded = Load(encoding.file(declaration, kCrowded));
            EXPECT_EQ(crowded.hr, S_FALSE);
            EXPECT_EQ(crowded.code, XML_E_DOCUMENT_TOO_LARGE);
            EXPECT_NE(crowded.reason.find(u"more than 256 attributes"), std::u16string::npos)
                << std::string(crowded.reason.begin(), crowded.reason.end());
        }
    }
}

TEST_F(DomEncodingTest, FilesLoadByTheirEncodingOrAreRefusedForTheirReason) {
    const std::string body = "<r>\xC3\xA9</r>";
    const auto declared = [&](const char* encoding) {
        return std::string("<?xml version='1.0' encoding='") + encoding + "'?>" + body;
    };
    const std::string undeclared = "<?xml version='1.0'?>" + body;
    const LONG unsupported = kXmlParseErrorBase + XML_ERR_UNSUPPORTED_ENCODING;
    struct Case {
        const char* what;
        std::string bytes;
        const char16_t* reason;  // null: the file loads
    } cases[] = {
        // Kept as they are, as before.
        {"UTF-8 with its byte order mark", "\xEF\xBB\xBF" + declared("utf-8"), nullptr},
        {"UTF-16BE declared so", Encoded("UTF-16BE", declared("UTF-16BE")), nullptr},
        {"EBCDIC declaring its code page", Encoded("IBM037", declared("IBM037")), nullptr},
        // Decoded first now; these were refused, or failed in libxml2's own decoder.
        {"UCS-4 big-endian declared so", Encoded("UTF-32BE", declared("UCS-4")), nullptr},
        {"UTF-32 little-endian declared so", Encoded("UTF-32LE", declared("UTF-32")), nullptr},
        {"ISO-10646-UCS-4 in either order", Encoded("UTF-32LE", declared("ISO-10646-UCS-4")), nullptr},
        {"UTF-32LE without mark or declared encoding", Encoded("UTF-32LE", undeclared), nullptr},
        {"UTF-32 with its byte order mark", Encoded("UTF-32", declared("UTF-32")), nullptr},
        {"UTF-32LE with its byte order mark",
         std::string("\xFF\xFE\0\0", 4) + Encoded("UTF-32LE", undeclared), nullptr},
        // Refused, each for what is wrong with it.
        {"a UTF-8 byte order mark declaring Latin-1", "\xEF\xBB\xBF" + declared("ISO-8859-1"),
         u"declares the encoding \"ISO-8859-1\" but is written in UTF-8"},
        {"bytes declaring UTF-16", declared("UTF-16"),
         u"declares the encoding \"UTF-16\" but is written in another"},
        {"bytes declaring UCS-4", declared("UCS-4"),
         u"declares the encoding \"UCS-4\" but is written in another"},
        {"UTF-16 declaring UTF-7 in another spelling", Encoded("UTF-16", Declaration(1, "UTF-7") + body),
         u"declares the encoding \"UTF-7\" but is written in UTF-16"},
        {"UTF-16LE declaring UTF-16BE", Encoded("UTF-16LE", declared("UTF-16BE")),
         u"declares the encoding \"UTF-16BE\" but is written in UTF-16"},
        {"UTF-32 declaring UTF-16", Encoded("UTF-32LE", declared("UTF-16")),
         u"declares the encoding \"UTF-16\" but is written in UCS-4"},
        {"UTF-32LE declaring UTF-32BE", Encoded("UTF-32LE", declared("UTF-32BE")),
         u"declares the encoding \"UTF-32BE\" but is written in UCS-4"},
        {"UCS-4 in the order 2143", Order2143(Encoded("UTF-32BE", declared("UCS-4"))), u"byte order"},
        {"UCS-4 holding a surrogate",
         Encoded("UTF-32LE", "<r>") + std::string("\0\xD8\0\0", 4) + Encoded("UTF-32LE", "</r>"),
         u"not valid in its encoding \"UCS-4\""},
        {"EBCDIC without a declared encoding", Encoded("IBM037", undeclared), u"EBCDIC"},
        {"EBCDIC declaring UTF-8", Encoded("IBM037", declared("UTF-8")),
         u"declares the encoding \"UTF-8\" but is written in another"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Report report = Load(c.bytes);
        if (!c.reason) {
            EXPECT_EQ(report.hr, S_OK) << std::string(report.reason.begin(), report.reason.end());
            EXPECT_EQ(RootXml(), u"<r>\u00e9</r>\n");
            continue;
        }
        EXPECT_EQ(report.hr, S_FALSE);
        EXPECT_EQ(report.code, unsupported);
        EXPECT_NE(report.reason.find(c.reason), std::u16string::npos)
            << std::string(report.reason.begin(), report.reason.end());
    }
}

// Standard error, captured in a file while it lives.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::string& path) : path(path) {
        std::fflush(stderr);
        saved = dup(2);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, 2);
        close(file);
    }
    ~CapturedStandardError() { Restore(); }
    void Restore() {
        if (saved < 0) return;
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }

private:
    std::string path;
    int saved = -1;
};

// libxml2 reports what its decoders and input buffers meet on standard error unless told otherwise: the
// reason belongs in the parse error, and nothing in a host's output.
TEST_F(DomEncodingTest, NothingOfTheParserGoesToStandardError) {
    const std::string undeclared = "<?xml version='1.0'?><r>\xC3\xA9</r>";
    const std::string surrogate = std::string("\0\xD8", 2);
    struct Case {
        std::string bytes;
        const char16_t* reason;  // null: the file loads
    } cases[] = {
        {Encoded("UTF-32LE", undeclared), nullptr},
        {Encoded("UTF-32LE", "<r>") + surrogate + std::string(2, '\0') + Encoded("UTF-32LE", "</r>"),
         u"not valid in its encoding \"UCS-4\""},
        {"<?xml version='1.0' encoding='UTF-7'?><r>+\xFF</r>", u"not valid in its encoding \"UTF-7\""},
        // libxml2's own UTF-16 decoder meets it.
        {"\xFF\xFE" + Encoded("UTF-16LE", "<r>") + surrogate + Encoded("UTF-16LE", "</r>"),
         u"input conversion failed"},
        {"<r>\xC3\x28</r>", u"not proper UTF-8"},
    };
    CapturedStandardError captured(folder.File("stderr"));
    Report reports[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) reports[i] = Load(cases[i].bytes);
    captured.Restore();
    EXPECT_EQ(folder.Read("stderr"), "");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        if (!cases[i].reason) {
            EXPECT_EQ(reports[i].hr, S_OK);
            continue;
        }
        EXPECT_EQ(reports[i].hr, S_FALSE);
        EXPECT_EQ(static_cast<uint32_t>(reports[i].code) & 0xFFFFF000u,
                  static_cast<uint32_t>(kXmlParseErrorBase));
        EXPECT_NE(reports[i].reason.find(cases[i].reason), std::u16string::npos)
            << std::string(reports[i].reason.begin(), reports[i].reason.end());
    }
}

}  // namespace
