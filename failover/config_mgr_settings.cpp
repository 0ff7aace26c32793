#include "failover/config_mgr_settings.h"

#include "core/guid.h"
#include "core/local_host_info.h"
#include "failover/config_mgr_interfaces.h"
#include "platform/base/wide_text.h"

namespace {

constexpr const WCHAR* kFailoverKey = u"Software\\Norvane\\VexarionORV";
constexpr const WCHAR* kConfigList = u"ConfigList";
constexpr const WCHAR* kApplicationActive = u"ApplicationActive";
constexpr const WCHAR* kSystemId = u"SystemID";
constexpr const WCHAR* kDefaultPort = u"DefaultPort";
constexpr const WCHAR* kSyncApp = u"SyncApp";
constexpr const WCHAR* kReplicatorGuid = u"ReplicatorGuid";

}  // namespace

TConfigMgrSettings::TConfigMgrSettings() : registry(TRegistry::kLocalMachine, TStringEx()) {
    TStringEx classId;
    TGuid::FormatText(classId, CLSID_NORVVexaConfigMgr);
    TStringEx::Format(classKey, u"%s\\%s\\%s", kFailoverKey, kConfigList, static_cast<const WCHAR*>(classId));
}

const WCHAR* TConfigMgrSettings::FailoverKey() {
    return kFailoverKey;
}

void TConfigMgrSettings::MarkApplicationActive() const {
    // A marker for others: the manager runs whether or not it could be written.
    (void)registry.SetDword(kFailoverKey, kApplicationActive, 1);
}

TStringEx TConfigMgrSettings::ReadSystemId() const {
    TStringEx systemId;
    (void)registry.GetString(kFailoverKey, kSystemId, systemId);  // missing: empty, then the host name
    if (systemId.GetLength() > 0) return systemId;

    TLocalHostInfo host;
    if (!host.Refresh() || host.GetHostName().GetLength() == 0) return TStringEx();
    systemId = host.GetHostName();
    crt::_wcsupr(systemId.GetBuffer());
    (void)registry.SetString(kFailoverKey, kSystemId, systemId);  // not stored: the next start asks again
    return systemId;
}

TStringEx TConfigMgrSettings::ReadSyncApp() const {
    TStringEx text;
    (void)registry.GetString(classKey, kSyncApp, text);  // missing: no applications
    return text;
}

GUID TConfigMgrSettings::ReadReplicatorGuid() const {
    TStringEx text;
    // A missing or malformed value parses to the null GUID.
    (void)registry.GetString(classKey, kReplicatorGuid, text);
    TGuid guid;
    guid.FromString(text);
    return *guid.GetGuid();
}

DWORD TConfigMgrSettings::ReadListenPort() const {
    DWORD port = 0;
    (void)registry.GetDword(kFailoverKey, kDefaultPort, port);  // missing or unreadable: 0, the default below
    if (port == 0) {
        port = kDefaultListenPort;
        (void)registry.SetDword(kFailoverKey, kDefaultPort, port);  // not stored: the default holds anyway
    }
    return port;
}
