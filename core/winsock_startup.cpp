#include "core/winsock_startup.h"

#include <mutex>

#include "Os/debug.h"
#include "platform/winsock/winsock.h"

namespace {

constexpr WORD kRequestedVersion = 0x0202;

std::mutex g_mutex;
LONG g_count = 0;
WSADATA g_data{};

}  // namespace

bool TWinsock::Startup() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_count > 0) {
        ++g_count;
        return true;
    }
    int error = WSAStartup(kRequestedVersion, &g_data);
    g_count = 1;
    if (error != 0) {
        Debug_Print(u"TWinsock::Startup: WSAStartup failed, error %d\n", error);
        return false;
    }
    return g_data.wVersion == kRequestedVersion;
}

bool TWinsock::Cleanup() {
    std::lock_guard<std::mutex> lock(g_mutex);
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
