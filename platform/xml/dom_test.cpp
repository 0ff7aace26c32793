// The DOM subset: building and walking trees, literal child selections, what it refuses, node lifetime.
#include <string>
#include <thread>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/xml/dom_test_support.h"

namespace {

using namespace dom_test;

// These helpers build a tree through the public DOM calls only, so every change passes the same
// checks a client's change would.
class DomTest : public DomFixture {
protected:
    Ptr<IXMLDOMElement> Element(const char16_t* name) {
        Ptr<IXMLDOMElement> element;
        EXPECT_EQ(document->createElement(Bstr(name), element.Put()), S_OK);
        return element;
    }
    // An element appended to parent; its object is handed back.
    Ptr<IXMLDOMElement> Append(IXMLDOMNode* parent, const char16_t* name) {
        Ptr<IXMLDOMElement> element = Element(name);
        EXPECT_EQ(parent->appendChild(element.get(), nullptr), S_OK);
        return element;
    }
    void AppendText(IXMLDOMNode* parent, std::u16string_view text) {
        Ptr<IXMLDOMNode> node;
        ASSERT_EQ(document->createNode(Int(NODE_TEXT), nullptr, nullptr, node.Put()), S_OK);
        Bstr value(text);
        ASSERT_EQ(node->put_nodeValue(Text(value)), S_OK);
        ASSERT_EQ(parent->appendChild(node.get(), nullptr), S_OK);
    }
    // -1 marks a query that selectNodes refused, which the selection table uses to tell a refusal
    // from zero matches.
    LONG Count(IXMLDOMNode* node, const char16_t* query) {
        Ptr<IXMLDOMNodeList> list;
        const HRESULT hr = node->selectNodes(Bstr(query), list.Put());
        if (hr != S_OK) return -1;
        LONG length = -1;
        EXPECT_EQ(list->get_length(&length), S_OK);
        return length;
    }
    std::u16string TextOf(IXMLDOMNode* node) {
        BSTR text = nullptr;
        EXPECT_EQ(node->get_text(&text), S_OK);
        return Take(text);
    }
};

TEST_F(DomTest, BuildsWalksAndSerialisesATree) {
    Ptr<IXMLDOMElement> root = Append(document.get(), u"Config");
    Ptr<IXMLDOMElement> port = Append(root.get(), u"Port");
    ASSERT_EQ(port->setAttribute(Bstr(u"ElementType"), Int(1)), S_OK);
    ASSERT_EQ(port->setAttribute(Bstr(u"Note"), Text(Bstr(u"a<b & \"c\""))), S_OK);
    AppendText(port.get(), u"7999");
    Append(root.get(), u"Empty");

    // The serialised form escapes <, & and " inside the attribute value, and an element without
    // children is self-closed.
    EXPECT_EQ(
        Xml(root.get()),
        u"<Config><Port ElementType=\"1\" Note=\"a&lt;b &amp; &quot;c&quot;\">7999</Port><Empty/></Config>");
    // An element's text joins the text of its descendants. Only Port holds text here, so the
    // root's text is "7999".
    EXPECT_EQ(TextOf(root.get()), u"7999");

    VARIANT value;
    ASSERT_EQ(port->getAttribute(Bstr(u"ElementType"), &value), S_OK);
    // The value was set with an integer variant but is stored and returned as the string "1".
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(value.bstrVal), u"1");
    VariantClear(&value);
    // A missing attribute gives S_FALSE with a VT_NULL variant, not an error.
    EXPECT_EQ(port->getAttribute(Bstr(u"Missing"), &value), S_FALSE);
    EXPECT_EQ(value.vt, VT_NULL);

    Ptr<IXMLDOMElement> element;
    ASSERT_EQ(document->get_documentElement(element.Put()), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(element->get_tagName(&name), S_OK);
    EXPECT_EQ(Take(name), u"Config");

    Ptr<IXMLDOMNode> first, second, none, parent;
    ASSERT_EQ(root->get_firstChild(first.Put()), S_OK);
    ASSERT_EQ(first->get_nextSibling(second.Put()), S_OK);
    // Past the last sibling the call returns S_FALSE and leaves the pointer null.
    EXPECT_EQ(second->get_nextSibling(none.Put()), S_FALSE);
    EXPECT_FALSE(none);
    ASSERT_EQ(second->get_parentNode(parent.Put()), S_OK);
    EXPECT_EQ(Xml(parent.get()), Xml(root.get()));
    DOMNodeType type = NODE_INVALID;
    ASSERT_EQ(first->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_ELEMENT);
    // The parent of the document element is the document node itself.
    ASSERT_EQ(parent->get_parentNode(none.Put()), S_OK);
    ASSERT_EQ(none->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_DOCUMENT);

    Ptr<IXMLDOMDocument> owner;
    ASSERT_EQ(port->get_ownerDocument(owner.Put()), S_OK);
    EXPECT_EQ(RootXml(), Xml(owner.get()));

    Ptr<IXMLDOMNodeList> all;
    // "*" matches all three elements, and nextNode visits them in document order.
    ASSERT_EQ(document->getElementsByTagName(Bstr(u"*"), all.Put()), S_OK);
    LONG length = 0;
    ASSERT_EQ(all->get_length(&length), S_OK);
    EXPECT_EQ(length, 3);
    std::vector<std::u16string> order;
    for (Ptr<IXMLDOMNode> n; all->nextNode(n.Put()) == S_OK;) {
        ASSERT_EQ(n->get_nodeName(&name), S_OK);
        order.push_back(Take(name));
    }
    EXPECT_EQ(order, (std::vector<std::u16string>{u"Config", u"Port", u"Empty"}));
}

TEST_F(DomTest, ChildSelectionsAreLiteralNamesNotExpressions) {
    // r holds two Port children, an x and a Port.x, plus attributes a and b. The four children and
    // two attributes give the counts in the table.
    ASSERT_EQ(LoadXml(u"<r a='1' b='2'><Port/><x/><Port/><Port.x/></r>"), S_OK);
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(root.Put()), S_OK);
    struct Case {
        const char16_t* query;
        LONG count;  // -1: refused
    } cases[] = {
        {u"Port", 2},
        {u"./Port", 2},
        {u"*", 4},
        {u"./*", 4},
        {u"@*", 2},
        {u"./@a", 1},
        {u"@c", 0},
        {u"Port.x", 1},
        {u"Missing", 0},
        // Expressions a pasted name could form select nothing else.
        {u"Port[1]", -1},
        {u"//Port", -1},
        {u"../r", -1},
        {u"Port|x", -1},
        {u"", -1},
        {u"a b", -1},
        {u"p:x", -1},
        {u"./", -1},
        {u"* ", -1},
        {u"text()", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query)));
        EXPECT_EQ(Count(root.get(), c.query), c.count);
    }
    Ptr<IXMLDOMNode> single;
    // selectSingleNode returns S_OK when it finds a node, S_FALSE with a null pointer when it
    // finds none, and E_FAIL for a query that is not a selection.
    EXPECT_EQ(root->selectSingleNode(Bstr(u"x"), single.Put()), S_OK);
    EXPECT_EQ(root->selectSingleNode(Bstr(u"y"), single.Put()), S_FALSE);
    EXPECT_FALSE(single);
    EXPECT_EQ(root->selectSingleNode(Bstr(u"x/y"), single.Put()), E_FAIL);
}

TEST_F(DomTest, RefusesWhatItsFileCouldNotHold) {
    Ptr<IXMLDOMElement> root = Append(document.get(), u"r");
    // Refused names: empty, a leading digit, a space, a colon, a leading hyphen, and the
    // multiplication sign, which is not a name character. Each is refused both as an element name
    // and as an attribute name.
    for (const char16_t* bad : {u"", u"1st", u"a b", u"a:b", u"-x", u"\u00d7"}) {
        Ptr<IXMLDOMElement> element;
        EXPECT_EQ(document->createElement(Bstr(bad), element.Put()), E_INVALIDARG);
        EXPECT_EQ(root->setAttribute(Bstr(bad), Text(Bstr(u"v"))), E_INVALIDARG);
    }
    // Accepted names: a leading underscore, a CJK character, dot and hyphen after the first
    // character, and À.
    for (const char16_t* good : {u"_x", u"\u4e2d", u"a.b-c", u"\u00c0"}) EXPECT_TRUE(Element(good));

    Ptr<IXMLDOMNode> text;
    ASSERT_EQ(document->createNode(Int(NODE_TEXT), nullptr, nullptr, text.Put()), S_OK);
    ASSERT_EQ(root->appendChild(text.get(), nullptr), S_OK);
    ASSERT_EQ(text->put_nodeValue(Text(Bstr(u"kept"))), S_OK);
    // These values contain C0 controls, lone surrogates, or U+FFFE and U+FFFF, none of which are
    // XML characters. A refused value leaves the old text "kept" in place.
    const std::u16string refused[] = {u"\x01",    u"a\x1f",  std::u16string(1, u'\xd800'),
                                      u"\xdc00z", u"\xfffe", u"\xffff"};
    for (const std::u16string& value : refused) {
        EXPECT_EQ(text->put_nodeValue(Text(Bstr(value))), E_INVALIDARG);
        EXPECT_EQ(root->setAttribute(Bstr(u"a"), Text(Bstr(value))), E_INVALIDARG);
    }
    EXPECT_EQ(TextOf(root.get()), u"kept");
    // Tab, CR and LF are accepted, and so is a correctly paired surrogate for the emoji.
    const std::u16string accepted = u"\t\r\n \U0001F600\ue000\ufffd";
    ASSERT_EQ(text->put_nodeValue(Text(Bstr(accepted))), S_OK);
    EXPECT_EQ(TextOf(root.get()), accepted);

    // Every a is one UTF-8 byte, so this text is exactly one byte over the bound.
    const std::u16string tooLong(xml::kMaxTextBytes + 1, u'a');
    EXPECT_EQ(text->put_nodeValue(Text(Bstr(tooLong))), E_INVALIDARG);
    EXPECT_EQ(root->setAttribute(Bstr(u"a"), Text(Bstr(tooLong))), E_INVALIDARG);
    const std::u16string longName(xml::kMaxNameBytes + 1, u'n');
    Ptr<IXMLDOMElement> element;
    EXPECT_EQ(document->createElement(Bstr(longName), element.Put()), E_INVALIDARG);

    // Attributes: as many as an element may hold; a value can still change, one attribute more is refused.
    Ptr<IXMLDOMElement> crowded = Append(root.get(), u"c");
    for (size_t i = 0; i < xml::kMaxElementAttributes; ++i) {
        const std::string name = "a" + std::to_string(i);
        ASSERT_EQ(crowded->setAttribute(Bstr(std::u16string(name.begin(), name.end())), Int(1)), S_OK);
    }
    // Changing the value of an existing attribute adds no new attribute, so it succeeds even at
    // the bound.
    EXPECT_EQ(crowded->setAttribute(Bstr(u"a0"), Int(2)), S_OK);
    EXPECT_EQ(crowded->setAttribute(Bstr(u"more"), Int(1)), E_INVALIDARG);
    EXPECT_EQ(Count(crowded.get(), u"@*"), static_cast<LONG>(xml::kMaxElementAttributes));

    // Nesting: exactly kMaxDepth elements load again, one more is refused.
    Ptr<IXMLDOMElement> deepest = Append(root.get(), u"d");
    // r is depth 1 and the first d is depth 2, and each pass adds one level. For example, with
    // kMaxDepth = 4, passes 2 and 3 leave deepest at depth 4, and the next append is refused.
    for (size_t depth = 2; depth < xml::kMaxDepth; ++depth) {
        Ptr<IXMLDOMElement> next = Append(deepest.get(), u"d");
        deepest.Reset();
        ASSERT_EQ(Query(next.get(), deepest), S_OK);
    }
    Ptr<IXMLDOMElement> tooDeep = Element(u"d");
    EXPECT_EQ(deepest->appendChild(tooDeep.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(Count(deepest.get(), u"*"), 0);
}

TEST_F(DomTest, InsertKeepsADocumentWellFormed) {
    Ptr<IXMLDOMElement> root = Append(document.get(), u"r");
    Ptr<IXMLDOMElement> a = Append(root.get(), u"a");
    Ptr<IXMLDOMElement> b = Append(root.get(), u"b");
    Ptr<IXMLDOMElement> inner = Append(a.get(), u"inner");

    // A document may hold only one element, and no text node beside it.
    EXPECT_EQ(document->appendChild(Element(u"second").get(), nullptr), E_INVALIDARG)
        << "one document element";
    Ptr<IXMLDOMNode> text;
    ASSERT_EQ(document->createNode(Int(NODE_TEXT), nullptr, nullptr, text.Put()), S_OK);
    EXPECT_EQ(document->appendChild(text.get(), nullptr), E_INVALIDARG)
        << "no text beside the document element";
    // Placing a node under its own descendant, or under itself, would form a cycle, so both are
    // refused.
    EXPECT_EQ(inner->appendChild(a.get(), nullptr), E_INVALIDARG) << "an ancestor under its descendant";
    EXPECT_EQ(a->appendChild(a.get(), nullptr), E_INVALIDARG);
    Ptr<IXMLDOMDocument> other;
    ASSERT_EQ(NewDocument(other), S_OK);
    Ptr<IXMLDOMElement> foreign;
    ASSERT_EQ(other->createElement(Bstr(u"f"), foreign.Put()), S_OK);
    EXPECT_EQ(root->appendChild(foreign.get(), nullptr), E_INVALIDARG) << "a node of another document";
    Ptr<IXMLDOMNode> invalid;
    // createNode refuses attribute nodes and namespaced elements.
    EXPECT_EQ(document->createNode(Int(NODE_ATTRIBUTE), Bstr(u"x"), nullptr, invalid.Put()), E_INVALIDARG);
    EXPECT_EQ(document->createNode(Int(NODE_ELEMENT), Bstr(u"x"), Bstr(u"urn:x"), invalid.Put()),
              E_INVALIDARG);
    // None of the refused calls above changed the tree.
    EXPECT_EQ(Xml(root.get()), u"<r><a><inner/></a><b/></r>");

    // Moves: a node that has a parent leaves it; insertBefore places it before the reference.
    VARIANT before;
    VariantInit(&before);
    before.vt = VT_UNKNOWN;
    before.punkVal = a.get();
    Ptr<IXMLDOMNode> placed;
    // inner leaves a and lands before it, so a is left empty and serialises as <a/>.
    ASSERT_EQ(root->insertBefore(inner.get(), before, placed.Put()), S_OK);
    EXPECT_EQ(Xml(root.get()), u"<r><inner/><a/><b/></r>");
    ASSERT_EQ(root->insertBefore(b.get(), before, nullptr), S_OK);
    EXPECT_EQ(Xml(root.get()), u"<r><inner/><b/><a/></r>");
    before.punkVal = inner.get();
    EXPECT_EQ(a->insertBefore(b.get(), before, nullptr), E_INVALIDARG) << "the reference is not a's child";
    // Text nodes side by side stay two nodes.
    AppendText(a.get(), u"x");
    AppendText(a.get(), u"y");
    EXPECT_EQ(Count(a.get(), u"*"), 0);
    Ptr<IXMLDOMNode> firstText, secondText;
    ASSERT_EQ(a->get_firstChild(firstText.Put()), S_OK);
    ASSERT_EQ(firstText->get_nextSibling(secondText.Put()), S_OK);
    EXPECT_EQ(TextOf(secondText.get()), u"y");
}

TEST_F(DomTest, RemovedNodesLiveWhileHeldAndCanReturn) {
    ASSERT_EQ(LoadXml(u"<r><a k='v'><b>text</b></a><c/></r>"), S_OK);
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(root.Put()), S_OK);
    Ptr<IXMLDOMNode> a, b, removed;
    ASSERT_EQ(root->selectSingleNode(Bstr(u"a"), a.Put()), S_OK);
    ASSERT_EQ(a->selectSingleNode(Bstr(u"b"), b.Put()), S_OK);
    Ptr<IXMLDOMNodeList> attributes;
    ASSERT_EQ(a->selectNodes(Bstr(u"@*"), attributes.Put()), S_OK);
    // The removed subtree is detached from the document but not destroyed.
    ASSERT_EQ(root->removeChild(a.get(), removed.Put()), S_OK);
    EXPECT_EQ(root->removeChild(a.get(), nullptr), E_INVALIDARG) << "no longer a child";
    a.Reset();
    removed.Reset();
    // b and the attribute list still hold parts of the removed subtree.
    EXPECT_EQ(TextOf(b.get()), u"text");
    Ptr<IXMLDOMNode> attribute;
    ASSERT_EQ(attributes->get_item(0, attribute.Put()), S_OK);
    VARIANT value;
    ASSERT_EQ(attribute->get_nodeValue(&value), S_OK);
    EXPECT_EQ(std::u16string(value.bstrVal), u"v");
    VariantClear(&value);
    ASSERT_EQ(root->appendChild(b.get(), nullptr), S_OK);
    EXPECT_EQ(Xml(root.get()), u"<r><c/><b>text</b></r>");

    // A load replaces the content; objects of the old content stay usable.
    Ptr<IXMLDOMNode> c;
    ASSERT_EQ(root->selectSingleNode(Bstr(u"c"), c.Put()), S_OK);
    // The load replaces the document's content. Objects from the old tree keep their own content,
    // and RootXml now shows only the new element followed by a newline.
    ASSERT_EQ(LoadXml(u"<new/>"), S_OK);
    EXPECT_EQ(Xml(c.get()), u"<c/>");
    EXPECT_EQ(Xml(root.get()), u"<r><c/><b>text</b></r>");
    EXPECT_EQ(RootXml(), u"<new/>\n");
}

TEST_F(DomTest, CloneCopiesDeepOrWithAttributesOnly) {
    ASSERT_EQ(LoadXml(u"<r><a k='v'><b>text</b></a></r>"), S_OK);
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(root.Put()), S_OK);
    Ptr<IXMLDOMNode> a, deep, shallow;
    ASSERT_EQ(root->selectSingleNode(Bstr(u"a"), a.Put()), S_OK);
    // A deep clone copies the whole subtree. A shallow clone keeps the attributes but no children,
    // has no parent, and can be appended like any other node.
    ASSERT_EQ(a->cloneNode(VARIANT_TRUE, deep.Put()), S_OK);
    ASSERT_EQ(a->cloneNode(VARIANT_FALSE, shallow.Put()), S_OK);
    EXPECT_EQ(Xml(deep.get()), u"<a k=\"v\"><b>text</b></a>");
    EXPECT_EQ(Xml(shallow.get()), u"<a k=\"v\"/>");
    Ptr<IXMLDOMNode> parent;
    EXPECT_EQ(deep->get_parentNode(parent.Put()), S_FALSE);
    ASSERT_EQ(root->appendChild(shallow.get(), nullptr), S_OK);
    EXPECT_EQ(Xml(root.get()), u"<r><a k=\"v\"><b>text</b></a><a k=\"v\"/></r>");
}

// Four threads each append 200 elements, with even and odd threads alternating names, while
// removing some even elements. Odd elements are never removed, so at least one must remain.
TEST_F(DomTest, ADocumentServesSeveralThreads) {
    Ptr<IXMLDOMElement> root = Append(document.get(), u"r");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread enters the multithreaded COM apartment before making any calls on the
            // shared document.
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int i = 0; i < 200; ++i) {
                Ptr<IXMLDOMElement> element;
                ASSERT_EQ(document->createElement(Bstr(t % 2 ? u"odd" : u"even"), element.Put()), S_OK);
                ASSERT_EQ(root->appendChild(element.get(), nullptr), S_OK);
                Ptr<IXMLDOMNode> first;
                if (root->selectSingleNode(Bstr(u"even"), first.Put()) == S_OK && i % 3 == 0)
                    root->removeChild(first.get(), nullptr);
            }
            CoUninitialize();
        });
    for (auto& thread : threads) thread.join();
    EXPECT_GT(Count(root.get(), u"odd"), 0);
}

}  // namespace

// Names in the XML namespace point at the record of it the document keeps: it must outlive the load's own
// document, through a second load too.
TEST_F(DomTest, NamesInTheXmlNamespaceOutliveTheLoad) {
    // One document uses xml: attributes together with a prefix, the other without. Each is loaded
    // in turn, and the xml:lang attribute must still serialise from the loaded tree.
    for (const char16_t* xmlText : {u"<p:u xmlns:p='urn:x' xml:lang='fr'><p:v xml:space='preserve'/></p:u>",
                                    u"<u xml:lang='de'><v xml:lang='en'/></u>"}) {
        SCOPED_TRACE(text::Utf16ToUtf8(xmlText));
        ASSERT_EQ(LoadXml(xmlText), S_OK);
        Ptr<IXMLDOMElement> root;
        ASSERT_EQ(document->get_documentElement(root.Put()), S_OK);
        EXPECT_EQ(Xml(root.get()) + u"\n", RootXml());
        EXPECT_NE(Xml(root.get()).find(u"xml:lang="), std::u16string::npos);
    }
}
