// The node objects behind IXMLDOMNode and its kin (msxml.h has the contract): each holds its document's
// Tree and one libxml2 node, which it keeps alive (dom_tree.h).
#pragma once

#include <libxml/tree.h>

#include <atomic>
#include <string>
#include <utility>

#include "platform/xml/dom_tree.h"
#include "platform/xml/msxml.h"

namespace xml::dom {

// What every node object is, whatever interface it answers. The Do* operations take the tree's lock.
class NodeCore {
public:
    // REQUIRES: the tree's lock is held.
    NodeCore(TreeRef tree, xmlNodePtr node);
    virtual ~NodeCore();
    NodeCore(const NodeCore&) = delete;
    NodeCore& operator=(const NodeCore&) = delete;

    const TreeRef& GetTree() const { return tree; }
    xmlNodePtr Node() const { return node; }

protected:
    HRESULT DoNodeName(BSTR* name);
    HRESULT DoNodeValue(VARIANT* value);
    HRESULT DoPutNodeValue(const VARIANT& value);
    HRESULT DoNodeType(DOMNodeType* type);
    HRESULT DoParentNode(IXMLDOMNode** parent);
    HRESULT DoFirstChild(IXMLDOMNode** child);
    HRESULT DoNextSibling(IXMLDOMNode** sibling);
    HRESULT DoInsertBefore(IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** outNewChild);
    HRESULT DoRemoveChild(IXMLDOMNode* child, IXMLDOMNode** oldChild);
    HRESULT DoOwnerDocument(IXMLDOMDocument** document);
    HRESULT DoCloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone);
    HRESULT DoText(BSTR* text);
    HRESULT DoXml(BSTR* xml);
    HRESULT DoSelectNodes(BSTR query, IXMLDOMNodeList** list);
    HRESULT DoSelectSingleNode(BSTR query, IXMLDOMNode** found);

    TreeRef tree;
    xmlNodePtr node;
};

// Reference counting, QueryInterface (IUnknown, IXMLDOMNode and I) and IXMLDOMNode for a node object
// answering I, an interface derived from IXMLDOMNode.
template <class I>
class NodeObject : public I, public NodeCore {
public:
    NodeObject(TreeRef tree, xmlNodePtr node) : NodeCore(std::move(tree), node) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IXMLDOMNode || iid == com::InterfaceId<I>::value) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) override { return DoNodeName(name); }
    HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) override { return DoNodeValue(value); }
    HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT value) override { return DoPutNodeValue(value); }
    HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) override { return DoNodeType(type); }
    HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) override { return DoParentNode(parent); }
    HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) override { return DoFirstChild(child); }
    HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** sibling) override {
        return DoNextSibling(sibling);
    }
    HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* newChild, VARIANT refChild,
                                           IXMLDOMNode** outNewChild) override {
        return DoInsertBefore(newChild, refChild, outNewChild);
    }
    HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) override {
        return DoRemoveChild(child, oldChild);
    }
    HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override {
        VARIANT end;
        VariantInit(&end);
        return DoInsertBefore(newChild, end, outNewChild);
    }
    HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** document) override {
        return DoOwnerDocument(document);
    }
    HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override {
        return DoCloneNode(deep, clone);
    }
    HRESULT STDMETHODCALLTYPE get_text(BSTR* text) override { return DoText(text); }
    HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) override { return DoXml(xml); }
    HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** list) override {
        return DoSelectNodes(query, list);
    }
    HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** found) override {
        return DoSelectSingleNode(query, found);
    }

protected:
    ~NodeObject() override = default;

private:
    std::atomic<ULONG> references{0};
};

// A new object for node, of the kind its type calls for, with one reference; null when memory runs out.
// REQUIRES: the tree's lock is held.
IXMLDOMNode* NewNodeObject(const TreeRef& tree, xmlNodePtr node);
// The same, queried for interface I.
template <class I>
HRESULT HandOut(const TreeRef& tree, xmlNodePtr node, I** out) {
    IXMLDOMNode* object = NewNodeObject(tree, node);
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(com::InterfaceId<I>::value, reinterpret_cast<void**>(out));
    object->Release();
    return hr;
}
// The node object behind an interface a caller passes; null when it is not one of ours.
NodeCore* CoreOf(IUnknown* object);

// Text conversions at the interface: a BSTR out (E_OUTOFMEMORY when it cannot be made), and the tree's
// UTF-8 form of a caller's text (false when XML cannot hold it or it is longer than `limit` bytes).
HRESULT OutText(const std::u16string& text, BSTR* out);
HRESULT OutUtf8(const xmlChar* text, BSTR* out);
bool TreeText(BSTR text, std::string& out, size_t limit);
// A VARIANT's value as tree text: VT_BSTR as it is, VT_I4 in decimal.
bool TreeValue(const VARIANT& value, std::string& out);
// An element or attribute name as the tree holds it: an NCName of at most kMaxNameBytes.
bool TreeName(BSTR name, std::string& out);

}  // namespace xml::dom
