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
