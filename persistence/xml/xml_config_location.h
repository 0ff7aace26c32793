// TXmlConfigLocation: a configuration database in an XML document (kind 3): the open document, the name
// of its root element and the file it is written to.
//
// The document is borrowed: it must outlive every provider made from the location. With a file, each kept
// unit of work that changed the document writes it there atomically (xml_document_work.h); with none, the
// document is only changed in memory and its owner writes it.
#pragma once

#include "core/string_ex.h"
#include "core/xml/xml_document.h"
#include "persistence/store/config_location.h"

class TXmlConfigLocation : public TConfigLocation {
public:
    TXmlConfigLocation(TXmlDocument* document, const WCHAR* rootName, const WCHAR* file)
        : document(document), rootName(rootName), file(file) {}

    uint32_t GetType() const override { return kConfigLocationXml; }

    TXmlDocument* GetDocument() const { return document; }
    const TStringEx& GetRootName() const { return rootName; }
    const TStringEx& GetFile() const { return file; }

private:
    TXmlDocument* document;
    TStringEx rootName;
    TStringEx file;
};

// Makes document hold an XML configuration file: its content, or nothing yet when the file does not exist
// (the first kept unit of work creates it). False when the file exists but cannot be loaded: the
// document's last error then holds the report, and the caller must not go on with an empty configuration
// that the next save would write over the file. A temporary file that a killed save of the file left
// beside it is removed first. REQUIRES: the calling thread is in a COM apartment.
[[nodiscard]] bool OpenXmlConfigDocument(TXmlDocument& document, const WCHAR* file);
