/*
 * Wraps a free-threaded DOM document. Create makes the document through CoCreateInstance and
 * forces synchronous loading. Load, LoadXml and Save pass their text as a BSTR or a VARIANT and
 * record a readable last error. The getters attach the DOM interfaces they obtain to the element,
 * node list and parse-error wrappers. lastError starts as "No error".
 */
#include "core/xml/xml_document.h"

#include "core/result_messages.h"
#include "core/xml/xml_arguments.h"
#include "platform/base/win_error.h"
#include "platform/com/activation.h"

namespace {

constexpr WCHAR kNoError[] = u"No error";

}  // namespace

TXmlDocument::TXmlDocument() : lastError(kNoError) {}

bool TXmlDocument::Create() {
    // Releasing first means a failed create leaves no document bound, so the later calls refuse.
    Release();
    IXMLDOMDocument* made = nullptr;
    if (!Call(CoCreateInstance(CLSID_FreeThreadedDOMDocument, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IXMLDOMDocument, reinterpret_cast<void**>(&made))))
        return false;
    if (!Attach(made)) return false;
    // Loading synchronously makes load return only after parsing ends, so the success flag and the
    // parse error cover the whole document.
    SetSynchronous();
    return true;
}

bool TXmlDocument::Reset() {
    return Create();
}

bool TXmlDocument::Loaded(HRESULT result, VARIANT_BOOL success) {
    // The result alone is not enough: S_FALSE counts as SUCCEEDED, yet it comes with success set
    // to VARIANT_FALSE.
    if (SUCCEEDED(result) && success == VARIANT_TRUE) {
        lastError = kNoError;
        return true;
    }
    TXmlParseError error;
    // S_FALSE with a parse error object gives the formatted report; any other failure, such as a
    // missing file, uses the HRESULT's text instead.
    if (result == S_FALSE && GetParseError(error)) {
        error.FormatReport(lastError);
    } else {
        DescribeHResult(result, lastError);
    }
    hr = result;
    return false;
}

bool TXmlDocument::Load(const WCHAR* path) {
    if (!own || !path) return false;
    VARIANT_BOOL success = VARIANT_FALSE;
    // The temporary VARIANT lives until the end of the full expression, so it outlasts the load
    // call.
    const HRESULT result = own->load(TXmlTextVariant(path).Get(), &success);
    return Loaded(result, success);
}

bool TXmlDocument::LoadXml(const WCHAR* text) {
    if (!own || !text) return false;
    VARIANT_BOOL success = VARIANT_FALSE;
    const HRESULT result = own->loadXML(TXmlBstr(text), &success);
    return Loaded(result, success);
}

bool TXmlDocument::Save(const WCHAR* path) {
    if (!own || !path) return false;
    const HRESULT result = own->save(TXmlTextVariant(path).Get());
    if (SUCCEEDED(result)) {
        lastError = kNoError;
        return Call(result);
    }
    // A document past a bound of load is refused with the bound it met.
    TXmlParseError error;
    TStringEx reason;
    // The bound's own reason is used only when every step holds: the file-too-large result, a
    // readable parse error with XML_E_DOCUMENT_TOO_LARGE, and a non-empty reason. Otherwise the
    // HRESULT's text is used.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) && GetParseError(error) &&
        error.GetErrorCode() == XML_E_DOCUMENT_TOO_LARGE && error.GetReason(reason) && reason.GetLength())
        lastError = reason;
    else
        DescribeHResult(result, lastError);
    return Call(result);
}

bool TXmlDocument::GetDocumentElement(TXmlElement& out) {
    IXMLDOMElement* element = nullptr;
    if (!own || !Call(own->get_documentElement(&element))) return false;
    return out.Attach(element);
}

bool TXmlDocument::GetElementsByTagName(const WCHAR* name, TXmlNodeList& out) {
    IXMLDOMNodeList* list = nullptr;
    // A missing document or a null name skips the DOM call, and out is attached only after the
    // call succeeds.
    return own && name && Call(own->getElementsByTagName(TXmlBstr(name), &list)) && out.Attach(list);
}

bool TXmlDocument::GetAllElements(TXmlNodeList& out) {
    // The name "*" matches every element.
    return GetElementsByTagName(u"*", out);
}

bool TXmlDocument::GetParseError(TXmlParseError& out) {
    IXMLDOMParseError* error = nullptr;
    if (!own || !Call(own->get_parseError(&error))) return false;
    return out.Attach(error);
}

void TXmlDocument::SetValidateOnParse(bool validate) {
    if (own) Call(own->put_validateOnParse(validate ? VARIANT_TRUE : VARIANT_FALSE));
}

int TXmlDocument::GetValidateOnParse() {
    VARIANT_BOOL validate = VARIANT_FALSE;
    // Answers -1 only when the call succeeds and the flag is set; a missing document gives 0.
    return own && Call(own->get_validateOnParse(&validate)) && validate ? -1 : 0;
}

void TXmlDocument::SetSynchronous() {
    if (own) Call(own->put_async(VARIANT_FALSE));
}

bool TXmlDocument::GetOwnerDocument(TXmlDocument& out) {
    if (!own) return false;
    // Asking for itself needs no new reference.
    if (&out == this) return true;
    // out takes over one reference and this wrapper keeps its own, hence the AddRef.
    own->AddRef();
    return out.Attach(own);
}

void TXmlDocument::DumpText(TStringEx& out, int indent) {
    out.Empty();
    TXmlNodeList children;
    if (!SelectNodes(u"./*", children)) return;
    // NextNode returns null after the last child, which ends the loop; each child is freed when
    // the next one is assigned.
    for (std::unique_ptr<TXmlNode> child; (child = children.NextNode());) {
        TStringEx dump;
        child->DumpText(dump, indent);
        out += dump;
    }
}
