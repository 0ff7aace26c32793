// The priority list's store: after the header, "ListVersion" at the root (the 8 bytes of the OLE DATE
// double, little-endian) and one folder per entry, named by the entry's Name, holding "IP" (string),
// "Port", "ConnectionType" and "Priority" (dwords). Every folder at the root is an entry; the list has no
// companion timestamp, ListVersion is its version.
#include <bit>
#include <cstdint>

#include "Os/debug.h"
#include "entities/applications/priority_list_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_store.h"
#include "platform/base/wide_text.h"

namespace {

constexpr const WCHAR* kListVersionValue = u"ListVersion";
constexpr const WCHAR* kIpValue = u"IP";
constexpr const WCHAR* kPortValue = u"Port";
constexpr const WCHAR* kConnectionTypeValue = u"ConnectionType";
constexpr const WCHAR* kPriorityValue = u"Priority";

constexpr uint32_t kListVersionSize = 8;

void VersionToBytes(double version, uint8_t (&bytes)[kListVersionSize]) {
    const uint64_t bits = std::bit_cast<uint64_t>(version);
    for (uint32_t i = 0; i < kListVersionSize; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double VersionFromBytes(const uint8_t (&bytes)[kListVersionSize]) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < kListVersionSize; ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

// Each entry's name becomes a folder of the root: it must be one plain folder name in every store (a "/"
// would make two folders of it in an XML file), and no two entries may fall into one folder (the stores
// compare names without case). A list that breaks this is refused whole, before anything is written.
bool EntryNamesFitFolders(const TPriorityEntryList& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!TConfigStore::IsPlainFolderName(entries[i].Name)) {
            Debug_Print(
                u"TEntityConfigSerializer: the priority list is not saved: the entry name \"%s\" "
                u"cannot be a folder name (empty, \".\", \"..\", or holding \"\\\" or \"/\")\n",
                static_cast<const WCHAR*>(entries[i].Name));
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (crt::_wcsicmp(entries[j].Name, entries[i].Name) == 0) {
                Debug_Print(
                    u"TEntityConfigSerializer: the priority list is not saved: the entry names \"%s\" "
                    u"and \"%s\" would share one folder\n",
                    static_cast<const WCHAR*>(entries[j].Name), static_cast<const WCHAR*>(entries[i].Name));
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool TEntityConfigSerializer::LoadPriorityList(TConfigStore& store, TPriorityListEntity& entity) {
    if (!LoadEntity(store, entity)) return false;

    // A list that was never saved has no version: the entity keeps the one it has.
    uint8_t versionBytes[kListVersionSize] = {};
    uint32_t size = kListVersionSize;
    if (store.GetBinary(nullptr, kListVersionValue, versionBytes, &size) && size == kListVersionSize)
        entity.SetListVersion(VersionFromBytes(versionBytes));

    WCHAR** names = nullptr;
    uint32_t count = 0;
    const bool listed = store.EnumSubFolders(nullptr, names, &count) != 0;
    TPriorityEntryList entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        TPriorityEntry& entry = entries.emplace_back();
        entry.Name = names[i];
        // A value that cannot be read keeps the entry's default.
        (void)store.GetString(names[i], kIpValue, entry.IP);
        (void)store.GetDword(names[i], kPortValue, &entry.Port);
        (void)store.GetDword(names[i], kConnectionTypeValue, &entry.ConnectionType);
        (void)store.GetDword(names[i], kPriorityValue, &entry.Priority);
    }
    FreeNameArray(names, count);
    entity.SetPriorityList(entries);
    return listed;
}

bool TEntityConfigSerializer::SavePriorityList(TConfigStore& store, const TPriorityListEntity& entity) {
    const TPriorityEntryList& entries = entity.GetPriorityList();
    if (entity.GetFieldMask().HasPriorityListField() && !EntryNamesFitFolders(entries)) return false;

    const bool headerSaved = SaveEntity(store, entity);
    if (!entity.GetFieldMask().HasPriorityListField()) return headerSaved;

    // Every write counts: a save that lost one is no save, so its unit of work is not kept.
    WCHAR** names = nullptr;
    uint32_t count = 0;
    const bool listed = store.EnumSubFolders(nullptr, names, &count) != 0;
    bool written = headerSaved && listed;
    if (listed)
        for (uint32_t i = 0; i < count; ++i) written = store.DeleteFolder(names[i]) != 0 && written;
    FreeNameArray(names, count);

    uint8_t versionBytes[kListVersionSize];
    VersionToBytes(entity.GetListVersion(), versionBytes);
    written = store.SetBinary(nullptr, kListVersionValue, versionBytes, kListVersionSize) != 0 && written;

    for (const TPriorityEntry& entry : entries) {
        if (store.CreateFolder(nullptr, entry.Name) == 0) return false;
        written = store.SetString(entry.Name, kIpValue, entry.IP) != 0 && written;
        written = store.SetDword(entry.Name, kPortValue, entry.Port) != 0 && written;
        written = store.SetDword(entry.Name, kConnectionTypeValue, entry.ConnectionType) != 0 && written;
        written = store.SetDword(entry.Name, kPriorityValue, entry.Priority) != 0 && written;
    }
    return written;
}
