#include "tools/host/demo_priority_list.h"

#include "core/registry.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/entity_classes.h"
#include "failover/config_mgr_settings.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/base/code_page.h"

namespace host {

namespace {

// Where and under which GUID the configuration manager keeps its list.
constexpr const WCHAR* kStoreKey = TConfigMgrSettings::kStoreKey;
constexpr const GUID& kPriorityListGuid = TConfigMgrSettings::kPriorityListGuid;

constexpr const WCHAR* kBackupName = u"BACKUP-DIRECTORY";
constexpr const WCHAR* kBackupAddress = u"192.0.2.10";  // a documentation address: nothing answers there
constexpr uint32_t kPort = 7999;
constexpr uint32_t kNetworkConnection = 7999;  // the module's network protocol on this port
constexpr const WCHAR* kDirectoryName = u"DIRECTORY";
constexpr const WCHAR* kLoopback = u"127.0.0.1";
// Older than every list a store or a directory keeps (they stamp the time of a change): the demo list gives
// way to the first real list it is reconciled with, and is never sent over one.
constexpr double kDemoListVersion = 0.0;

}  // namespace

SeedResult SeedDemoPriorityList(std::string& description, std::optional<unsigned> directoryPort) {
    RegisterEntityClasses();
    TEntityConfigSerializer serializer;
    const TRegistryConfigLocation location(kStoreKey, TRegistry::kLocalMachine, u"");
    serializer.SetDatabase(CreateConfigDatabase(&location));
    // A list that cannot be read is still a list: seeding over it would replace the real one.
    switch (serializer.FindEntity(kPriorityListGuid)) {
        case TEntityPresence::kStored:
            return SeedResult::kStored;
        case TEntityPresence::kUnreadable:
            return SeedResult::kUnreadable;
        case TEntityPresence::kAbsent:
            break;
    }

    // The name the configuration manager will look for (stored, or the host name, stored by this read).
    const TStringEx systemId = TConfigMgrSettings().ReadSystemId();
    if (systemId.GetLength() == 0) return SeedResult::kNotSaved;
    const std::string systemName = text::Utf16ToUtf8(static_cast<const WCHAR*>(systemId));
    TPriorityListEntity list(kPriorityListGuid);
    if (directoryPort) {
        // The connection type is the port: the module's network protocol there.
        list.AddEntry(kDirectoryName, kLoopback, *directoryPort, *directoryPort, 0);
        list.AddEntry(systemId, systemId, *directoryPort, *directoryPort, 1);
        description = text::Utf16ToUtf8(kDirectoryName) + " (127.0.0.1:" + std::to_string(*directoryPort) +
                      ") primary, " + systemName + " backup";
    } else {
        list.AddEntry(systemId, kLoopback, kPort, kNetworkConnection, 0);
        list.AddEntry(kBackupName, kBackupAddress, kPort, kNetworkConnection, 1);
        description = systemName + " primary, " + text::Utf16ToUtf8(kBackupName) + " backup";
    }
    list.SetListVersion(kDemoListVersion);
    if (!serializer.SaveAllFields(list)) return SeedResult::kNotSaved;
    return SeedResult::kSeeded;
}

}  // namespace host
