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

const WCHAR* TConfigMgrSettings::FailoverKey() { return kFailoverKey; }

void TConfigMgrSettings::MarkApplicationActive() const { registry.SetDword(kFailoverKey, kApplicationActive, 1); }

TStringEx TConfigMgrSettings::ReadSystemId() const {
    TStringEx systemId;
    registry.GetString(kFailoverKey, kSystemId, systemId);
    if (systemId.GetLength() > 0) return systemId;

    TLocalHostInfo host;
    if (!host.Refresh() || host.GetHostName().GetLength() == 0) return TStringEx();
    systemId = host.GetHostName();
    crt::_wcsupr(systemId.GetBuffer());
    registry.SetString(kFailoverKey, kSystemId, systemId);
    return systemId;
}

TStringEx TConfigMgrSettings::ReadSyncApp() const {
    TStringEx text;
    registry.GetString(classKey, kSyncApp, text);
    return text;
}

GUID TConfigMgrSettings::ReadReplicatorGuid() const {
    TStringEx text;
    registry.GetString(classKey, kReplicatorGuid, text);
    // A missing or malformed value parses to the null GUID.
    TGuid guid;
    guid.FromString(text);
    return *guid.GetGuid();
}

DWORD TConfigMgrSettings::ReadListenPort() const {
    DWORD port = 0;
    registry.GetDword(kFailoverKey, kDefaultPort, port);
    if (port == 0) {
        port = kDefaultListenPort;
        registry.SetDword(kFailoverKey, kDefaultPort, port);
    }
    return port;
}
