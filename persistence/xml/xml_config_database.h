// TXmlConfigDatabase: the provider over an XML configuration document (xml_config_location.h). Each
// entity's store is the entity's element below the root element (xml_config_store.h); the global store is
// the root element itself.
//
// Units of work as in the registry provider: every store it opens begins a unit of the opening thread on
// the document (xml_document_work.h), shared with every other provider of that document (its clones
// included): another thread's open waits for the unit to end (at most kXmlWorkWaitMs, then the open
// fails); a store opened on the thread that holds the unit joins it. ReleaseStoreOk answers whether the
// unit was kept (the document written to the location's file when it changed); ReleaseStoreFailed, or a
// failure inside, undoes everything the unit changed. Stores open for any GUID but the null one.
#pragma once

#include <cstdint>
#include <memory>

#include "core/string_ex.h"
#include "core/xml/xml_document.h"
#include "core/xml/xml_element.h"
#include "persistence/store/config_database.h"
#include "persistence/xml/xml_document_work.h"

class TXmlConfigDatabase : public TConfigDatabase {
public:
    // document: borrowed, it outlives the provider; file: empty when the provider never writes it.
    TXmlConfigDatabase(TXmlDocument* document, const WCHAR* rootName, const WCHAR* file);

    // Binds the document's root element, made with the root name when the document has none. 0 without a
    // document, or when the root cannot be made (a name that is no XML name).
    uint32_t Init() override;
    TConfigStore* OpenEntityStore(const TGuid& guid) override;
    TConfigStore* OpenGlobalStore() override;
    void ReleaseStoreFailed(TConfigStore* store) override;
    uint32_t ReleaseStoreOk(TConfigStore* store) override;
    // The GUIDs of the root's entity elements (ElementType 0, ValueType 3, named "_" + GUID), in document
    // order; 1 also when there are none.
    uint32_t EnumEntities(TGuidList& guids) override;
    uint32_t IsXml() const override { return 1; }

    TXmlDocument* GetDocument() const { return document; }
    const TStringEx& GetRootName() const { return rootName; }
    const TStringEx& GetFile() const { return file; }

private:
    TConfigStore* OpenStore(const TGuid& guid);
    // The store when it is one of this document's, else null.
    class TXmlConfigStore* Own(TConfigStore* store) const;

    TXmlDocument* document;
    TStringEx rootName;
    TStringEx file;
    TXmlElement root;
    std::shared_ptr<TXmlDocumentWork> work;
};
