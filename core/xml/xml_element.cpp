/*
 * Binds a wrapper to a DOM element and reads and writes its attributes and the text of its child
 * elements; the typed child setters and getters only format or parse text around SetChildText and
 * GetChildText. Find selects the parent's children by the name used as a path and binds to the
 * first element among them, and Create appends a new one. A child's text is written through
 * SetChildText, then SetFirstText, then MakeTextNode, and each step fills a node before it joins
 * the tree, so a refused text changes nothing. The public methods that act on this element check
 * own first and fail or do nothing while the wrapper is unbound.
 */
#include "core/xml/xml_element.h"

#include <vector>

#include "core/xml/xml_arguments.h"
#include "core/xml/xml_node_list.h"
#include "core/xml/xml_value_text.h"
#include "platform/xml/xml_chars.h"

namespace {

// Null, or anything that is not an NCName, is refused, so a name holding ':', '/', '*', '[' or '@'
// never reaches SelectNodes as an expression.
bool IsElementName(const WCHAR* name) {
    return name && xml::IsNCName(name);
}

}  // namespace

bool TXmlElement::Create(const WCHAR* name, TXmlNode& parent) {
    // The name is checked before CreateChild, so "*" or "a b" fails without touching parent.
    if (!IsElementName(name)) return false;
    return CreateChild(NODE_ELEMENT, name, parent);
}

bool TXmlElement::Find(const WCHAR* name, TXmlNode& parent) {
    return Find(name, parent, nullptr, nullptr);
}

bool TXmlElement::Find(const WCHAR* name, TXmlNode& parent, const WCHAR* attribute, const WCHAR* value) {
    // A name that is no XML name could only become an expression ("*" selects every child): it finds nothing.
    if (!IsElementName(name)) return false;
    TXmlNodeList children;
    // The name is already an NCName here, so as a path it selects only parent's children of
    // exactly that name, in document order.
    if (!parent.SelectNodes(name, children)) return false;
    for (std::unique_ptr<TXmlNode> child; (child = children.NextNode());) {
        auto* candidate = dynamic_cast<TXmlElement*>(child.get());
        if (!candidate) continue;
        TStringEx text;
        // With an attribute given, a candidate must carry it with text equal to value, and a null
        // value stands for the empty text; a missing attribute never matches.
        if (attribute && (!candidate->GetAttribute(attribute, text) || !text.Equals(value ? value : u"")))
            continue;
        // Only a match rebinds this wrapper, so on no match it stays bound as before.
        Assign(*candidate);
        return true;
    }
    return false;
}

void TXmlElement::Assign(const TXmlElement& other) {
    // Self-assignment returns early, so this wrapper's binding is not released before it is taken
    // again.
    if (&other == this) return;
    Release();
    // An unbound other leaves this wrapper unbound after Release.
    if (!other.own) return;
    // own and node are now shared, so each gets its own AddRef for this wrapper.
    other.own->AddRef();
    other.node->AddRef();
    own = other.own;
    node = other.node;
}

bool TXmlElement::GetTagName(TStringEx& out) {
    BSTR text = nullptr;
    // False both for an unbound wrapper and for a failed DOM call, and out is untouched then.
    if (!own || !Call(own->get_tagName(&text))) return false;
    TakeXmlText(text, out);
    return true;
}

bool TXmlElement::SetAttribute(const WCHAR* name, const WCHAR* text) {
    // A text the DOM refuses makes Call false, and the attribute is not added, as the failed-write
    // test checks.
    return own && name && Call(own->setAttribute(TXmlBstr(name), TXmlTextVariant(text).Get()));
}

bool TXmlElement::RemoveAttribute(const WCHAR* name) {
    return own && name && Call(own->removeAttribute(TXmlBstr(name)));
}

bool TXmlElement::SetAttributeInt(const WCHAR* name, int value) {
    TStringEx text;
    // FormatXmlInt gives the decimal text that GetAttributeInt parses back: writing 1 dumps as
    // ValueType = "1".
    FormatXmlInt(value, text);
    return SetAttribute(name, text);
}

bool TXmlElement::GetAttribute(const WCHAR* name, TStringEx& out) {
    if (!own || !name) return false;
    VARIANT value;
    VariantInit(&value);
    // Only a BSTR result counts as found, because a missing attribute yields a non-BSTR variant;
    // out then keeps its value.
    const bool found = Call(own->getAttribute(TXmlBstr(name), &value)) && value.vt == VT_BSTR;
    // Copied with SysStringLen's length rather than up to the first null character.
    if (found) out = TStringEx(value.bstrVal, SysStringLen(value.bstrVal));
    // Frees the variant's contents whether or not the attribute was found.
    VariantClear(&value);
    return found;
}

bool TXmlElement::GetAttributeInt(const WCHAR* name, int& out) {
    TStringEx text;
    // ParseXmlInt is strict, so text such as "12abc" fails instead of reading 12.
    return GetAttribute(name, text) && ParseXmlInt(text, out);
}

bool TXmlElement::SetContentText(const WCHAR* text) {
    if (!own) return false;
    TXmlNode made;
    // Null and empty text both mean: remove the text nodes and add none.
    const bool hasText = text && *text;
    if (hasText) {
        // Made and filled apart first: a text XML cannot hold leaves the element as it was.
        if (!MakeTextNode(text, made)) return false;
    }
    // Text children are collected first and removed afterwards, so no removal cuts the sibling
    // chain the loop is walking.
    std::vector<std::unique_ptr<TXmlNode>> oldTexts;
    for (std::unique_ptr<TXmlNode> child = GetFirstChild(); child;) {
        // The next sibling is fetched before the current child may be moved into oldTexts.
        std::unique_ptr<TXmlNode> next = child->GetNextSibling();
        if (child->GetNodeType() == NODE_TEXT) oldTexts.push_back(std::move(child));
        child = std::move(next);
    }
    // Only text nodes go; comments, elements and other children stay where they are.
    for (auto& old : oldTexts) RemoveChild(*old);
    // The new text node joins at the end, after any children that remain.
    return !hasText || AppendChild(made);
}

bool TXmlElement::MakeTextNode(const WCHAR* text, TXmlNode& made) {
    IXMLDOMDocument* document = nullptr;
    // The node is made by the element's owner document so that it can be appended to this element.
    if (!Call(node->get_ownerDocument(&document))) return false;
    VARIANT kind;
    VariantInit(&kind);
    // createNode takes the node type as a VT_I4 variant; a text node needs no name or namespace.
    kind.vt = VT_I4;
    kind.lVal = NODE_TEXT;
    IXMLDOMNode* textNode = nullptr;
    const bool created = Call(document->createNode(kind, nullptr, nullptr, &textNode));
    // The document reference is released whether or not creation succeeded.
    document->Release();
    // The value is set last, while made is still in no tree, so a text XML cannot hold (a control
    // character or a lone surrogate) never reaches the element.
    return created && made.BindNode(textNode) && made.SetNodeValue(text);
}

bool TXmlElement::SetFirstText(const WCHAR* text) {
    if (!own) return false;
    // Only the first text node changes, even after other nodes: <V><b/>c</V> written with x
    // becomes <V><b/>x</V>.
    for (std::unique_ptr<TXmlNode> child = GetFirstChild(); child; child = child->GetNextSibling())
        if (child->GetNodeType() == NODE_TEXT) return child->SetNodeValue(text);  // refused: as it was
    // No text node yet. The empty text reads the same without one.
    if (!text || !*text) return true;
    // Filled before it joins the element, so a text XML cannot hold adds nothing.
    TXmlNode made;
    return MakeTextNode(text, made) && AppendChild(made);
}

bool TXmlElement::SetChildText(const WCHAR* name, const WCHAR* text) {
    if (!own) return false;
    TXmlElement child;
    // An existing child is written in place; a name that is no NCName fails both Find and Create,
    // so "*" writes nothing.
    if (child.Find(name, *this)) return child.SetFirstText(text);
    if (!child.Create(name, *this)) return false;
    if (child.SetFirstText(text)) return true;
    // A child made here for a refused text is taken back, so a failed write leaves no empty
    // element; an existing child is never removed.
    RemoveChild(child);
    return false;
}

bool TXmlElement::SetChildInt(const WCHAR* name, int value) {
    TStringEx text;
    FormatXmlInt(value, text);
    return SetChildText(name, text);
}

bool TXmlElement::SetChildDouble(const WCHAR* name, double value) {
    TStringEx text;
    FormatXmlDouble(value, text);
    return SetChildText(name, text);
}

bool TXmlElement::SetChildBool(const WCHAR* name, bool value) {
    return SetChildText(name, FormatXmlBool(value));
}

bool TXmlElement::SetChildDateTime(const WCHAR* name, const TDateTime& value) {
    TStringEx text;
    // A failed format, such as for a null date-time, returns false before any child is found or
    // made.
    return FormatXmlDateTime(value, TXmlDateForm::DateTime, text) && SetChildText(name, text);
}

bool TXmlElement::SetChildDate(const WCHAR* name, const TDateTime& value) {
    TStringEx text;
    return FormatXmlDateTime(value, TXmlDateForm::Date, text) && SetChildText(name, text);
}

bool TXmlElement::SetChildTime(const WCHAR* name, const TDateTime& value) {
    TStringEx text;
    return FormatXmlDateTime(value, TXmlDateForm::Time, text) && SetChildText(name, text);
}

bool TXmlElement::GetChildText(const WCHAR* name, TStringEx& out) {
    TXmlElement child;
    // own is checked before Find, so an unbound wrapper never searches.
    return own && child.Find(name, *this) && child.GetText(out);
}

bool TXmlElement::GetChildInt(const WCHAR* name, int& out) {
    TStringEx text;
    return GetChildText(name, text) && ParseXmlInt(text, out);
}

bool TXmlElement::GetChildDouble(const WCHAR* name, double& out) {
    TStringEx text;
    return GetChildText(name, text) && ParseXmlDouble(text, out);
}

bool TXmlElement::GetChildBool(const WCHAR* name, bool& out) {
    TStringEx text;
    return GetChildText(name, text) && ParseXmlBool(text, out);
}

bool TXmlElement::GetChildDateTime(const WCHAR* name, TDateTime& out) {
    TStringEx text;
    // Each date getter parses strictly in its own form, so the fixed invalid marker and wrong
    // layouts are not read.
    return GetChildText(name, text) && ParseXmlDateTime(text, TXmlDateForm::DateTime, out);
}

bool TXmlElement::GetChildDate(const WCHAR* name, TDateTime& out) {
    TStringEx text;
    return GetChildText(name, text) && ParseXmlDateTime(text, TXmlDateForm::Date, out);
}

bool TXmlElement::GetChildTime(const WCHAR* name, TDateTime& out) {
    TStringEx text;
    return GetChildText(name, text) && ParseXmlDateTime(text, TXmlDateForm::Time, out);
}

bool TXmlElement::SetChildAttribute(const WCHAR* child, const WCHAR* name, const WCHAR* text) {
    TXmlElement found;
    // Each child-attribute method acts on a local wrapper bound to the first child called child,
    // so this wrapper's binding never changes.
    return own && found.Find(child, *this) && found.SetAttribute(name, text);
}

bool TXmlElement::SetChildAttributeInt(const WCHAR* child, const WCHAR* name, int value) {
    TXmlElement found;
    return own && found.Find(child, *this) && found.SetAttributeInt(name, value);
}

bool TXmlElement::GetChildAttribute(const WCHAR* child, const WCHAR* name, TStringEx& out) {
    TXmlElement found;
    return own && found.Find(child, *this) && found.GetAttribute(name, out);
}

bool TXmlElement::GetChildAttributeInt(const WCHAR* child, const WCHAR* name, int& out) {
    TXmlElement found;
    return own && found.Find(child, *this) && found.GetAttributeInt(name, out);
}

void TXmlElement::DumpText(TStringEx& out, int indent) {
    // out is emptied first, so an unbound wrapper yields empty text rather than the caller's old
    // contents.
    out.Empty();
    if (!own) return;
    // The same separator joins each attribute name to its value and the tag to a leaf's text.
    static constexpr WCHAR kSeparator[] = u" = \"";
    TStringEx tag;
    // If reading the tag fails, tag stays empty and the dump still goes on.
    GetTagName(tag);
    TStringEx text;
    for (int i = 0; i < indent; ++i) text += u" ";
    text += tag;
    TXmlNodeList attributes;
    if (SelectNodes(u"./@*", attributes))
        for (std::unique_ptr<TXmlNode> attribute; (attribute = attributes.NextNode());) {
            TStringEx name, value;
            attribute->GetNodeName(name);
            attribute->GetNodeValue(value);
            text += u" ";
            text += name;
            text += kSeparator;
            text += value;
            text += u"\"";
        }
    TXmlNodeList children;
    // No child element, or a failed select, makes a leaf line whose whole text follows the tag, so
    // <Empty/> gives Empty = "". Text beside child elements is not dumped.
    if (!SelectNodes(u"./*", children) || children.GetLength() == 0) {
        TStringEx content;
        GetText(content);
        text += kSeparator;
        text += content;
        text += u"\"\n";
        out = std::move(text);
        return;
    }
    text += u"\n";
    for (std::unique_ptr<TXmlNode> child; (child = children.NextNode());) {
        TStringEx dump;
        // Each child dumps itself two blanks deeper: at indent 1 Config starts with one blank, its
        // children with three.
        child->DumpText(dump, indent + 2);
        text += dump;
    }
    out = std::move(text);
}
