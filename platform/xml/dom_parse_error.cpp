/*
 * A read-only COM parse error that keeps its own copy of a ParseErrorInfo and answers each
 * property from that copy. Numbers are written directly, texts go through OutText, and a null out
 * pointer gives E_POINTER. NewParseError hands the object out with one reference, or null when
 * memory runs out.
 */
#include "platform/xml/dom_parse_error.h"

#include <new>

#include "platform/com/com_object.h"
#include "platform/xml/dom_node.h"

namespace xml::dom {

namespace {

class ParseError final : public com::Object<IXMLDOMParseError> {
public:
    explicit ParseError(const ParseErrorInfo& info) : info(info) {}

    HRESULT STDMETHODCALLTYPE get_errorCode(LONG* code) override { return Number(info.code, code); }
    HRESULT STDMETHODCALLTYPE get_url(BSTR* url) override { return Text(info.url, url); }
    HRESULT STDMETHODCALLTYPE get_reason(BSTR* reason) override { return Text(info.reason, reason); }
    HRESULT STDMETHODCALLTYPE get_srcText(BSTR* text) override { return Text(info.srcText, text); }
    HRESULT STDMETHODCALLTYPE get_line(LONG* line) override { return Number(info.line, line); }
    HRESULT STDMETHODCALLTYPE get_linepos(LONG* position) override { return Number(info.linepos, position); }
    HRESULT STDMETHODCALLTYPE get_filepos(LONG* position) override { return Number(info.filepos, position); }

private:
    static HRESULT Number(LONG value, LONG* out) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    static HRESULT Text(const std::u16string& value, BSTR* out) {
        if (!out) return E_POINTER;
        return OutText(value, out);
    }

    // A copy fixed at construction, so later changes to the caller's info do not show here.
    const ParseErrorInfo info;
};

}  // namespace

IXMLDOMParseError* NewParseError(const ParseErrorInfo& info) {
    try {
        auto* error = new ParseError(info);
        // The caller owns this first reference.
        error->AddRef();
        return error;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace xml::dom
