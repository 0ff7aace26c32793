// The XML DOM: the subset of the document object model that the module calls, over libxml2. A document is
// made with CoCreateInstance(CLSID_FreeThreadedDOMDocument, null, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
// ...) on a thread inside an apartment.
//
// Contract, for every interface:
// - Texts are BSTRs in and out; an out BSTR belongs to the caller. Methods answer S_OK, S_FALSE when
//   there is nothing to answer (no such node or attribute: the out pointer is null or the VARIANT VT_NULL),
//   E_POINTER for a null out pointer, E_INVALIDARG for an argument the subset refuses; on failure nothing
//   changes.
// - The DOM has no namespaces: element and attribute names are NCNames (xml_chars.h). Text and names that
//   XML cannot hold (lone surrogates, control characters) are refused with E_INVALIDARG, and so is a
//   change that would give a tree its file could not load again: elements nested deeper than kMaxDepth,
//   a text or attribute value of more than kMaxTextBytes, a name of more than kMaxNameBytes (UTF-8).
// - Node objects: every call that hands out a node makes a new object for it (compare nodes by what they
//   hold, not by pointer). A node removed from its tree stays usable while an object or list holds it,
//   and can be inserted again; otherwise it is freed at once. Node objects of one document may be used
//   from any thread: each call holds the document's lock (the document is free-threaded).
//
// IXMLDOMNode: get_nodeName ("#document", "#text", "#comment", ... for nodes without a name),
// get_nodeType, get_nodeValue/put_nodeValue (the text of a text, attribute, comment or processing
// instruction; VT_NULL for elements and documents, whose put fails), get_text (the text of the node and
// all its descendants, exactly as stored), get_xml (the node in XML form), get_parentNode, get_firstChild,
// get_nextSibling, get_ownerDocument, insertBefore (refChild VT_EMPTY, VT_NULL or a null VT_UNKNOWN
// appends; a node of another document, an ancestor of the parent, a document or attribute as child, a
// second document element, or text directly under the document is refused; a node that has a parent is
// moved), appendChild, removeChild (the child must be one of this node's), cloneNode (deep copies
// descendants; a shallow copy keeps an element's attributes; attributes and documents are not cloned).
//   selectNodes / selectSingleNode take child selections by literal name, not XPath: "NAME", "*" (child
//   elements), "@NAME", "@*" (attributes), each optionally after "./". Anything else answers E_FAIL. Lists
//   are snapshots in document order.
// IXMLDOMElement: get_tagName, getAttribute (VT_BSTR, or VT_NULL and S_FALSE when absent), setAttribute
//   (value VT_BSTR, or VT_I4 written in decimal; a new attribute past kMaxElementAttributes is refused),
//   removeAttribute (S_FALSE when there is none of that name).
// IXMLDOMAttribute: get_name, get_value/put_value. IXMLDOMText: a text node; nothing beyond the node.
// IXMLDOMNodeList: get_length, get_item (S_FALSE past the end), nextNode (S_FALSE at the end), reset.
// IXMLDOMParseError: what the last load or loadXML found: errorCode 0 after success; reason, line,
//   linepos (1-based), filepos (bytes from the start), srcText (the line at fault) and url (the path
//   loaded, empty for loadXML). Error codes: kXmlParseErrorBase + the parser's error number for a
//   document that is not well-formed, XML_E_DOCTYPE_REFUSED, XML_E_DOCUMENT_TOO_LARGE, or
//   HRESULT_FROM_WIN32 of the file error.
// IXMLDOMDocument:
// - load(VT_BSTR path) reads a file, loadXML(text) a text (its encoding declaration is ignored). Loading
//   never touches the network, reads no DTD and substitutes no entity: a document type declaration is
//   refused, so is a file of more than the size limit (kMaxDocumentBytes) before it is read, and the
//   parser's own bounds apply (nesting, text length); the parse stops, with XML_E_DOCUMENT_TOO_LARGE, at
//   the first node past kMaxElements, kMaxAttributes, kMaxElementAttributes, kMaxNamespacesInScope or
//   kMaxTreeBytes of estimated memory, and at the first error it finds, with that error's report; different
//   names have no bound of their own (dom_bounds.h: kNamesPerDictionary). Success: S_OK, *isSuccessful
//   VARIANT_TRUE, the content replaced. Failure: S_FALSE, VARIANT_FALSE, get_parseError tells why, and the
//   document keeps what it held. Whitespace-only text
//   between elements is not kept; text that is an element's whole content is kept exactly.
// - save(VT_BSTR path): the document in UTF-8, indented, with an XML declaration, written atomically: a
//   temporary file in the same folder, flushed to disk, then renamed over path, so path holds the old or
//   the new document whatever happens; a temporary file that a killed save left there goes at the next save
//   of path (save_files.h). On failure the HRESULT maps the system's error (HRESULT_FROM_WIN32) and path
//   is unchanged. A document larger than the load limit, or past another bound of load, is not written
//   (HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)); get_parseError then tells which bound, as after a load
//   refused there (XML_E_DOCUMENT_TOO_LARGE and the reason; url the path).
// - createElement, createNode (NODE_ELEMENT with a name, NODE_TEXT; no namespace URI): a new node of this
//   document without a parent. get_documentElement (S_FALSE when none), getElementsByTagName (name or "*",
//   every element below the document in document order), get_parseError, put_async (loads are
//   synchronous anyway), get/put_validateOnParse (kept; nothing is validated, there are no DTDs).
#pragma once

#include <cstddef>

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

enum DOMNodeType {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

namespace xml {

// Bounds of what a document may hold, so that whatever is saved loads again.
inline constexpr size_t kMaxDocumentBytes = size_t{64} << 20;
inline constexpr size_t kMaxDepth = 256;
inline constexpr size_t kMaxTextBytes = 10000000;
inline constexpr size_t kMaxNameBytes = 50000;
// What a document may hold besides its bytes, so that a file of tiny nodes cannot take many times its own
// size in memory (dom_bounds.h). kMaxTreeBytes bounds the memory of a load as a whole: the file's bytes as
// read and as the parser holds them, and the tree. A value element as the configuration store writes it (two
// attributes, a text, its indentation) takes about 1 KiB in memory: a store of 20,000 devices of 40 elements
// each (a file of some 60 MB) is estimated at some 900 MiB, within the bounds.
inline constexpr size_t kMaxElements = 1000000;
inline constexpr size_t kMaxAttributes = 2000000;
inline constexpr size_t kMaxTreeBytes = size_t{1} << 30;
// The attributes of one element (namespace declarations included) and the namespace declarations in force at
// one: libxml2 compares each attribute of a start tag with every earlier one, and looks each prefix up among
// the declarations in force, so neither may grow with the file.
inline constexpr size_t kMaxElementAttributes = 256;
inline constexpr size_t kMaxNamespacesInScope = 64;

}  // namespace xml

inline constexpr LONG kXmlParseErrorBase = static_cast<LONG>(0xC00CE000);
inline constexpr LONG XML_E_DOCTYPE_REFUSED = static_cast<LONG>(0xC00CEF01);
inline constexpr LONG XML_E_DOCUMENT_TOO_LARGE = static_cast<LONG>(0xC00CEF02);

// Defined with the document class (dom_document.cpp): a program that names the class carries it, and the
// class is registered with activation before main runs.
extern const CLSID CLSID_FreeThreadedDOMDocument;
inline constexpr IID IID_IXMLDOMNode = {
    0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument = {
    0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNodeList = {
    0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMAttribute = {
    0x2933BF85, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMElement = {
    0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMText = {
    0x2933BF87, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMParseError = {
    0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};

struct IXMLDOMDocument;
struct IXMLDOMNodeList;

struct IXMLDOMNode : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* newChild, VARIANT refChild,
                                                   IXMLDOMNode** outNewChild) = 0;
    virtual HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) = 0;
    virtual HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** document) = 0;
    virtual HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_text(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** node) = 0;

protected:
    ~IXMLDOMNode() = default;
};

struct IXMLDOMNodeList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) = 0;
    virtual HRESULT STDMETHODCALLTYPE reset() = 0;

protected:
    ~IXMLDOMNodeList() = default;
};

struct IXMLDOMElement : IXMLDOMNode {
    virtual HRESULT STDMETHODCALLTYPE get_tagName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) = 0;

protected:
    ~IXMLDOMElement() = default;
};

struct IXMLDOMAttribute : IXMLDOMNode {
    virtual HRESULT STDMETHODCALLTYPE get_name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_value(VARIANT value) = 0;

protected:
    ~IXMLDOMAttribute() = default;
};

struct IXMLDOMText : IXMLDOMNode {
protected:
    ~IXMLDOMText() = default;
};

struct IXMLDOMParseError : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_errorCode(LONG* code) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_url(BSTR* url) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_reason(BSTR* reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_srcText(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_line(LONG* line) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_linepos(LONG* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_filepos(LONG* position) = 0;

protected:
    ~IXMLDOMParseError() = default;
};

struct IXMLDOMDocument : IXMLDOMNode {
    virtual HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE createElement(BSTR name, IXMLDOMElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceUri,
                                                 IXMLDOMNode** node) = 0;
    virtual HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR name, IXMLDOMNodeList** list) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** error) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL async) = 0;
    virtual HRESULT STDMETHODCALLTYPE load(VARIANT source, VARIANT_BOOL* isSuccessful) = 0;
    virtual HRESULT STDMETHODCALLTYPE loadXML(BSTR text, VARIANT_BOOL* isSuccessful) = 0;
    virtual HRESULT STDMETHODCALLTYPE save(VARIANT destination) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_validateOnParse(VARIANT_BOOL* validate) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_validateOnParse(VARIANT_BOOL validate) = 0;

protected:
    ~IXMLDOMDocument() = default;
};

VEXA_INTERFACE_ID(IXMLDOMNode, IID_IXMLDOMNode);
VEXA_INTERFACE_ID(IXMLDOMNodeList, IID_IXMLDOMNodeList);
VEXA_INTERFACE_ID(IXMLDOMElement, IID_IXMLDOMElement);
VEXA_INTERFACE_ID(IXMLDOMAttribute, IID_IXMLDOMAttribute);
VEXA_INTERFACE_ID(IXMLDOMText, IID_IXMLDOMText);
VEXA_INTERFACE_ID(IXMLDOMParseError, IID_IXMLDOMParseError);
VEXA_INTERFACE_ID(IXMLDOMDocument, IID_IXMLDOMDocument);
