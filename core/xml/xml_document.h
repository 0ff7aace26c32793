// TXmlDocument: the wrapper of a DOM document (the free-threaded document class, made through
// CoCreateInstance: the calling thread must be in an apartment).
//
// Load and LoadXml succeed when the DOM call succeeds and reports success; the last error is then
// "No error". Otherwise it is the parse error report ("Parsing Error\n..."), or the HRESULT's error text
// when the DOM could not even try. Loading never touches the network, reads no DTD and substitutes no
// entity (platform/xml/msxml.h); Save writes the file atomically. After Save the last error is "No error",
// the bound of load a refused document met ("The document holds more than 1000000 elements."), or the
// HRESULT's error text.
#pragma once

#include "core/string_ex.h"
#include "core/xml/xml_element.h"
#include "core/xml/xml_node.h"
#include "core/xml/xml_node_list.h"
#include "core/xml/xml_parse_error.h"

class TXmlDocument : public TXmlNodeOf<IXMLDOMDocument> {
public:
    TXmlDocument();

    // A new, empty document, loaded synchronously; a document held before is released.
    [[nodiscard]] bool Create();
    // Releases the document and creates a new, empty one in its place.
    [[nodiscard]] bool Reset();

    [[nodiscard]] bool Load(const WCHAR* path);
    [[nodiscard]] bool LoadXml(const WCHAR* text);
    [[nodiscard]] bool Save(const WCHAR* path);
    const TStringEx& GetLastError() const { return lastError; }

    // Binds out to the document element; false when there is none.
    bool GetDocumentElement(TXmlElement& out);
    bool GetElementsByTagName(const WCHAR* name, TXmlNodeList& out);
    bool GetAllElements(TXmlNodeList& out);
    bool GetParseError(TXmlParseError& out);
    void SetValidateOnParse(bool validate);
    // -1 (true) or 0.
    int GetValidateOnParse();
    void SetSynchronous();

    bool GetOwnerDocument(TXmlDocument& out) override;
    // The dumps of the document's child elements.
    void DumpText(TStringEx& out, int indent) override;

private:
    bool Loaded(HRESULT result, VARIANT_BOOL success);

    TStringEx lastError;
};
