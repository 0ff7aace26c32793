// Documents: load reports ("Parsing Error" or "No error"), save and load through files, the wrapper kinds.
#include "core/xml/xml_document.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "core/xml/xml_attribute.h"
#include "core/xml/xml_test_support.h"
#include "core/xml/xml_text.h"

namespace {

// An empty TStringEx becomes an empty u16string without going through its conversion.
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

class XmlDocumentTest : public XmlFixture {
protected:
    // mkdtemp gives each test a unique folder; if it fails, folder stays empty.
    XmlDocumentTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa-core-xml-XXXXXX").string();
        if (mkdtemp(pattern.data())) folder = pattern;
    }
    // The error_code overload keeps clean-up from throwing in the destructor.
    ~XmlDocumentTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Builds the UTF-16 path the DOM calls take by widening each byte of the narrow path.
    std::u16string Path(const std::string& name) {
        const std::string narrow = (folder / name).string();
        return std::u16string(narrow.begin(), narrow.end());
    }

    std::filesystem::path folder;
};

TEST_F(XmlDocumentTest, ALoadReportsParsingErrorsThenNoError) {
    EXPECT_EQ(Text(document.GetLastError()), u"No error");
    std::ofstream(folder / "broken.xml") << "<Config>\n  <Port>7999</Prt>\n</Config>\n";
    EXPECT_FALSE(document.Load(Path("broken.xml").c_str()));
    const std::u16string report = Text(document.GetLastError());
    // rfind(..., 0) == 0 tests for a prefix: the report's heading followed by the first digits of
    // the error code.
    EXPECT_EQ(report.rfind(u"Parsing Error\n-------------\nError Code    : C00CE", 0), 0u) << report.size();
    EXPECT_NE(report.find(u"\nLine          : 2\n"), std::u16string::npos);
    TXmlParseError error;
    ASSERT_TRUE(document.GetParseError(error));
    EXPECT_EQ(error.GetLine(), 2);
    TStringEx text;
    ASSERT_TRUE(error.GetSrcText(text));
    EXPECT_EQ(Text(text), u"  <Port>7999</Prt>");
    ASSERT_TRUE(error.GetUrl(text));
    // The parse error's URL is the same path that was passed to Load.
    EXPECT_EQ(Text(text), Path("broken.xml"));

    // A DOCTYPE declaring an external entity is refused while parsing, and the report names the
    // DOCTYPE.
    std::ofstream(folder / "entities.xml")
        << "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>";
    EXPECT_FALSE(document.Load(Path("entities.xml").c_str()));
    EXPECT_EQ(Text(document.GetLastError()).rfind(u"Parsing Error", 0), 0u);
    EXPECT_NE(Text(document.GetLastError()).find(u"DOCTYPE"), std::u16string::npos);

    ASSERT_TRUE(document.LoadXml(u"<Config/>"));
    EXPECT_EQ(Text(document.GetLastError()), u"No error");
    // A missing file produces no parse error, so the last error is the system's message for the
    // HRESULT.
    EXPECT_FALSE(document.Load(Path("missing.xml").c_str()));
    EXPECT_NE(Text(document.GetLastError()).find(u"The system cannot find the file specified."),
              std::u16string::npos);
    // A null text is refused before any DOM call.
    EXPECT_FALSE(document.LoadXml(nullptr));
}

TEST_F(XmlDocumentTest, SavedDocumentsLoadBack) {
    Load(u"<Config/>");
    // Markup characters and a non-ASCII letter check that escaping and encoding survive saving and
    // loading again.
    ASSERT_TRUE(root.SetChildText(u"Name", u"Caf\u00e9 <1> & \"2\""));
    ASSERT_TRUE(root.SetChildInt(u"Port", 7999));
    ASSERT_TRUE(document.Save(Path("config.xml").c_str()));
    TXmlDocument other;
    ASSERT_TRUE(other.Create());
    ASSERT_TRUE(other.Load(Path("config.xml").c_str()));
    TXmlElement otherRoot;
    ASSERT_TRUE(other.GetDocumentElement(otherRoot));
    // The two documents are compared by their serialised roots.
    EXPECT_EQ(Xml(otherRoot), Xml(root));
    // Saving into a folder that does not exist fails.
    EXPECT_FALSE(document.Save(Path("no/such/folder.xml").c_str()));

    // Reset discards the loaded content, and the new empty document has no document element.
    ASSERT_TRUE(document.Reset());
    TXmlElement none;
    EXPECT_FALSE(document.GetDocumentElement(none));
    // A fresh document validates on parse, which is reported as -1.
    EXPECT_EQ(document.GetValidateOnParse(), -1);
    document.SetValidateOnParse(false);
    EXPECT_EQ(document.GetValidateOnParse(), 0);
}

TEST_F(XmlDocumentTest, WrappersOfEachKind) {
    // The root's children are a text, an element and a comment, in that order, and each is checked
    // by the kind of wrapper it comes back as.
    Load(u"<Config A='1'>text<Child/><!--note--></Config>");
    std::unique_ptr<TXmlNode> first = root.GetFirstChild();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<TXmlText*>(first.get()), nullptr);
    std::unique_ptr<TXmlNode> second = first->GetNextSibling();
    EXPECT_NE(dynamic_cast<TXmlElement*>(second.get()), nullptr);
    std::unique_ptr<TXmlNode> third = second->GetNextSibling();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetNodeType(), NODE_COMMENT);
    EXPECT_EQ(third->GetNextSibling(), nullptr);
    std::unique_ptr<TXmlNode> parent = second->GetParentNode();
    EXPECT_NE(dynamic_cast<TXmlElement*>(parent.get()), nullptr);
    // The root's parent is the document itself, wrapped as a TXmlDocument.
    EXPECT_NE(dynamic_cast<TXmlDocument*>(parent->GetParentNode().get()), nullptr);

    TXmlNodeList attributes;
    // "@*" selects the attributes, which come back as TXmlAttribute wrappers; an index past the
    // end gives null.
    ASSERT_TRUE(root.SelectNodes(u"@*", attributes));
    ASSERT_EQ(attributes.GetLength(), 1);
    EXPECT_NE(dynamic_cast<TXmlAttribute*>(attributes.GetItem(0).get()), nullptr);
    EXPECT_EQ(attributes.GetItem(1), nullptr);

    TXmlDocument owner;
    // Any node gives its owner document. The whole-document element list holds the root and Child,
    // which makes two.
    ASSERT_TRUE(second->GetOwnerDocument(owner));
    TXmlNodeList all;
    ASSERT_TRUE(owner.GetAllElements(all));
    EXPECT_EQ(all.GetLength(), 2);
    ASSERT_TRUE(owner.GetElementsByTagName(u"Child", all));
    EXPECT_EQ(all.GetLength(), 1);

    TXmlElement element;
    // BindNode refuses a node of another kind and leaves the element unbound.
    EXPECT_FALSE(element.BindNode(first->DetachNode())) << "a text is no element";
    EXPECT_FALSE(element.IsBound());

    // A selection with no match answers false, and the node's error text then shows the generic
    // failure code with an empty source and description.
    EXPECT_FALSE(root.SelectNodes(u"//x", all));
    TStringEx errorText;
    root.GetErrorText(errorText);
    EXPECT_EQ(Text(errorText),
              u"ErrorCode    = 80004005\nCode meaning = Unspecified error\nSource       = \n"
              u"Description  = \n");
}

}  // namespace
