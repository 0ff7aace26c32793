/*
 * Implements the COM node objects of the DOM on top of libxml2 nodes. Every object pairs a shared
 * Tree with one xmlNode, which it registers with the tree on construction and releases on
 * destruction. All other node state is read straight from libxml2. Each Do* operation checks its
 * arguments, takes the tree's recursive lock, and then reads or edits the libxml2 tree. Nodes
 * detached by a removal, or made by a clone, are handed to the tree as orphans rather than freed,
 * because live objects may still point at them. NewNodeObject is the single factory that picks the
 * class for a node type. CoreOf goes the other way, from a caller's interface back to the object.
 * The functions at the end convert text between BSTR or VARIANT and the tree's UTF-8, enforcing
 * the size and name limits.
 */
#include "platform/xml/dom_node.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/xml/dom_document.h"
#include "platform/xml/dom_node_list.h"
#include "platform/xml/dom_select.h"
#include "platform/xml/msxml.h"
#include "platform/xml/xml_chars.h"

namespace xml::dom {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// These casts only reinterpret the pointer; no text is converted. The pointer Xml returns lives
// only as long as the string it came from.
const char* Utf8(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}
const xmlChar* Xml(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

// The node kinds whose nodeValue is their text content. For every other kind, DoNodeValue gives
// VT_NULL and DoPutNodeValue fails.
bool HasTextValue(xmlElementType type) {
    return type == XML_TEXT_NODE || type == XML_CDATA_SECTION_NODE || type == XML_COMMENT_NODE ||
           type == XML_PI_NODE || type == XML_ATTRIBUTE_NODE;
}

// Only these kinds expose children through DoFirstChild, and only these may hold comments and
// processing instructions.
bool IsContainer(xmlElementType type) {
    return type == XML_ELEMENT_NODE || type == XML_DOCUMENT_NODE;
}

// The text of node and all its descendants, handed out.
HRESULT OutContent(xmlNodePtr node, BSTR* out) {
    // The string xmlNodeGetContent returns belongs to this function and is freed whether or not
    // the conversion succeeded.
    xmlChar* text = xmlNodeGetContent(node);
    const HRESULT hr = OutUtf8(text, out);
    xmlFree(text);
    return hr;
}

// The same as a VT_BSTR value.
HRESULT OutContent(xmlNodePtr node, VARIANT* value) {
    // value is written only on success. On failure it keeps whatever the caller set before the
    // call.
    BSTR out = nullptr;
    const HRESULT hr = OutContent(node, &out);
    if (FAILED(hr)) return hr;
    value->vt = VT_BSTR;
    value->bstrVal = out;
    return S_OK;
}

// Whether child may be placed under parent (the tree stays a well-formed document).
bool MayHoldChild(xmlNodePtr parent, xmlNodePtr child) {
    // An element may go under the document only while the document has no root element, which
    // keeps the document to a single root. Attributes, documents and any kind not listed are never
    // accepted as children.
    switch (child->type) {
        case XML_ELEMENT_NODE:
            return parent->type == XML_ELEMENT_NODE ||
                   (parent->type == XML_DOCUMENT_NODE &&
                    !xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent)));
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
            return parent->type == XML_ELEMENT_NODE;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return IsContainer(parent->type);
        default:
            return false;
    }
}

// Namespace declarations are written as attributes, and load as them.
size_t AttributeCount(xmlNodePtr element) {
    // For example, <r xmlns='u' xmlns:p='v' a='1'/> counts 3. This matches how the markup scan
    // counts such a tag by its "=" signs.
    size_t count = 0;
    for (xmlAttrPtr a = element->properties; a; a = a->next) ++count;
    for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) ++count;
    return count;
}

// Walks up from node. Inserting candidate under node is refused when this returns true, since that
// would make a node its own ancestor.
bool IsAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
    for (; node; node = node->parent)
        if (node == candidate) return true;
    return false;
}

class DomElement final : public NodeObject<IXMLDOMElement> {
public:
    using NodeObject::NodeObject;

    HRESULT STDMETHODCALLTYPE get_tagName(BSTR* name) override { return DoNodeName(name); }
    // A name that is not a valid NCName and a missing attribute both give S_FALSE with VT_NULL,
    // never an error.
    HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);
        value->vt = VT_NULL;
        std::string utf8;
        if (!TreeName(name, utf8)) return S_FALSE;
        Lock hold(tree->lock);
        xmlAttrPtr attribute = xmlHasProp(node, Xml(utf8));
        if (!attribute) return S_FALSE;
        return OutContent(reinterpret_cast<xmlNodePtr>(attribute), value);
    }
    HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) override {
        std::string utf8Name, utf8Value;
        if (!TreeName(name, utf8Name) || !TreeValue(value, utf8Value)) return E_INVALIDARG;
        Lock hold(tree->lock);
        // Replacing an existing attribute is always allowed. A new name is refused once the count,
        // namespace declarations included, has reached kMaxElementAttributes.
        if (!xmlHasProp(node, Xml(utf8Name)) && AttributeCount(node) >= kMaxElementAttributes)
            return E_INVALIDARG;
        return xmlSetProp(node, Xml(utf8Name), Xml(utf8Value)) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) override {
        std::string utf8;
        if (!TreeName(name, utf8)) return E_INVALIDARG;
        Lock hold(tree->lock);
        xmlAttrPtr attribute = xmlHasProp(node, Xml(utf8));
        if (!attribute) return S_FALSE;
        // An object may hold the attribute: it becomes an orphan instead of being freed under it.
        xmlNodePtr removed = reinterpret_cast<xmlNodePtr>(attribute);
        // The attribute is unlinked first, so the element no longer lists it by the time the tree
        // takes it as an orphan.
        xmlUnlinkNode(removed);
        tree->Orphan(removed);
        return S_OK;
    }
};

class DomAttribute final : public NodeObject<IXMLDOMAttribute> {
public:
    using NodeObject::NodeObject;

    HRESULT STDMETHODCALLTYPE get_name(BSTR* name) override { return DoNodeName(name); }
    HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) override { return DoNodeValue(value); }
    HRESULT STDMETHODCALLTYPE put_value(VARIANT value) override { return DoPutNodeValue(value); }
};

class DomText final : public NodeObject<IXMLDOMText> {
public:
    using NodeObject::NodeObject;
};

// Comments, processing instructions and the other kinds the subset only walks past.
class DomOther final : public NodeObject<IXMLDOMNode> {
public:
    using NodeObject::NodeObject;
};

// New objects start at zero references. The AddRef here gives the caller its one reference. A
// bad_alloc from new is left for NewNodeObject to catch.
template <class T>
IXMLDOMNode* Made(const TreeRef& tree, xmlNodePtr node) {
    T* object = new T(tree, node);
    object->AddRef();
    return object;
}

}  // namespace

// The document node is neither held nor dropped. The destructor applies the same test, so every
// Hold is matched by exactly one Drop.
NodeCore::NodeCore(TreeRef tree, xmlNodePtr node) : tree(std::move(tree)), node(node) {
    if (node != this->tree->DocNode()) this->tree->Hold(node);
}

// The lock is taken here because the last Release can come from any thread. Since the mutex is
// recursive, this also works when the caller already holds it.
NodeCore::~NodeCore() {
    Lock hold(tree->lock);
    if (node != tree->DocNode()) tree->Drop(node);
}

HRESULT NodeCore::DoNodeName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    Lock hold(tree->lock);
    // The kinds without a libxml2 name get the DOM's fixed "#..." names. Kinds not listed fall
    // back to the libxml2 name.
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
        case XML_PI_NODE:
            return OutUtf8(node->name, name);
        case XML_TEXT_NODE:
            return OutText(u"#text", name);
        case XML_CDATA_SECTION_NODE:
            return OutText(u"#cdata-section", name);
        case XML_COMMENT_NODE:
            return OutText(u"#comment", name);
        case XML_DOCUMENT_NODE:
            return OutText(u"#document", name);
        default:
            return OutUtf8(node->name, name);
    }
}

HRESULT NodeCore::DoNodeValue(VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    Lock hold(tree->lock);
    // Elements and the document have no nodeValue, so they report VT_NULL with S_FALSE rather than
    // an error.
    if (!HasTextValue(node->type)) {
        value->vt = VT_NULL;
        return S_FALSE;
    }
    return OutContent(node, value);
}

HRESULT NodeCore::DoPutNodeValue(const VARIANT& value) {
    std::string text;
    if (!TreeValue(value, text)) return E_INVALIDARG;
    Lock hold(tree->lock);
    if (!HasTextValue(node->type)) return E_FAIL;
    if (node->type == XML_ATTRIBUTE_NODE) {
        // Through the owner: the value is taken literally, never as entity references.
        if (!node->parent) return E_FAIL;
        return xmlSetProp(node->parent, node->name, Xml(text)) ? S_OK : E_OUTOFMEMORY;
    }
    // For text, CDATA, comment and processing instruction nodes, the content is replaced as given.
    xmlNodeSetContentLen(node, Xml(text), static_cast<int>(text.size()));
    return S_OK;
}

HRESULT NodeCore::DoNodeType(DOMNodeType* type) {
    if (!type) return E_POINTER;
    Lock hold(tree->lock);
    const int raw = node->type;
    *type = raw >= NODE_ELEMENT && raw <= NODE_NOTATION ? static_cast<DOMNodeType>(raw) : NODE_INVALID;
    return S_OK;
}

HRESULT NodeCore::DoParentNode(IXMLDOMNode** parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    Lock hold(tree->lock);
    // An attribute has no parent in the DOM; its element is its owner.
    if (node->type == XML_ATTRIBUTE_NODE || !node->parent) return S_FALSE;
    *parent = NewNodeObject(tree, node->parent);
    return *parent ? S_OK : E_OUTOFMEMORY;
}

HRESULT NodeCore::DoFirstChild(IXMLDOMNode** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    Lock hold(tree->lock);
    // In libxml2 an attribute's value is stored as child nodes. This test keeps them hidden, so an
    // attribute reports no first child.
    if (!IsContainer(node->type) || !node->children) return S_FALSE;
    *child = NewNodeObject(tree, node->children);
    return *child ? S_OK : E_OUTOFMEMORY;
}

HRESULT NodeCore::DoNextSibling(IXMLDOMNode** sibling) {
    if (!sibling) return E_POINTER;
    *sibling = nullptr;
    Lock hold(tree->lock);
    // Attributes form a list of their own in libxml2, so their next pointers are not exposed as
    // siblings.
    if (node->type == XML_ATTRIBUTE_NODE || !node->next) return S_FALSE;
    *sibling = NewNodeObject(tree, node->next);
    return *sibling ? S_OK : E_OUTOFMEMORY;
}

// The argument checks that touch only COM objects run before the lock is taken; every check that
// reads the tree runs under it. A reference child that is VT_EMPTY, VT_NULL or a null VT_UNKNOWN
// means "append at the end". Any other variant type is E_INVALIDARG.
HRESULT NodeCore::DoInsertBefore(IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** outNewChild) {
    if (outNewChild) *outNewChild = nullptr;
    NodeCore* child = CoreOf(newChild);
    if (!child || child->tree != tree) return E_INVALIDARG;
    NodeCore* ref = nullptr;
    if (refChild.vt == VT_UNKNOWN && refChild.punkVal) {
        ref = CoreOf(refChild.punkVal);
        if (!ref || ref->tree != tree) return E_INVALIDARG;
    } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL && refChild.vt != VT_UNKNOWN) {
        return E_INVALIDARG;
    }
    Lock hold(tree->lock);
    xmlNodePtr moving = child->node;
    xmlNodePtr before = ref ? ref->node : nullptr;
    if (before && (before->parent != node || before->type == XML_ATTRIBUTE_NODE)) return E_INVALIDARG;
    if (before == moving) return E_INVALIDARG;
    if (IsAncestorOrSelf(moving, node)) return E_INVALIDARG;
    // A move within the same parent skips MayHoldChild. Otherwise moving a document's root to
    // another position would be refused, because a root already exists.
    const bool movingWithinParent = moving->parent == node;
    if (!movingWithinParent && !MayHoldChild(node, moving)) return E_INVALIDARG;
    // The depth check counts both where the node lands and how deep its own subtree goes.
    if (ElementDepth(node) + ElementHeight(moving) > kMaxDepth) return E_INVALIDARG;

    // TopOf is taken before the unlink. tree->Adopt runs only when it gave moving itself, meaning
    // moving was a detached top node that is now linked in.
    const xmlNodePtr oldTop = TopOf(moving);
    if (moving->parent) xmlUnlinkNode(moving);
    LinkChild(node, moving, before);
    if (oldTop == moving) tree->Adopt(moving);
    if (outNewChild) {
        newChild->AddRef();
        *outNewChild = newChild;
    }
    return S_OK;
}

HRESULT NodeCore::DoRemoveChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) {
    if (oldChild) *oldChild = nullptr;
    NodeCore* core = CoreOf(child);
    if (!core || core->tree != tree) return E_INVALIDARG;
    Lock hold(tree->lock);
    xmlNodePtr removing = core->node;
    // Only a direct child that is not an attribute can be removed. Attributes go through
    // removeAttribute.
    if (removing->parent != node || removing->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    xmlUnlinkNode(removing);
    // The caller's object holds the node, so it stays until that object (or oldChild) is released.
    tree->Orphan(removing);
    if (oldChild) {
        child->AddRef();
        *oldChild = child;
    }
    return S_OK;
}

HRESULT NodeCore::DoOwnerDocument(IXMLDOMDocument** document) {
    if (!document) return E_POINTER;
    *document = nullptr;
    Lock hold(tree->lock);
    // The document node has no owner document, so it reports S_FALSE with a null result.
    if (node->type == XML_DOCUMENT_NODE) return S_FALSE;
    return HandOut(tree, tree->DocNode(), document);
}

HRESULT NodeCore::DoCloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) {
    if (!clone) return E_POINTER;
    *clone = nullptr;
    Lock hold(tree->lock);
    // Mode 2 copies the node with its attributes but without its children. The copy belongs to the
    // same document, and Orphan keeps it alive until it is linked in or its object is released.
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_ATTRIBUTE_NODE) return E_NOTIMPL;
    // 1: the whole subtree; 2: the node with its attributes.
    xmlNodePtr copy = xmlDocCopyNode(node, tree->Doc(), deep ? 1 : 2);
    if (!copy) return E_OUTOFMEMORY;
    *clone = NewNodeObject(tree, copy);
    tree->Orphan(copy);
    return *clone ? S_OK : E_OUTOFMEMORY;
}

HRESULT NodeCore::DoText(BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    Lock hold(tree->lock);
    return OutContent(node, text);
}

HRESULT NodeCore::DoXml(BSTR* xml) {
    if (!xml) return E_POINTER;
    *xml = nullptr;
    Lock hold(tree->lock);
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return E_OUTOFMEMORY;
    // A document is written as its top-level children, each followed by a newline, not as the
    // document node itself.
    if (node->type == XML_DOCUMENT_NODE) {
        for (xmlNodePtr c = node->children; c; c = c->next) {
            xmlNodeDump(buffer, tree->Doc(), c, 0, 0);
            xmlBufferAdd(buffer, reinterpret_cast<const xmlChar*>("\n"), 1);
        }
    } else {
        xmlNodeDump(buffer, tree->Doc(), node, 0, 0);
    }
    const HRESULT hr = OutUtf8(xmlBufferContent(buffer), xml);
    xmlBufferFree(buffer);
    return hr;
}

HRESULT NodeCore::DoSelectNodes(BSTR query, IXMLDOMNodeList** list) {
    if (!list) return E_POINTER;
    *list = nullptr;
    Selection selection;
    // A null query or one ParseSelection rejects gives E_FAIL before the tree is locked.
    if (!query || !ParseSelection(std::u16string_view(query, SysStringLen(query)), selection)) return E_FAIL;
    Lock hold(tree->lock);
    *list = NewNodeList(tree, Select(node, selection));
    return *list ? S_OK : E_OUTOFMEMORY;
}

HRESULT NodeCore::DoSelectSingleNode(BSTR query, IXMLDOMNode** found) {
    if (!found) return E_POINTER;
    *found = nullptr;
    Selection selection;
    if (!query || !ParseSelection(std::u16string_view(query, SysStringLen(query)), selection)) return E_FAIL;
    Lock hold(tree->lock);
    // The limit of 1 stops Select at the first match. No match gives S_FALSE.
    const std::vector<xmlNodePtr> first = Select(node, selection, 1);
    if (first.empty()) return S_FALSE;
    *found = NewNodeObject(tree, first.front());
    return *found ? S_OK : E_OUTOFMEMORY;
}

// Text and CDATA nodes share DomText. The document gets its own object from NewDocumentObject. Any
// allocation failure is turned into a null return.
IXMLDOMNode* NewNodeObject(const TreeRef& tree, xmlNodePtr node) {
    try {
        switch (node->type) {
            case XML_ELEMENT_NODE:
                return Made<DomElement>(tree, node);
            case XML_ATTRIBUTE_NODE:
                return Made<DomAttribute>(tree, node);
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                return Made<DomText>(tree, node);
            case XML_DOCUMENT_NODE:
                return NewDocumentObject(tree);
            default:
                return Made<DomOther>(tree, node);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

NodeCore* CoreOf(IUnknown* object) {
    if (!object) return nullptr;
    IXMLDOMNode* node = nullptr;
    // This query also rejects objects that are not nodes. A node object from another
    // implementation passes the query but gives null from the dynamic_cast.
    if (FAILED(object->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&node)))) return nullptr;
    NodeCore* core = dynamic_cast<NodeCore*>(node);
    // The caller keeps its own reference for as long as the core is used.
    node->Release();
    return core;
}

HRESULT OutText(const std::u16string& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT OutUtf8(const xmlChar* text, BSTR* out) {
    return OutText(FromUtf8(Utf8(text)), out);
}

bool TreeText(BSTR text, std::string& out, size_t limit) {
    // A null BSTR is treated as empty. limit counts UTF-8 bytes, not characters.
    return ToUtf8(std::u16string_view(text ? text : u"", SysStringLen(text)), out) && out.size() <= limit;
}

bool TreeValue(const VARIANT& value, std::string& out) {
    if (value.vt == VT_I4) {
        // For example, an lVal of -5 becomes "-5". Only VT_I4 and VT_BSTR are accepted.
        out = std::to_string(value.lVal);
        return true;
    }
    return value.vt == VT_BSTR && TreeText(value.bstrVal, out, kMaxTextBytes);
}

bool TreeName(BSTR name, std::string& out) {
    // The NCName check runs on the UTF-16 text before it is converted and its byte length is
    // checked.
    return name && IsNCName(std::u16string_view(name, SysStringLen(name))) &&
           TreeText(name, out, kMaxNameBytes);
}

}  // namespace xml::dom
