// TXmlParseError: the wrapper of what a document's last load found (TXmlDocument::GetParseError).
#pragma once

#include "core/string_ex.h"
#include "core/xml/xml_object.h"
#include "platform/xml/msxml.h"

class TXmlParseError : public TXmlHolder<IXMLDOMParseError> {
public:
    // 0 unbound.
    long GetErrorCode();
    long GetFilePos();
    long GetLine();
    long GetLinePos();
    bool GetReason(TStringEx& out);
    bool GetSrcText(TStringEx& out);
    bool GetUrl(TStringEx& out);
    // "Parsing Error\n-------------\nError Code    : %X\nFile position : %i\nLine          : %i\n
    // Line position : %i\n\n%s\n" with the code, file position, line, line position and reason.
    void FormatReport(TStringEx& out);

private:
    long Number(HRESULT (STDMETHODCALLTYPE IXMLDOMParseError::*get)(LONG*));
    bool Text(HRESULT (STDMETHODCALLTYPE IXMLDOMParseError::*get)(BSTR*), TStringEx& out);
};
