// TXmlNode: a wrapper that owns one DOM node (platform/xml/msxml.h) and offers its operations with TStringEx
// texts. The derived wrappers (TXmlElement, TXmlDocument, TXmlAttribute, TXmlText) also own the node's
// interface of their kind; both are bound and released together.
//
// - BindNode(node) and the derived wrappers' Attach(I*) take over the caller's reference (and release what
//   was bound before); Detach hands the wrapper's own interface back unreleased and forgets it. Release
//   gives everything back. Destruction releases.
// - Operations on an unbound wrapper do nothing and answer false, 0 or null.
// - Wrappers handed out (GetFirstChild, the lists' items, ...) are made by CreateWrapper, of the kind the
//   node's type calls for, and belong to the caller.
// - Children are found by their literal name: a name that is not an XML name finds nothing (it never
//   becomes part of a selection).
#pragma once

#include <memory>

#include "core/string_ex.h"
#include "core/xml/xml_object.h"
#include "platform/xml/msxml.h"

class TXmlDocument;
class TXmlNodeList;

class TXmlNode : public TXmlObject {
public:
    TXmlNode() = default;
    ~TXmlNode() override;

    virtual void Release();
    // Binds to node, whose reference the wrapper takes over; a node of another kind than the wrapper's
    // (an element wrapper given a text) binds nothing and is released. False when unbound afterwards.
    virtual bool BindNode(IXMLDOMNode* node);
    IXMLDOMNode* DetachNode();
    IXMLDOMNode* GetNode() const { return node; }
    bool IsBound() const { return node != nullptr; }

    // Binds out to the node's document; false without a node.
    virtual bool GetOwnerDocument(TXmlDocument& out);
    // Diagnostics: nothing for a plain node (see TXmlElement::DumpText).
    virtual void DumpText(TStringEx& out, int indent);

    // The DOM node type (1 element, 2 attribute, 3 text, ...); 0 unbound.
    int GetNodeType();
    bool GetNodeName(TStringEx& out);
    // The text of the node and all its descendants.
    bool GetText(TStringEx& out);
    bool GetXml(TStringEx& out);
    bool GetNodeValue(TStringEx& out);
    bool SetNodeValue(const WCHAR* text);

    std::unique_ptr<TXmlNode> GetFirstChild();
    std::unique_ptr<TXmlNode> GetNextSibling();
    std::unique_ptr<TXmlNode> GetParentNode();

    // Child selections by literal name (platform/xml/msxml.h): "name", "*", "@name", "@*".
    bool SelectNodes(const WCHAR* path, TXmlNodeList& out);
    bool SelectSingleNode(const WCHAR* path, TXmlNode& out);
    bool RemoveChild(TXmlNode& child);
    // Appends child (moving it when it has a parent) as the last child of this node.
    bool AppendChild(TXmlNode& child);
    // Inserts child (moving it when it has a parent) before ref, one of this node's children; appends it
    // when ref is unbound.
    bool InsertBefore(TXmlNode& child, const TXmlNode& ref);
    // A copy of the node without a parent: its whole subtree (deep), or the node with its attributes.
    bool Clone(bool deep, TXmlNode& out);

    // A new node of that DOM type (1 element named name, 3 text) in parent's document, appended to
    // parent; this wrapper is bound to it. False, nothing changed, when it cannot be made or placed.
    bool CreateChild(int type, const WCHAR* name, TXmlNode& parent);

    // A wrapper of the node's kind (element, attribute, text, else a plain node) bound to node, whose
    // reference it takes over; null for a null node.
    static std::unique_ptr<TXmlNode> CreateWrapper(IXMLDOMNode* node);

protected:
    // A text the node's getter hands out.
    bool Text(HRESULT (STDMETHODCALLTYPE IXMLDOMNode::*get)(BSTR*), TStringEx& out);
    // Hands the wrapper of an out node, or null (the HRESULT recorded).
    std::unique_ptr<TXmlNode> Wrapped(HRESULT result, IXMLDOMNode* found);

    IXMLDOMNode* node = nullptr;
};

// Takes a BSTR handed out by the DOM into out and frees it.
void TakeXmlText(BSTR text, TStringEx& out);

// The binding of a derived wrapper to its own interface I (IXMLDOMElement, ...) beside the node.
template <class I>
class TXmlNodeOf : public TXmlNode {
public:
    ~TXmlNodeOf() override { TXmlNodeOf::Release(); }

    void Release() override {
        if (own) own->Release();
        own = nullptr;
        TXmlNode::Release();
    }
    // A node of another kind binds nothing and is released.
    bool BindNode(IXMLDOMNode* bound) override {
        Release();
        if (!bound) return false;
        I* typed = nullptr;
        if (!Call(bound->QueryInterface(com::InterfaceId<I>::value, reinterpret_cast<void**>(&typed)))) {
            bound->Release();
            return false;
        }
        own = typed;
        node = bound;
        return true;
    }
    // Takes over the caller's reference; false for null.
    bool Attach(I* typed) {
        Release();
        if (!typed) return false;
        IXMLDOMNode* bound = nullptr;
        if (!Call(typed->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&bound)))) {
            typed->Release();
            return false;
        }
        own = typed;
        node = bound;
        return true;
    }
    I* Detach() {
        I* detached = own;
        own = nullptr;
        TXmlNode::Release();
        return detached;
    }
    I* GetInterface() const { return own; }

protected:
    I* own = nullptr;
};
