// Loads arbitrary bytes as an XML configuration file and walks what loads: every node of the document,
// the diagnostic dump, then through the XML provider every entity's header, folders (to a bounded
// depth) and values of every kind, and each entity as a priority list. Loading must refuse what is
// unsafe or broken with a report; whatever loads must be read within bounds.
//
// An input that starts with 0xFF describes a large file instead: u32 count (little-endian), u16 length and
// head, u16 length and unit, then the tail; the file is head, count units and tail, up to the size limit
// of a file. So files of millions of tiny nodes are tried too, and the load must stay within its memory
// bounds: run with -rss_limit_mb (scripts/fuzz.sh does). The load's bounds of size, elements, attributes
// and memory are set through the DOM's test seams at 1/256 of the real ones: every bound is reached as it
// would be, by files of up to 256 KiB, so that a large file costs tens of milliseconds, not seconds (a node
// costs some 10 us in this build). The real figures are the benchmarks' (bench_xml_store).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/entity.h"
#include "core/xml/xml_document.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/entity_classes.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/store/store_unit.h"
#include "persistence/xml/xml_config_location.h"
#include "platform/com/apartment.h"
#include "platform/xml/msxml.h"
#include "platform/xml/xml_test_seams.h"

namespace {

constexpr size_t kScale = 256;
constexpr size_t kFileBytes = xml::kMaxDocumentBytes / kScale;

struct Fixture {
    Fixture() {
        RegisterEntityClasses();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // In memory where the system offers it.
        char made[] = "/dev/shm/vexa-xml-fuzz-XXXXXX";
        char onDisk[] = "/tmp/vexa-xml-fuzz-XXXXXX";
        const char* folderMade = mkdtemp(made);
        if (!folderMade) folderMade = mkdtemp(onDisk);
        if (!folderMade) std::abort();
        folder = folderMade;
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
    xml::testing::LimitDocumentBytes fileBound{kFileBytes};
    xml::testing::LimitTree treeBounds{xml::kMaxElements / kScale, xml::kMaxAttributes / kScale,
                                       xml::kMaxTreeBytes / kScale};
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

// The file an input stands for: its bytes, or the large file it describes.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size == 0 || data[0] != 0xFF) {
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return true;
    }
    size_t pos = 1;
    const auto take = [&](size_t n, uint64_t& value) {
        if (size - pos < n) return false;
        value = 0;
        for (size_t i = 0; i < n; ++i) value |= static_cast<uint64_t>(data[pos + i]) << (8 * i);
        pos += n;
        return true;
    };
    uint64_t count = 0, headLength = 0, unitLength = 0;
    if (!take(4, count) || !take(2, headLength) || size - pos < headLength) return false;
    const std::string_view head(reinterpret_cast<const char*>(data + pos), headLength);
    pos += headLength;
    if (!take(2, unitLength) || size - pos < unitLength || unitLength == 0) return false;
    const std::string_view unit(reinterpret_cast<const char*>(data + pos), unitLength);
    pos += unitLength;
    const std::string_view tail(reinterpret_cast<const char*>(data + pos), size - pos);
    // Never past the size limit, which a load refuses before it parses anything.
    const uint64_t room = kFileBytes - std::min<uint64_t>(kFileBytes, size);
    count = std::min<uint64_t>(count, room / unitLength);
    // Units in blocks made by doubling, not one by one: a large file is written in a few steps.
    std::string block(unit);
    uint64_t inBlock = 1;
    out << head;
    while (count > 0) {
        while (inBlock * 2 <= count && block.size() < (1 << 20)) {
            block += block;
            inBlock *= 2;
        }
        while (inBlock > count) {
            block.resize(block.size() / 2);
            inBlock /= 2;
        }
        out << block;
        count -= inBlock;
    }
    out << tail;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (!WriteFile(fixture.path, data, size)) return 0;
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
