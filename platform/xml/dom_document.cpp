/*
 * Implements the document object over a shared Tree whose recursive lock guards every touch of the
 * libxml2 document. load and loadXML read and parse without that lock. Loaded then takes it to
 * record the parse error and swap in the new content. save records a size refusal in the same
 * error slot that get_parseError reports. Nodes made here are wrapped in objects before the tree
 * counts them as orphans. A static initializer registers the class, so activation reaches
 * CreateDocument through a class factory, and each new document gets a fresh Tree.
 */
#include "platform/xml/dom_document.h"

#include <memory>
#include <new>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "platform/xml/dom_node.h"
#include "platform/xml/dom_node_list.h"
#include "platform/xml/dom_parse.h"
#include "platform/xml/dom_parse_error.h"
#include "platform/xml/dom_save.h"
#include "platform/xml/dom_select.h"
#include "platform/xml/xml_chars.h"

const CLSID CLSID_FreeThreadedDOMDocument = {
    0xF6D90F12, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};

namespace xml::dom {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A file path handed over in a VARIANT: a BSTR without lone surrogates or control characters.
bool PathOf(const VARIANT& source, std::u16string& wide, std::string& utf8) {
    if (source.vt != VT_BSTR || !source.bstrVal || SysStringLen(source.bstrVal) == 0) return false;
    wide.assign(source.bstrVal, SysStringLen(source.bstrVal));
    // A BSTR counts its length, so it can hold a NUL. Such a path is refused rather than passed on
    // as UTF-8.
    return ToUtf8(wide, utf8) && utf8.find('\0') == std::string::npos;
}

class DomDocument final : public NodeObject<IXMLDOMDocument> {
public:
    explicit DomDocument(const TreeRef& tree) : NodeObject(tree, tree->DocNode()) {}

    HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) override {
        if (!element) return E_POINTER;
        *element = nullptr;
        Lock hold(tree->lock);
        xmlNodePtr root = xmlDocGetRootElement(tree->Doc());
        // A tree with no element yet, for instance before any successful load, gives S_FALSE with
        // the out pointer left null.
        return root ? HandOut(tree, root, element) : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE createElement(BSTR name, IXMLDOMElement** element) override {
        if (!element) return E_POINTER;
        *element = nullptr;
        IXMLDOMNode* made = nullptr;
        const HRESULT hr = CreateElement(name, &made);
        if (FAILED(hr)) return hr;
        // The element is made as a node and then queried. Releasing the creation reference leaves
        // the caller holding only the queried one.
        const HRESULT queried = made->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element));
        made->Release();
        return queried;
    }
    HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceUri,
                                         IXMLDOMNode** node) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        // Only VT_I4 types and an empty namespace URI are accepted, and only elements and texts
        // are made. For a text, the name is ignored and the node starts empty.
        if (type.vt != VT_I4 || (namespaceUri && SysStringLen(namespaceUri) != 0)) return E_INVALIDARG;
        if (type.lVal == NODE_ELEMENT) return CreateElement(name, node);
        if (type.lVal != NODE_TEXT) return E_INVALIDARG;
        Lock hold(tree->lock);
        return Adopted(xmlNewDocText(tree->Doc(), reinterpret_cast<const xmlChar*>("")), node);
    }
    HRESULT STDMETHODCALLTYPE getElementsByTagName(BSTR name, IXMLDOMNodeList** list) override {
        if (!list) return E_POINTER;
        *list = nullptr;
        if (!name) return E_INVALIDARG;
        const std::u16string_view wanted(name, SysStringLen(name));
        std::string utf8;
        // "*" asks for every element: ElementsByName is given a null name instead of one.
        const bool any = wanted == u"*";
        Lock hold(tree->lock);
        std::vector<xmlNodePtr> found;
        // A name that TreeName rejects matches nothing, so the caller gets an empty list with S_OK
        // rather than an error.
        if (any || TreeName(name, utf8))
            found = ElementsByName(tree->DocNode(), any ? nullptr : utf8.c_str());
        *list = NewNodeList(tree, std::move(found));
        return *list ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** error) override {
        if (!error) return E_POINTER;
        Lock hold(tree->lock);
        *error = NewParseError(tree->parseError);
        return *error ? S_OK : E_OUTOFMEMORY;
    }
    // The flag is accepted and ignored; load and loadXML always finish before they return.
    HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE load(VARIANT source, VARIANT_BOOL* isSuccessful) override {
        // Set first, so every early return reports failure.
        if (isSuccessful) *isSuccessful = VARIANT_FALSE;
        std::u16string wide;
        std::string path;
        if (!PathOf(source, wide, path)) return E_INVALIDARG;
        ParseErrorInfo error;
        std::string bytes;
        xmlDocPtr parsed =
            ReadDocumentFile(path, bytes, error) ? ParseDocument(bytes, false, error) : nullptr;
        // The path is recorded even when the file could not be read, so the error names it.
        error.url = wide;
        return Loaded(parsed, error, isSuccessful);
    }
    HRESULT STDMETHODCALLTYPE loadXML(BSTR text, VARIANT_BOOL* isSuccessful) override {
        if (isSuccessful) *isSuccessful = VARIANT_FALSE;
        if (!text) return E_INVALIDARG;
        ParseErrorInfo error;
        std::string bytes;
        xmlDocPtr parsed = nullptr;
        if (ToUtf8(std::u16string_view(text, SysStringLen(text)), bytes)) {
            parsed = ParseDocument(bytes, true, error);
        } else {
            // Text that has no UTF-8 form is never handed to the parser. It is reported with a
            // parser-style code offset by kXmlParseErrorBase.
            error.code = kXmlParseErrorBase + XML_ERR_INVALID_CHAR;
            error.reason = u"The text holds a character that XML cannot hold.";
        }
        return Loaded(parsed, error, isSuccessful);
    }
    HRESULT STDMETHODCALLTYPE save(VARIANT destination) override {
        std::u16string wide;
        std::string path;
        if (!PathOf(destination, wide, path)) return E_INVALIDARG;
        Lock hold(tree->lock);
        std::u16string refusal;
        const HRESULT hr = SaveDocument(tree->Doc(), path, refusal);
        if (!refusal.empty()) {
            // Cleared first so that line or position fields from an earlier load do not stay
            // beside the refusal. hr is returned either way.
            tree->parseError = ParseErrorInfo();
            tree->parseError.code = XML_E_DOCUMENT_TOO_LARGE;
            tree->parseError.reason = std::move(refusal);
            tree->parseError.url = std::move(wide);
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_validateOnParse(VARIANT_BOOL* validate) override {
        if (!validate) return E_POINTER;
        Lock hold(tree->lock);
        *validate = tree->validateOnParse ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_validateOnParse(VARIANT_BOOL validate) override {
        Lock hold(tree->lock);
        // Any nonzero VARIANT_BOOL counts as true.
        tree->validateOnParse = validate != VARIANT_FALSE;
        return S_OK;
    }

private:
    HRESULT CreateElement(BSTR name, IXMLDOMNode** node) {
        std::string utf8;
        if (!TreeName(name, utf8)) return E_INVALIDARG;
        Lock hold(tree->lock);
        return Adopted(
            xmlNewDocNode(tree->Doc(), nullptr, reinterpret_cast<const xmlChar*>(utf8.c_str()), nullptr),
            node);
    }
    // A new node without a parent, handed out: its object holds it before it counts as an orphan.
    HRESULT Adopted(xmlNodePtr made, IXMLDOMNode** node) {
        if (!made) return E_OUTOFMEMORY;
        *node = NewNodeObject(tree, made);
        // Orphan runs whether or not the object could be made.
        tree->Orphan(made);
        return *node ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Loaded(xmlDocPtr parsed, const ParseErrorInfo& error, VARIANT_BOOL* isSuccessful) {
        Lock hold(tree->lock);
        // The error is stored even on failure. The content changes only on success, so a failed
        // load keeps the previous tree and returns S_FALSE.
        tree->parseError = error;
        if (!parsed) return S_FALSE;
        tree->ReplaceContent(parsed);
        if (isSuccessful) *isSuccessful = VARIANT_TRUE;
        return S_OK;
    }
};

HRESULT CreateDocument(IUnknown* outer, REFIID iid, void** out) {
    if (outer) return CLASS_E_NOAGGREGATION;
    IXMLDOMNode* document = nullptr;
    try {
        // make_shared may throw; the exception is turned into E_OUTOFMEMORY so that none crosses
        // the COM boundary.
        document = NewDocumentObject(std::make_shared<Tree>());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!document) return E_OUTOFMEMORY;
    // After the query, the creation reference is dropped. On success the caller holds the only
    // reference; on failure the object is released.
    const HRESULT hr = document->QueryInterface(iid, out);
    document->Release();
    return hr;
}

// Runs during static initialization, which ties the CLSID to this factory function.
const bool kDocumentClassRegistered = [] {
    com::RegisterBuiltInClass(CLSID_FreeThreadedDOMDocument, &GetDocumentClassObject);
    return true;
}();

}  // namespace

IXMLDOMNode* NewDocumentObject(const TreeRef& tree) {
    try {
        // The lock is held while the constructor reads the tree's document node.
        Lock hold(tree->lock);
        auto* document = new DomDocument(tree);
        document->AddRef();
        return document;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT GetDocumentClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_FreeThreadedDOMDocument) return CLASS_E_CLASSNOTAVAILABLE;
    // A new factory is made for each request. It is queried for iid, and the factory's own
    // reference is then dropped.
    auto* factory = new (std::nothrow) com::ClassFactory(&CreateDocument);
    if (!factory) return E_OUTOFMEMORY;
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

}  // namespace xml::dom
