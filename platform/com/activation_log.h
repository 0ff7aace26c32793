// Test seam: what each CoCreateInstanceEx was asked, so tests can see the server name and authentication
// information the module passes.
//
// Contract:
// - While an ActivationLog exists, every CoCreateInstanceEx whose arguments pass its checks appends one
//   record (on any thread), with the call's answer. The latest log made is the one written; when it ends,
//   the one before it is written again (logs are scoped: they end in the reverse order of their making).
//   Without a log nothing is recorded.
// - A record keeps copies, never the caller's pointers. Of an identity (COAUTHIDENTITY) only whether one was
//   given is kept: no user, domain or password is stored.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace com::testing {

struct AuthInfoRecord {
    DWORD authnSvc;
    DWORD authzSvc;
    std::optional<std::u16string> serverPrincName;
    DWORD authnLevel;
    DWORD impersonationLevel;
    bool identityGiven;
    DWORD capabilities;
};

struct ActivationRecord {
    CLSID clsid;
    DWORD context;
    bool serverInfoGiven;
    std::optional<std::u16string> serverName;  // none for a null name
    std::optional<AuthInfoRecord> authInfo;
    std::vector<IID> interfaces;
    HRESULT result;
};

class ActivationLog {
public:
    ActivationLog();
    ~ActivationLog();
    ActivationLog(const ActivationLog&) = delete;
    ActivationLog& operator=(const ActivationLog&) = delete;

    std::vector<ActivationRecord> Records() const;

    // For CoCreateInstanceEx: appends to the log in force, if any.
    static void Append(ActivationRecord record);

private:
    ActivationLog* m_earlier;
    mutable std::mutex m_lock;
    std::vector<ActivationRecord> m_records;
};

}  // namespace com::testing
