/*
 * Implements the tracing back end. A process-wide recursive pthread mutex serialises every trace.
 * Each trace is formatted into one shared buffer, then sent to the installed sink or to standard
 * error, and also to the trace log when that is open. Debug_LockTrace and Debug_UnlockTrace count
 * the current thread's holds in a thread-local depth. Debug_Assert reads that depth after
 * releasing its own hold, to decide whether a message box may be shown. Opening a log first closes
 * the previous one, and closing writes an end mark before deleting the log object.
 */
#include "Os/debug.h"

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "Os/log_file.h"
#include "Os/posix/thread.h"
#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/os_version.h"
#include "platform/user/message_box.h"

std::atomic<bool> Debug_ConsoleOutput{true};
std::atomic<bool> Debug_TracePrefix{false};
std::atomic<bool> Debug_NoAssertBox{false};

namespace {

constexpr INT kTraceLogLines = 100000;
// 0x12012: the box is task-modal, not system-modal.
constexpr UINT kAssertBoxStyle = MB_ABORTRETRYIGNORE | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND;

// Statically initialised and never destroyed, so traces work from the first constructor to the last
// destructor of the process.
pthread_mutex_t g_traceLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Counts this thread's nested holds of g_traceLock. Because it is thread-local, Debug_Assert sees
// only its caller's outer holds once its own scoped hold has ended.
thread_local int t_traceLockDepth = 0;

// Used only under the trace lock.
WCHAR g_traceBuffer[kDebugTraceBufferSize];
TPutString g_putString = nullptr;
TLogFile* g_traceLog = nullptr;
bool g_traceLogOpen = false;

// Scoped hold of the trace lock. Because the mutex is recursive, a thread that already called
// Debug_LockTrace can still enter every function below.
class TraceLock {
public:
    TraceLock() { Debug_LockTrace(); }
    ~TraceLock() { Debug_UnlockTrace(); }
    TraceLock(const TraceLock&) = delete;
    TraceLock& operator=(const TraceLock&) = delete;
};

// Writes the prefix when it is on; returns its length.
size_t WritePrefix() {
    // An empty prefix leaves the buffer as an empty string, so the caller's text starts at offset
    // 0.
    g_traceBuffer[0] = 0;
    if (!Debug_TracePrefix.load(std::memory_order_relaxed)) return 0;
    // The returned length is where the caller's format begins. For example, a 10-character prefix
    // leaves 246 characters, terminator included.
    return static_cast<size_t>(
        FormatText(g_traceBuffer, kDebugTraceBufferSize, u"%x %d ", TThread_GetCurrentId(), GetTickCount()));
}

void PutText(const WCHAR* text) {
    if (g_putString) {
        g_putString(text);
        return;
    }
    // write may accept only part of the bytes, so the loop resumes at the first unwritten byte. It
    // gives up on an error or a zero-byte write.
    const std::string utf8 = text::Utf16ToUtf8(text);
    size_t done = 0;
    while (done < utf8.size()) {
        const ssize_t n = ::write(STDERR_FILENO, utf8.data() + done, utf8.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

void WriteTraceLogLocked(const WCHAR* text) {
    if (!g_traceLogOpen) return;
    DWORD count = 0;
    // The byte count is not used by the trace path.
    TLogFile_Write(g_traceLog, text, count);
}

void CloseTraceLogLocked() {
    if (g_traceLogOpen) {
        DWORD count = 0;
        // The end mark goes in before the close, so only a log that was actually opened gets it.
        TLogFile_Write(g_traceLog, u"\n\x1A", count);
        TLogFile_Close(g_traceLog);
        g_traceLogOpen = false;
    }
    // Runs even when the log never opened, so the object left by a failed TLogFile_Open is freed
    // too.
    TLogFile_Delete(g_traceLog);
    g_traceLog = nullptr;
}

}  // namespace

void Debug_Init() {}
void Debug_CreateTraceLock() {}
void Debug_DeleteTraceLock() {}
void Debug_Exit() {
    Debug_CloseTraceLog();
}

void Debug_LockTrace() {
    pthread_mutex_lock(&g_traceLock);
    ++t_traceLockDepth;
}

void Debug_UnlockTrace() {
    --t_traceLockDepth;
    pthread_mutex_unlock(&g_traceLock);
}

bool Debug_OpenTraceLog(const WCHAR* baseName) {
    TraceLock lock;
    // Reopening replaces the current log; the old one gets its end mark first.
    CloseTraceLogLocked();
    g_traceLog = TLogFile_New(baseName, kTraceLogLines);
    // Short-circuits, so TLogFile_Open is never called on a null object from TLogFile_New.
    g_traceLogOpen = g_traceLog && TLogFile_Open(g_traceLog);
    if (!g_traceLogOpen) CloseTraceLogLocked();
    return g_traceLogOpen;
}

void Debug_CloseTraceLog() {
    TraceLock lock;
    CloseTraceLogLocked();
}

bool Debug_WriteTraceLog(const WCHAR* text, DWORD& count) {
    TraceLock lock;
    if (g_traceLogOpen) TLogFile_Write(g_traceLog, text, count);
    // While the log is closed, count keeps its entry value, so a caller passing 0 gets false.
    return count > 0;
}

bool Debug_SetPutString(TPutString putString) {
    TraceLock lock;
    g_putString = putString;
    return true;
}

int Debug_PrintArgs(const WCHAR* format, const FormatArg* args, size_t count) {
    TraceLock lock;
    const size_t prefix = WritePrefix();
    const int written =
        FormatTextArgs(g_traceBuffer + prefix, kDebugTraceBufferSize - prefix, format, args, count);
    if (Debug_ConsoleOutput.load(std::memory_order_relaxed)) PutText(g_traceBuffer);
    WriteTraceLogLocked(g_traceBuffer);
    return written;
}

int Debug_Assert(const WCHAR* expression, const WCHAR* file, int line) {
    WCHAR report[kDebugTraceBufferSize];
    {
        TraceLock lock;
        const size_t prefix = WritePrefix();
        FormatText(g_traceBuffer + prefix, kDebugTraceBufferSize - prefix,
                   u"Assertion failed: %s, file %s, line %d\n", expression, file, line);
        PutText(g_traceBuffer);
        WriteTraceLogLocked(g_traceBuffer);
        // Copied while still locked, because another thread may overwrite g_traceBuffer once the
        // lock is released and before the box reads the text.
        std::memcpy(report, g_traceBuffer, sizeof report);
    }
    // The box waits for a person; it is never shown while this thread holds the trace lock, which would
    // stop every other thread's traces meanwhile.
    if (Debug_NoAssertBox.load(std::memory_order_relaxed) || t_traceLockDepth > 0) return 0;

    // On the NT family the box also goes to the interactive desktop when the caller is a service.
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // A failed GetVersionExW counts as not NT, so the service flag is left out.
    const bool nt = GetVersionExW(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    switch (MessageBoxW(nullptr, report, u"ASSERTION FAILED",
                        kAssertBoxStyle | (nt ? MB_SERVICE_NOTIFICATION : 0u))) {
        case IDRETRY:
            return 1;
        case IDIGNORE:
            return 0;
        // Covers IDABORT and also a box that could not be shown at all.
        default:
            Debug_CloseTraceLog();
            TThread_ExitProcess();
    }
}

bool Debug_GetModuleName(WCHAR* buffer, DWORD size) {
    // A null or zero-size buffer is left untouched, but the call still reports true.
    if (!buffer || size == 0) return true;
    char path[PATH_MAX];
    // One byte is kept back for the terminator, because readlink does not write one. On failure
    // the name stays empty and the caller gets an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::u16string name;
    if (n > 0) {
        path[n] = 0;
        const char* slash = std::strrchr(path, '/');
        name = text::Utf8ToUtf16(slash ? slash + 1 : path);
    }
    // Cut to size - 1 characters. For example, "os_debug_test" with size 4 keeps "os_" followed by
    // the terminator.
    const size_t length = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(buffer, name.data(), length * sizeof(WCHAR));
    buffer[length] = 0;
    return true;
}
