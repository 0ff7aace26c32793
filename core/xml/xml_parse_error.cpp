/*
 * Reads the fields of a parse-error interface through two member-pointer helpers: numbers come
 * back as 0 and texts as false when unbound or when the call is not S_OK. FormatReport gathers all
 * of them into one printable report.
 */
#include "core/xml/xml_parse_error.h"

#include "core/xml/xml_node.h"

long TXmlParseError::Number(HRESULT (STDMETHODCALLTYPE IXMLDOMParseError::*get)(LONG*)) {
    LONG value = 0;
    // A failed call and a genuine 0 both give 0, so the HRESULT from GetResult tells them apart.
    return held && Call((held->*get)(&value)) ? value : 0;
}

bool TXmlParseError::Text(HRESULT (STDMETHODCALLTYPE IXMLDOMParseError::*get)(BSTR*), TStringEx& out) {
    BSTR text = nullptr;
    if (!held || !Call((held->*get)(&text))) return false;
    TakeXmlText(text, out);
    return true;
}

long TXmlParseError::GetErrorCode() {
    return Number(&IXMLDOMParseError::get_errorCode);
}
long TXmlParseError::GetFilePos() {
    return Number(&IXMLDOMParseError::get_filepos);
}
long TXmlParseError::GetLine() {
    return Number(&IXMLDOMParseError::get_line);
}
long TXmlParseError::GetLinePos() {
    return Number(&IXMLDOMParseError::get_linepos);
}
bool TXmlParseError::GetReason(TStringEx& out) {
    return Text(&IXMLDOMParseError::get_reason, out);
}
bool TXmlParseError::GetSrcText(TStringEx& out) {
    return Text(&IXMLDOMParseError::get_srcText, out);
}
bool TXmlParseError::GetUrl(TStringEx& out) {
    return Text(&IXMLDOMParseError::get_url, out);
}

// Each getter records its own HRESULT and argument evaluation order is unspecified, so GetResult
// afterwards names one of these calls, not a particular one.
void TXmlParseError::FormatReport(TStringEx& out) {
    TStringEx reason;
    GetReason(reason);
    TStringEx::Format(
        out,
        u"Parsing Error\n-------------\nError Code    : %X\nFile position : %i\nLine          : %i\n"
        u"Line position : %i\n\n%s\n",
        static_cast<uint32_t>(GetErrorCode()), static_cast<int>(GetFilePos()), static_cast<int>(GetLine()),
        static_cast<int>(GetLinePos()), reason.GetLength() ? static_cast<const WCHAR*>(reason) : u"");
}
