// TXmlConfigStore: one entity's configuration as an element of an XML document (the module's XML
// configuration format).
//
// Layout. Every element the store makes carries "ElementType" (0 container, 1 value) and "ValueType"
// (containers: 3 an entity or a folder named by a GUID, 1 another folder; values: 0 Int, 1 Str, 2 Bin):
// | level  | element name                                     | ElementType | ValueType | content          |
// | root   | the location's root element name                 |             |           | entities, and the
// global store's own folders and values | | entity | "_" and the GUID without braces (GuidToXmlName)  | 0 | 3
// | folders, values  | | folder | the path component                               | 0           | 1 (3) |
// folders, values  | | value  | the value name                                   | 1           | 0, 1, 2   |
// Int as signed decimal, Str as it is, Bin as two upper-case hexadecimal digits per byte | The header
// ("Type", "IsRunning", "Name", ... with their "...Timestamp" Bin values) and "Version" are value elements of
// the entity element. The global store (null GUID) works on the root element itself.
//
// Names. A path component in the braced GUID form names the folder "_" + GUID (ValueType 3) that
// CreateFolder by GUID makes and EnumSubFolders lists in the braced form again. Any other folder or value
// name that is not an XML name is encoded (EncodeXmlName: "Id 0x0000000a" is "Id_x0020_0x0000000a") and
// listed decoded; XML names are kept, so files written before read as before. Names compare by code unit.
// Folder paths are the stores' paths (config_store.h); "/" separates components as "\" does.
//
// Rules beyond the store contract: reads and enumerations change nothing (a missing folder or entity
// fails them); values are found among ElementType 1 children and folders among ElementType 0 children,
// so a value and a folder of one name are two things; Int values read as decimals within 32 bits only
// (signed as written, or unsigned); a write that fails leaves nothing of itself (no half-made element,
// no folder made for it); text XML cannot hold is refused. EnumValues at the entity's root lists the
// header values and "Version" too. DeleteEntity of the global store empties the root element.
//
// A store works inside its provider's unit of work (xml_document_work.h) and tells it before every
// change. REQUIRES: used between its provider's open and release, on the thread that opened it.
#pragma once

#include <cstdint>

#include "core/guid.h"
#include "core/xml/xml_element.h"
#include "persistence/store/config_store.h"
#include "persistence/xml/xml_document_work.h"

class TXmlConfigStore : public TConfigStore {
public:
    // root: the provider's root element (it outlives the store); work: the document's units of work.
    TXmlConfigStore(TXmlElement& root, TXmlDocumentWork& work, const TGuid& guid);

    uint32_t GetString(const WCHAR* folder, const WCHAR* name, TStringEx& out) override;
    uint32_t SetString(const WCHAR* folder, const WCHAR* name, const WCHAR* text) override;
    uint32_t GetDword(const WCHAR* folder, const WCHAR* name, uint32_t* out) override;
    uint32_t SetDword(const WCHAR* folder, const WCHAR* name, uint32_t value) override;
    uint32_t GetBinary(const WCHAR* folder, const WCHAR* name, void* buffer, uint32_t* size) override;
    // Null data with a size fails.
    uint32_t SetBinary(const WCHAR* folder, const WCHAR* name, const void* data, uint32_t size) override;
    // 1 when "Type" was read.
    uint32_t GetEntityConfig(TEntity& entity) override;
    // 1 only when every write succeeded.
    uint32_t SetEntityConfig(const TEntity& entity) override;
    // Int 4, Str its characters, Bin its bytes.
    uint32_t GetValueSize(const WCHAR* folder, const WCHAR* name, uint32_t* size) override;
    uint32_t CreateFolder(const WCHAR* parent, const WCHAR* name) override;
    // The folder "_" + GUID with ValueType 3 (the null GUID's is all zeros).
    uint32_t CreateFolder(const WCHAR* parent, const TGuid& guid) override;
    uint32_t EnumSubFolders(const WCHAR* folder, WCHAR**& names, uint32_t* count) override;
    uint32_t DeleteFolder(const WCHAR* folder) override;
    uint32_t EnumValues(const WCHAR* folder, WCHAR**& names, uint32_t* count) override;
    uint32_t GetValueType(const WCHAR* folder, const WCHAR* name, uint32_t* type) override;
    uint32_t DeleteEntity() override;
    // *version is 0 unless a version is stored.
    uint32_t ReadVersion(uint32_t* version) override;
    uint32_t WriteVersion(const uint32_t* version) override;
    uint32_t IsXml() const override { return 1; }

    TXmlDocumentWork& GetWork() const { return work; }

private:
    // The container of a folder path (null or empty: the entity element), found or, with create, made;
    // parent receives its parent's element. made: the outermost element made for it (unbound when none),
    // which a failed write takes back.
    bool Locate(const WCHAR* folder, bool create, TXmlElement& out, TXmlElement* parent = nullptr,
                TXmlElement* made = nullptr);
    // The value element called name in folder.
    bool FindValue(const WCHAR* folder, const WCHAR* name, TXmlElement& out);
    bool ReadText(const WCHAR* folder, const WCHAR* name, TStringEx& out);
    uint32_t WriteValue(const WCHAR* folder, const WCHAR* name, const WCHAR* text, int valueType);
    uint32_t EnumChildren(const WCHAR* folder, int elementType, WCHAR**& names, uint32_t* count);

    TXmlElement& root;
    TXmlDocumentWork& work;
    TXmlElement entity;  // the entity's element as last found
};
