// Saving: the file form, exact round trips, and atomic replacement whatever step fails.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/base/win_error.h"
#include "platform/xml/dom_bounds.h"
#include "platform/xml/dom_test_support.h"
#include "platform/xml/xml_test_seams.h"

namespace {

using namespace dom_test;
using xml::testing::SaveStep;

// Decimal digits are ASCII, so widening each char gives the same digits in UTF-16.
std::u16string Wide(size_t n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

class DomSaveTest : public DomFixture {
protected:
    // Both helpers resolve name inside the scratch folder. Load folds a false success flag into
    // E_FAIL, so a parse failure and a failing HRESULT look the same to the caller.
    HRESULT Save(const std::string& name) {
        Bstr path(folder.Wide(name));
        return document->save(Text(path));
    }
    HRESULT Load(const std::string& name) {
        Bstr path(folder.Wide(name));
        VARIANT_BOOL ok = VARIANT_FALSE;
        const HRESULT hr = document->load(Text(path), &ok);
        return hr == S_OK && ok == VARIANT_TRUE ? S_OK : E_FAIL;
    }

    ScratchFolder folder;
};

// The expected bytes show the file form: a declaration line, two spaces of indentation per level,
// the é as the UTF-8 pair C3 A9, escaped markup, a self-closed empty element and a final newline.
TEST_F(DomSaveTest, TheFileIsIndentedUtf8WithItsDeclaration) {
    ASSERT_EQ(
        LoadXml(
            u"<Config><_6B1E ElementType=\"0\" ValueType=\"3\"><Port ElementType=\"1\" ValueType=\"0\">7999"
            u"</Port><Name ElementType=\"1\" ValueType=\"1\">Caf\u00e9 &amp; &lt;co&gt;</Name>"
            u"<Empty ElementType=\"0\" ValueType=\"1\"/></_6B1E></Config>"),
        S_OK);
    ASSERT_EQ(Save("config.xml"), S_OK);
    EXPECT_EQ(folder.Read("config.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Config>\n"
              "  <_6B1E ElementType=\"0\" ValueType=\"3\">\n"
              "    <Port ElementType=\"1\" ValueType=\"0\">7999</Port>\n"
              "    <Name ElementType=\"1\" ValueType=\"1\">Caf\xC3\xA9 &amp; &lt;co&gt;</Name>\n"
              "    <Empty ElementType=\"0\" ValueType=\"1\"/>\n"
              "  </_6B1E>\n"
              "</Config>\n");
}

// What a save writes loads again: a tree past a bound of load, counted with the indentation the file gets,
// is not written.
TEST_F(DomSaveTest, ATreePastTheBoundsOfALoadIsNotWritten) {
    // This is r with ten a children, eleven elements in all. The first scope's limit admits it
    // compactly, but not once the indentation is counted.
    const std::u16string compact = u"<r><a/><a/><a/><a/><a/><a/><a/><a/><a/><a/></r>";
    {
        // Room for the eleven elements, not for the twelve lines of indentation between them.
        xml::testing::LimitTree limit(100, 100, 3500);
        ASSERT_EQ(LoadXml(compact), S_OK);
        EXPECT_EQ(Save("config.xml"), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
        // No entries at all means the target was never created and no temporary file was left
        // behind either.
        EXPECT_EQ(folder.Entries(), 0u);
    }
    {
        // The tree fits; with the file's bytes, which a load holds twice while it builds the tree, it does
        // not.
        xml::testing::LimitTree limit(100, 100, 4000);
        ASSERT_EQ(LoadXml(u"<r/>"), S_OK);
        Ptr<IXMLDOMElement> root;
        ASSERT_EQ(document->get_documentElement(root.Put()), S_OK);
        Ptr<IXMLDOMNode> text;
        ASSERT_EQ(document->createNode(Int(NODE_TEXT), nullptr, nullptr, text.Put()), S_OK);
        // A 2000-character text child; the file's bytes are then counted twice against the 4000
        // bound, so the save is refused.
        ASSERT_EQ(text->put_nodeValue(Text(Bstr(std::u16string(2000, u'x')))), S_OK);
        ASSERT_EQ(root->appendChild(text.get(), nullptr), S_OK);
        EXPECT_EQ(Save("config.xml"), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
        EXPECT_EQ(folder.Entries(), 0u);
    }
    {
        // With the first bound at 10, r plus nine a children (ten elements) still saves and loads
        // again, while compact, with eleven elements, is refused.
        xml::testing::LimitTree limit(10, 100, 1 << 20);
        ASSERT_EQ(LoadXml(u"<r><a/><a/><a/><a/><a/><a/><a/><a/><a/></r>"), S_OK);
        ASSERT_EQ(Save("config.xml"), S_OK);
        EXPECT_EQ(Load("config.xml"), S_OK);
        EXPECT_NE(LoadXml(compact), S_OK) << "one element too many";
    }
    // Once the limit objects have gone out of scope, the default bounds apply again and the
    // compact tree saves and reloads.
    ASSERT_EQ(LoadXml(compact), S_OK);
    EXPECT_EQ(Save("config.xml"), S_OK);
    EXPECT_EQ(Load("config.xml"), S_OK);
}

// A bound a change through the DOM can pass: namespace declarations in force (an attribute called xmlns is
// written as one).
TEST_F(DomSaveTest, ATreeOfTooManyDeclarationsInForceIsNotWritten) {
    std::u16string declaring, closing;
    // Each of the kMaxNamespacesInScope nested d elements declares a distinct prefix, so the
    // innermost e has exactly the bound of declarations in force.
    for (size_t i = 0; i < xml::kMaxNamespacesInScope; ++i) {
        declaring += u"<d xmlns:p" + Wide(i) + u"='urn:x'>";
        closing += u"</d>";
    }
    struct Case {
        const char* what;
        std::u16string document;
        const char16_t* name;  // a new attribute of the innermost element
    } cases[] = {
        {"one declaration more in force", declaring + u"<e/>" + closing, u"xmlns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(LoadXml(c.document), S_OK);
        ASSERT_EQ(Save("config.xml"), S_OK) << "as many as a load takes";
        Ptr<IXMLDOMNodeList> all;
        ASSERT_EQ(document->getElementsByTagName(Bstr(u"*"), all.Put()), S_OK);
        LONG length = 0;
        ASSERT_EQ(all->get_length(&length), S_OK);
        Ptr<IXMLDOMNode> last;
        // getElementsByTagName returns elements in document order, so the last item is the
        // innermost e.
        ASSERT_EQ(all->get_item(length - 1, last.Put()), S_OK);
        Ptr<IXMLDOMElement> element;
        ASSERT_EQ(Query(last.get(), element), S_OK);
        // An attribute named xmlns is serialised as a default namespace declaration, which puts e
        // one over the bound. The save is then refused, and the earlier file still loads.
        ASSERT_EQ(element->setAttribute(Bstr(c.name), Text(Bstr(u"urn:y"))), S_OK);
        EXPECT_EQ(Save("config.xml"), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
        ASSERT_EQ(Load("config.xml"), S_OK) << "the file written before stays";
    }
}

// Built where a load bounds different names (dom_bounds.h), a save writes no tree of more than it takes:
// counted as the load counts them, with the names of the predefined entities a save writes for characters.
// Where the parser's dictionary is renewed, the tree of one name more is written too.
TEST_F(DomSaveTest, ATreeOfMoreNamesThanALoadTakesIsNotWritten) {
    // Besides r, q and t, and the entities' five, as many as the bound.
    std::u16string names;
    // Counting names: n1 to nK with K = kMaxNames - kPredefinedEntityNames - 3, plus r, q and t,
    // plus the five entity names for the escaped characters, reach the bound exactly.
    for (size_t i = 1; i <= xml::dom::kMaxNames - xml::dom::kPredefinedEntityNames - 3; ++i)
        names += u"<n" + Wide(i) + u"/>";
    ASSERT_EQ(LoadXml(u"<r q='&quot;'>" + names + u"<t>&lt;&gt;&amp;</t></r>"), S_OK);
    ASSERT_EQ(Save("config.xml"), S_OK);
    ASSERT_EQ(Load("config.xml"), S_OK);
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(root.Put()), S_OK);
    // The attribute name m is one new name past the bound.
    ASSERT_EQ(root->setAttribute(Bstr(u"m"), Text(Bstr(u""))), S_OK);
    EXPECT_EQ(Save("config.xml"),
              xml::dom::kRenewsDictionary ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(Load("config.xml"), S_OK);
}

TEST_F(DomSaveTest, EveryTextXmlCanHoldRoundTripsThroughTheFile) {
    // These texts cover the awkward cases: empty and whitespace-only values, the three line-break
    // forms and a tab, markup characters, "]]>", characters outside the BMP, private-use
    // characters, and a long run. Because XML normalises tab, CR and LF in attribute values on
    // load, the attribute comparison passes only if the writer emits them as character references.
    const std::u16string texts[] = {u"",
                                    u" ",
                                    u"  padded  ",
                                    u"line\r\nbreak\rcr\nlf\ttab",
                                    u"<>&\"'",
                                    u"]]>",
                                    u"caf\u00e9 \u4e2d \U0001F600 \ue000\ufffd",
                                    std::u16string(5000, u'x')};
    ASSERT_EQ(LoadXml(u"<r/>"), S_OK);
    {
        Ptr<IXMLDOMElement> root;
        ASSERT_EQ(document->get_documentElement(root.Put()), S_OK);
        for (const std::u16string& text : texts) {
            Ptr<IXMLDOMElement> value;
            ASSERT_EQ(document->createElement(Bstr(u"v"), value.Put()), S_OK);
            ASSERT_EQ(value->setAttribute(Bstr(u"a"), Text(Bstr(text))), S_OK);
            Ptr<IXMLDOMNode> node;
            ASSERT_EQ(document->createNode(Int(NODE_TEXT), nullptr, nullptr, node.Put()), S_OK);
            ASSERT_EQ(node->put_nodeValue(Text(Bstr(text))), S_OK);
            ASSERT_EQ(value->appendChild(node.get(), nullptr), S_OK);
            ASSERT_EQ(root->appendChild(value.get(), nullptr), S_OK);
        }
    }
    ASSERT_EQ(Save("texts.xml"), S_OK);
    // Loading a different document first ensures the checks read what came from the file, not the
    // tree still in memory.
    ASSERT_EQ(LoadXml(u"<other/>"), S_OK);
    ASSERT_EQ(Load("texts.xml"), S_OK);
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(root.Put()), S_OK);
    Ptr<IXMLDOMNodeList> values;
    // The v elements come back in document order, which is the order of texts, so each nextNode
    // lines up with the loop's text.
    ASSERT_EQ(root->selectNodes(Bstr(u"v"), values.Put()), S_OK);
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(text.size());
        Ptr<IXMLDOMNode> node;
        ASSERT_EQ(values->nextNode(node.Put()), S_OK);
        BSTR read = nullptr;
        ASSERT_EQ(node->get_text(&read), S_OK);
        EXPECT_EQ(Take(read), text);
        Ptr<IXMLDOMElement> element;
        ASSERT_EQ(Query(node.get(), element), S_OK);
        VARIANT attribute;
        ASSERT_EQ(element->getAttribute(Bstr(u"a"), &attribute), S_OK);
        EXPECT_EQ(std::u16string(attribute.bstrVal, SysStringLen(attribute.bstrVal)), text);
        VariantClear(&attribute);
    }
}

TEST_F(DomSaveTest, AFailedSaveLeavesThePreviousFileAndNoTemporary) {
    ASSERT_EQ(LoadXml(u"<old/>"), S_OK);
    ASSERT_EQ(Save("config.xml"), S_OK);
    const std::string previous = folder.Read("config.xml");
    // Mode 0640 is set here so that the later successful save can show the replaced file kept it.
    ASSERT_EQ(chmod(folder.File("config.xml").c_str(), 0640), 0);
    ASSERT_EQ(LoadXml(u"<new/>"), S_OK);
    struct Case {
        SaveStep step;
        int error;
        HRESULT hr;
    } cases[] = {
        {SaveStep::kCreateTemporary, EACCES, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {SaveStep::kWrite, ENOSPC, HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {SaveStep::kFlush, EIO, HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)},
        {SaveStep::kRename, EROFS, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
    };
    // Each case injects one errno at one step and expects the HRESULT FromErrno maps it to. The
    // previous content must remain, and config.xml must be the folder's only entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        xml::testing::FailSaves fail(c.step, c.error);
        EXPECT_EQ(Save("config.xml"), c.hr);
        EXPECT_EQ(folder.Read("config.xml"), previous);
        EXPECT_EQ(folder.Entries(), 1u) << "the temporary file is gone";
    }
    ASSERT_EQ(Save("config.xml"), S_OK);
    EXPECT_NE(folder.Read("config.xml"), previous);
    struct stat info = {};
    ASSERT_EQ(stat(folder.File("config.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
    EXPECT_EQ(folder.Entries(), 1u);

    // The missing folder makes creating the temporary fail with ENOENT, which maps to path not
    // found. A non-string argument to save is refused with E_INVALIDARG.
    EXPECT_EQ(Save("missing/config.xml"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(document->save(Int(1)), E_INVALIDARG);
}

TEST_F(DomSaveTest, WhatWouldNotLoadAgainIsNotWritten) {
    // A fresh document has no element, so the save stops before serialising and no file is
    // created.
    EXPECT_EQ(Save("empty.xml"), E_FAIL) << "no document element";
    ASSERT_EQ(LoadXml(u"<r>" + std::u16string(200, u'x') + u"</r>"), S_OK);
    // A byte limit of 100 is below the roughly 200 x's plus markup, so the serialised size alone
    // refuses the save.
    xml::testing::LimitDocumentBytes limit(100);
    EXPECT_EQ(Save("large.xml"), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(folder.Entries(), 0u);
}

}  // namespace
