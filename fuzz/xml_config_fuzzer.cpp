// Loads arbitrary bytes as an XML configuration file and walks what loads: every node of the document,
// the diagnostic dump, then through the XML provider every entity's header, folders (to a bounded
// depth) and values of every kind, and each entity as a priority list. Loading must refuse what is
// unsafe or broken with a report; whatever loads must be read within bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/xml/xml_document.h"
#include "entities/entity_classes.h"
#include "entities/priority_list_entity.h"
#include "persistence/config_database.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store_unit.h"
#include "persistence/xml_config_location.h"
#include "platform/com/apartment.h"

namespace {

struct Fixture {
    Fixture() {
        RegisterEntityClasses();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        char made[] = "/tmp/vexa-xml-fuzz-XXXXXX";
        if (!mkdtemp(made)) std::abort();
        folder = made;
        path = folder + "/config.xml";
        widePath.assign(path.begin(), path.end());
    }
    ~Fixture() {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    std::string folder;
    std::string path;
    std::u16string widePath;
};

void WalkNodes(TXmlNode& node, int depth) {
    TStringEx text;
    node.GetNodeName(text);
    node.GetNodeValue(text);
    if (depth > 300) return;
    for (std::unique_ptr<TXmlNode> child = node.GetFirstChild(); child; child = child->GetNextSibling())
        WalkNodes(*child, depth + 1);
}

// Every kind of read of every value. Whether a read succeeds depends on the input; what matters is that none
// reads or writes out of bounds.
void ReadValues(TConfigStore& store, const WCHAR* folder) {
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (!store.EnumValues(folder, names, &count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        TStringEx text;
        (void)store.GetString(folder, names[i], text);
        uint32_t number = 0, type = 0, size = 0;
        (void)store.GetDword(folder, names[i], &number);
        (void)store.GetValueType(folder, names[i], &type);
        if (store.GetValueSize(folder, names[i], &size) && size <= 4096) {
            std::vector<uint8_t> bytes(size);
            (void)store.GetBinary(folder, names[i], bytes.data(), &size);
        }
        uint8_t small[8];
        uint32_t capacity = sizeof small;
        (void)store.GetBinary(folder, names[i], small, &capacity);
        TGuid guid;
        (void)store.GetGuid(folder, names[i], guid);
    }
    FreeNameArray(names, count);
}

void WalkFolders(TConfigStore& store, const TStringEx& folder, int depth) {
    ReadValues(store, folder);
    if (depth > 8) return;
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (!store.EnumSubFolders(folder, names, &count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        TStringEx inner(folder);
        if (inner.GetLength()) inner += u"\\";
        inner += names[i];
        WalkFolders(store, inner, depth + 1);
    }
    FreeNameArray(names, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    {
        std::ofstream out(fixture.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    TXmlDocument document;
    if (!OpenXmlConfigDocument(document, fixture.widePath.c_str())) return 0;
    WalkNodes(document, 0);
    TStringEx dump;
    document.DumpText(dump, 0);

    const TXmlConfigLocation location(&document, u"Configuration", u"");
    std::unique_ptr<TConfigDatabase> database = CreateConfigDatabase(&location);
    if (!database) return 0;
    TGuidList guids;
    (void)database->EnumEntities(guids);  // the entities listed before a failure are walked all the same
    {
        TStoreUnit global(database.get(), database->OpenGlobalStore());
        if (global) WalkFolders(*global, TStringEx(), 0);
    }
    for (const GUID& guid : guids) {
        TStoreUnit store(database.get(), TGuid(guid));
        if (!store) continue;
        TEntity header(GUID_NULL);
        (void)store->GetEntityConfig(
            header);  // a broken header or version is what the walk below must survive
        uint32_t version = 0;
        (void)store->ReadVersion(&version);
        WalkFolders(*store, TStringEx(), 0);
    }
    TEntityConfigSerializer serializer;
    serializer.SetDatabase(std::move(database));
    for (const GUID& guid : guids) {
        TPriorityListEntity list(guid);
        (void)serializer.Load(list);  // most inputs are not a priority list; a failed load is an answer too
    }
    return 0;
}
