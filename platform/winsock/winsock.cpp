/*
 * Keeps a process-wide count of held start-ups under one mutex. WSAStartup fills the caller's data
 * and raises the count, WSACleanup lowers it or fails when none is held, and IsStarted reads it.
 * Call counters and one-shot failure errors sit beside the count in atomics, read and armed
 * through the test seams. Each call counts itself, then takes any armed failure before it checks
 * its arguments.
 */
#include "platform/winsock/winsock.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/kernel/last_error.h"

namespace {

constexpr WORD kHighVersion = MAKEWORD(2, 2);

std::mutex g_mutex;
unsigned g_started = 0;
std::atomic<unsigned> g_startup_calls{0};
std::atomic<unsigned> g_cleanup_calls{0};
std::atomic<int> g_fail_startup{0};
std::atomic<int> g_fail_cleanup{0};

}  // namespace

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    g_startup_calls.fetch_add(1);
    // exchange(0) reads the armed error and disarms it in one step, so only the next call fails. A
    // failure returned here leaves the start-up count unchanged.
    if (int error = g_fail_startup.exchange(0)) return error;
    if (!lpWSAData) return WSAEFAULT;
    if (LOBYTE(wVersionRequested) == 0) return WSAVERNOTSUPPORTED;
    std::memset(lpWSAData, 0, sizeof(*lpWSAData));
    // LOBYTE is the major version and HIBYTE the minor. 3.0 (major 3) and 2.3 (major 2, minor 3)
    // are both above the highest and get 2.2. 1.1 and 2.0 are granted as asked.
    bool above =
        LOBYTE(wVersionRequested) > 2 || (LOBYTE(wVersionRequested) == 2 && HIBYTE(wVersionRequested) > 2);
    lpWSAData->wVersion = above ? kHighVersion : wVersionRequested;
    lpWSAData->wHighVersion = kHighVersion;
    std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
    std::strcpy(lpWSAData->szSystemStatus, "Running");
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_started;
    return 0;
}

int WSACleanup() {
    g_cleanup_calls.fetch_add(1);
    // An armed failure reports through the last error, like the no-start-up case below, and leaves
    // the count untouched.
    if (int error = g_fail_cleanup.exchange(0)) {
        WSASetLastError(error);
        return SOCKET_ERROR;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_started == 0) {
        WSASetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    --g_started;
    return 0;
}

int WSAGetLastError() {
    // The same slot that WSASetLastError writes through SetLastError, so any later failing kernel
    // call overwrites it.
    return static_cast<int>(GetLastError());
}

namespace winsock {

bool IsStarted() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_started > 0;
}

}  // namespace winsock

namespace winsock {

unsigned StartupCalls() {
    return g_startup_calls.load();
}
unsigned CleanupCalls() {
    return g_cleanup_calls.load();
}
void FailNextStartup(int error) {
    g_fail_startup.store(error);
}
void FailNextCleanup(int error) {
    g_fail_cleanup.store(error);
}

}  // namespace winsock
