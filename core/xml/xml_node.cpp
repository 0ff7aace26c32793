/*
 * Wraps one DOM node pointer and turns its calls into bool or wrapper results. Each DOM call goes
 * through Call, which stores the HRESULT and accepts only S_OK, so S_FALSE answers such as "no
 * child" come back as false or null. Nodes reached by navigation pass through Wrapped and
 * CreateWrapper, which pick the wrapper class from the node type and let the derived BindNode
 * query its own interface. BindNode, DetachNode and Release keep the one owned reference balanced,
 * and the text getters copy each returned BSTR into a TStringEx and then free it.
 */
#include "core/xml/xml_node.h"

#include "core/xml/xml_arguments.h"
#include "core/xml/xml_attribute.h"
#include "core/xml/xml_document.h"
#include "core/xml/xml_element.h"
#include "core/xml/xml_node_list.h"
#include "core/xml/xml_text.h"

// SysStringLen gives the length, so embedded nulls survive the copy; a null BSTR yields an empty
// text and freeing it does nothing.
void TakeXmlText(BSTR text, TStringEx& out) {
    out = TStringEx(text, SysStringLen(text));
    SysFreeString(text);
}

// The qualified call runs this class's Release without virtual dispatch; TXmlNodeOf's destructor
// has already released its own interface.
TXmlNode::~TXmlNode() {
    TXmlNode::Release();
}

void TXmlNode::Release() {
    if (node) node->Release();
    // Clearing the pointer keeps a second Release, or the destructor after a Release, from
    // releasing twice.
    node = nullptr;
}

bool TXmlNode::BindNode(IXMLDOMNode* bound) {
    // The old reference is dropped first; bound is stored without AddRef, so the caller's
    // reference becomes the wrapper's.
    Release();
    node = bound;
    return node != nullptr;
}

IXMLDOMNode* TXmlNode::DetachNode() {
    IXMLDOMNode* detached = node;
    // Nothing is released: the returned reference now belongs to the caller.
    node = nullptr;
    return detached;
}

bool TXmlNode::GetOwnerDocument(TXmlDocument& out) {
    if (!node) return false;
    IXMLDOMDocument* document = nullptr;
    if (!Call(node->get_ownerDocument(&document))) return false;
    // out takes over the document reference; on failure out is left as it was.
    return out.Attach(document);
}

void TXmlNode::DumpText(TStringEx&, int) {}

int TXmlNode::GetNodeType() {
    if (!node) return 0;
    DOMNodeType type = NODE_INVALID;
    return Call(node->get_nodeType(&type)) ? static_cast<int>(type) : 0;
}

// The member pointer lets one body serve the name, text and xml getters; text is freed only after
// a successful call.
bool TXmlNode::Text(HRESULT (STDMETHODCALLTYPE IXMLDOMNode::*get)(BSTR*), TStringEx& out) {
    BSTR text = nullptr;
    if (!node || !Call((node->*get)(&text))) return false;
    TakeXmlText(text, out);
    return true;
}

bool TXmlNode::GetNodeName(TStringEx& out) {
    return Text(&IXMLDOMNode::get_nodeName, out);
}

bool TXmlNode::GetText(TStringEx& out) {
    return Text(&IXMLDOMNode::get_text, out);
}

bool TXmlNode::GetXml(TStringEx& out) {
    return Text(&IXMLDOMNode::get_xml, out);
}

bool TXmlNode::GetNodeValue(TStringEx& out) {
    if (!node) return false;
    VARIANT value;
    VariantInit(&value);
    // Only a string variant is accepted, so a node whose value comes back as another variant type
    // answers false; VariantClear frees the BSTR after the copy.
    if (!Call(node->get_nodeValue(&value)) || value.vt != VT_BSTR) {
        VariantClear(&value);
        return false;
    }
    out = TStringEx(value.bstrVal, SysStringLen(value.bstrVal));
    VariantClear(&value);
    return true;
}

bool TXmlNode::SetNodeValue(const WCHAR* text) {
    // The temporary variant lives until the end of the full expression, so the value from Get
    // stays valid during put_nodeValue.
    return node && Call(node->put_nodeValue(TXmlTextVariant(text).Get()));
}

std::unique_ptr<TXmlNode> TXmlNode::Wrapped(HRESULT result, IXMLDOMNode* found) {
    // A failed or S_FALSE call may still have written a pointer, so it is released here rather
    // than leaked.
    if (!Call(result)) {
        if (found) found->Release();
        return nullptr;
    }
    return CreateWrapper(found);
}

std::unique_ptr<TXmlNode> TXmlNode::GetFirstChild() {
    if (!node) return nullptr;
    IXMLDOMNode* found = nullptr;
    const HRESULT result = node->get_firstChild(&found);
    return Wrapped(result, found);
}

std::unique_ptr<TXmlNode> TXmlNode::GetNextSibling() {
    if (!node) return nullptr;
    IXMLDOMNode* found = nullptr;
    const HRESULT result = node->get_nextSibling(&found);
    return Wrapped(result, found);
}

std::unique_ptr<TXmlNode> TXmlNode::GetParentNode() {
    if (!node) return nullptr;
    IXMLDOMNode* found = nullptr;
    const HRESULT result = node->get_parentNode(&found);
    return Wrapped(result, found);
}

bool TXmlNode::SelectNodes(const WCHAR* path, TXmlNodeList& out) {
    if (!node || !path) return false;
    IXMLDOMNodeList* list = nullptr;
    if (!Call(node->selectNodes(TXmlBstr(path), &list))) return false;
    return out.Attach(list);
}

bool TXmlNode::SelectSingleNode(const WCHAR* path, TXmlNode& out) {
    if (!node || !path) return false;
    IXMLDOMNode* found = nullptr;
    // No match answers S_FALSE, so this returns false and out keeps whatever it was bound to.
    if (!Call(node->selectSingleNode(TXmlBstr(path), &found))) return false;
    return out.BindNode(found);
}

bool TXmlNode::RemoveChild(TXmlNode& child) {
    if (!node || !child.node) return false;
    // The removed node is not requested back; child still holds its reference, so the node
    // survives detached.
    return Call(node->removeChild(child.node, nullptr));
}

bool TXmlNode::AppendChild(TXmlNode& child) {
    if (!node || !child.node) return false;
    return Call(node->appendChild(child.node, nullptr));
}

bool TXmlNode::InsertBefore(TXmlNode& child, const TXmlNode& ref) {
    if (!node || !child.node) return false;
    VARIANT before;
    VariantInit(&before);
    // ref's pointer is borrowed without AddRef and the variant is never cleared, so no reference
    // is taken or released; an empty variant makes insertBefore append.
    if (ref.node) {
        before.vt = VT_UNKNOWN;
        before.punkVal = ref.node;
    }
    return Call(node->insertBefore(child.node, before, nullptr));
}

bool TXmlNode::Clone(bool deep, TXmlNode& out) {
    if (!node) return false;
    IXMLDOMNode* copy = nullptr;
    if (!Call(node->cloneNode(deep ? VARIANT_TRUE : VARIANT_FALSE, &copy))) return false;
    return out.BindNode(copy);
}

bool TXmlNode::CreateChild(int type, const WCHAR* name, TXmlNode& parent) {
    if (!parent.node) return false;
    IXMLDOMDocument* document = nullptr;
    if (!Call(parent.node->get_ownerDocument(&document))) {
        // The parent is the document itself.
        if (!Call(parent.node->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document))))
            return false;
    }
    VARIANT kind;
    VariantInit(&kind);
    kind.vt = VT_I4;
    kind.lVal = type;
    IXMLDOMNode* made = nullptr;
    // The document reference is released whether or not createNode worked; the namespace URI is
    // null.
    const bool created = Call(document->createNode(kind, TXmlBstr(name), nullptr, &made));
    document->Release();
    if (!created) return false;
    VARIANT atEnd;
    VariantInit(&atEnd);
    // An empty variant appends; the new node is released when insertion fails so it does not leak.
    if (!Call(parent.node->insertBefore(made, atEnd, nullptr))) {
        made->Release();
        return false;
    }
    // For example CreateChild(1, u"item", root) appends an item element as root's last child and
    // binds this wrapper to it.
    return BindNode(made);
}

std::unique_ptr<TXmlNode> TXmlNode::CreateWrapper(IXMLDOMNode* found) {
    if (!found) return nullptr;
    DOMNodeType type = NODE_INVALID;
    // The HRESULT is ignored: a failed query leaves NODE_INVALID and yields a plain TXmlNode.
    found->get_nodeType(&type);
    std::unique_ptr<TXmlNode> wrapper;
    switch (type) {
        case NODE_ELEMENT:
            wrapper = std::make_unique<TXmlElement>();
            break;
        case NODE_ATTRIBUTE:
            wrapper = std::make_unique<TXmlAttribute>();
            break;
        case NODE_TEXT:
            wrapper = std::make_unique<TXmlText>();
            break;
        case NODE_DOCUMENT:
            wrapper = std::make_unique<TXmlDocument>();
            break;
        default:
            wrapper = std::make_unique<TXmlNode>();
            break;
    }
    // Virtual, so a derived wrapper's BindNode queries its own interface here.
    wrapper->BindNode(found);
    return wrapper;
}
