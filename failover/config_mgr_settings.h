// TConfigMgrSettings: the configuration manager's settings in the local machine's registry, under the
// fail-over key "Software\Norvane\VexarionORV" and the class key below it (ConfigList\{class id}), which the
// module's registration creates with its defaults. Every read tolerates a missing or unreadable value and
// answers the documented default. One thread at a time.
#pragma once

#include "core/registry.h"
#include "core/string_ex.h"
#include "platform/base/types.h"

class TConfigMgrSettings {
public:
    TConfigMgrSettings();

    static constexpr DWORD kDefaultListenPort = 7999;
    // The configuration store of the fail-over group's entities: this registry key of the local machine
    // (the registry provider's root), in which the one priority list is stored under kPriorityListGuid.
    // The host seeding a demo list and the tests take them from here.
    static constexpr const WCHAR* kStoreKey = u"SOFTWARE\\Norvane\\VexarionDirectory2.0";
    static constexpr GUID kPriorityListGuid = {
        0x8AC52405, 0x2E46, 0x4031, {0xAA, 0x14, 0xAE, 0xA7, 0x8C, 0x96, 0x85, 0xD8}};

    // "ApplicationActive" = 1 in the fail-over key.
    void MarkApplicationActive() const;
    // "SystemID" of the fail-over key, unchanged when not empty. Otherwise the local host name in upper
    // case, which is written back as "SystemID" (an unreadable host name gives the empty text, not stored).
    TStringEx ReadSystemId() const;
    // "SyncApp" of the class key; empty when missing.
    TStringEx ReadSyncApp() const;
    // "ReplicatorGuid" of the class key in braces; the null GUID when missing or not a GUID.
    GUID ReadReplicatorGuid() const;
    // "DefaultPort" of the fail-over key; when missing, unreadable or 0 it becomes 7999, written back.
    DWORD ReadListenPort() const;

    static const WCHAR* FailoverKey();
    // The class key, "%s\\%s\\%s" of the fail-over key, "ConfigList" and the class id in braces.
    const WCHAR* ClassKey() const { return classKey; }

private:
    TRegistry registry;
    TStringEx classKey;
};
