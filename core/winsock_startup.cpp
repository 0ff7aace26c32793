#include "core/winsock_startup.h"

#include <mutex>

#include "Os/debug.h"
#include "platform/winsock/winsock.h"

namespace {

constexpr WORD kRequestedVersion = 0x0202;

std::mutex g_mutex;
LONG g_count = 0;
WSADATA g_data{};

struct ErrorRow {
    INT error;
    TNetErrorCode code;
};

// Every number not listed is NetFailure, ERROR_IO_PENDING (997) and WSAEACCES (10013) explicitly so: a
// pending operation is not an outcome.
constexpr ErrorRow kErrorTable[] = {
    {0, NetSuccess},
    {ERROR_OPERATION_ABORTED, NetAborted},
    {WSAETIMEDOUT, NetTimedOut},
    {WSAEADDRINUSE, NetAddressInUse},
    {WSAEADDRNOTAVAIL, NetAddressNotAvailable},
    {WSAENOTSOCK, NetNotSocket},
    {WSAENETUNREACH, NetNetworkUnreachable},
    {WSAENOBUFS, NetNoBuffers},
    {WSAECONNABORTED, NetConnectionAborted},
    {WSAECONNRESET, NetConnectionReset},
    {WSAECONNREFUSED, NetConnectionRefused},
    {ERROR_PORT_UNREACHABLE, NetPortUnreachable},
};

// Takes a reference under the lock: the first one starts Windows Sockets. False when WSAStartup failed.
bool AddReferenceLocked() {
    if (g_count > 0) {
        ++g_count;
        return true;
    }
    const int error = WSAStartup(kRequestedVersion, &g_data);
    g_count = 1;
    if (error != 0) {
        Debug_Print(u"TWinsock::Startup: WSAStartup failed, error %d\n", error);
        return false;
    }
    return true;
}

// Gives back a reference under the lock: the last one stops Windows Sockets. False when WSACleanup failed.
bool ReleaseReferenceLocked() {
    if (g_count <= 0) {
        g_count = 0;
        return true;
    }
    if (--g_count > 0) return true;
    if (WSACleanup() != 0) {
        Debug_Print(u"TWinsock::Cleanup: WSACleanup failed, error %d\n", WSAGetLastError());
        return false;
    }
    return true;
}

}  // namespace

TWinsock::TWinsock() {
    std::lock_guard<std::mutex> lock(g_mutex);
    (void)AddReferenceLocked();  // a failure is traced; the next socket call reports it
}

TWinsock::TWinsock(const TWinsock&) : TWinsock() {}

TWinsock::~TWinsock() {
    std::lock_guard<std::mutex> lock(g_mutex);
    (void)ReleaseReferenceLocked();  // a failed clean-up is traced; nobody can act on it here
}

bool TWinsock::Startup() {
    std::lock_guard<std::mutex> lock(g_mutex);
    const bool wasStarted = g_count > 0;
    if (!AddReferenceLocked()) return false;
    return wasStarted || g_data.wVersion == kRequestedVersion;
}

bool TWinsock::Cleanup() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ReleaseReferenceLocked();
}

WORD TWinsock::GetVersion() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_data.wVersion;
}

TNetErrorCode TWinsock::MapError(INT error) {
    for (const ErrorRow& row : kErrorTable) {
        if (row.error == error) return row.code;
    }
    DEBUG_TRACE(DebugZone_winsock, u"TWinsock::MapError: error %d is a failure\n", error);
    return NetFailure;
}

TNetErrorCode TWinsock::GetLastError() {
    return MapError(WSAGetLastError());
}
