// Tracing, debug zones and assertions of the portability layer.
//
// Contract:
// - Debug zones: one TDebugZone per source module, all of them in one table of 39 in a fixed order (the order
//   of the "?" listing). Levels start at 0 and are read and written atomically, so any thread may test a zone
//   while Debug_ParseArg changes it. A module traces its details with DEBUG_TRACE (only while its level is at
//   least 1) and its warnings with Debug_Print (always).
// - The trace lock is one process-wide re-entrant lock that exists from the start: no call is needed before
//   tracing, and tracing during start-up or shutdown is safe. Debug_Init, Debug_CreateTraceLock,
//   Debug_DeleteTraceLock keep their names for callers and change nothing; Debug_Exit closes the trace log.
// - Debug_Print(format, args...): formats with the rules of platform/base/format.h into the one 256-character
//   trace buffer, after the prefix "%x %d " (thread id, milliseconds since start) when Debug_TracePrefix is
//   on. A longer trace is cut at the end of the buffer. Output, under the trace lock: the sink, or standard
//   error as UTF-8 when no sink is installed (only while Debug_ConsoleOutput is on), and the trace log when
//   it is open. Returns the number of characters kept from the caller's format (prefix excluded).
// - The trace lock is held across the sink call and the log write: a sink must not wait for another thread
//   that traces. Holding the lock (Debug_LockTrace) keeps several traces of one thread together.
// - Debug_Assert reports "Assertion failed: %s, file %s, line %d\n" to the sink or console (whatever
//   Debug_ConsoleOutput says) and the trace log, then, unless Debug_NoAssertBox is on, asks the user through
//   MessageBoxW, never while holding the trace lock. Retry returns 1, Ignore (and the box switched off)
//   returns 0; Abort, or a box that cannot be shown, closes the trace log and ends the process with exit
//   code -2 (254 as seen by a parent process).
// - Debug_ParseArg("Timer,MsgQueue+"): each comma-separated token names a zone; the level change starts at +1
//   and every '+' or '-' from the first of them adds or subtracts 1. "?" lists the zones and returns false;
//   an unknown name ends parsing with false. Only the first of two zones sharing a name is reached.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>

#include "platform/base/format.h"
#include "platform/base/types.h"

struct TDebugZone {
    std::atomic<LONG> m_nLevel;
    const WCHAR* m_szName;
};

inline bool Debug_ZoneOn(const TDebugZone& zone) {
    return zone.m_nLevel.load(std::memory_order_relaxed) >= 1;
}

// The zones, one per source module; the table order is the order of these declarations.
extern TDebugZone DebugZone_RendVousEx;
extern TDebugZone DebugZone_Semaphore;
extern TDebugZone DebugZone_Mutex;
extern TDebugZone DebugZone_Debug;
extern TDebugZone DebugZone_New;
extern TDebugZone DebugZone_LogFile;
extern TDebugZone DebugZone_winsock;
extern TDebugZone DebugZone_TINetProxyStub;
extern TDebugZone DebugZone_TINetDirectoryProxy;
extern TDebugZone DebugZone_TINetApplicationStub;
extern TDebugZone DebugZone_INetPlayerProxy;
extern TDebugZone DebugZone_INetArchiverProxy;
extern TDebugZone DebugZone_MsgQueue;
extern TDebugZone DebugZone_ChannelBuilder;
extern TDebugZone DebugZone_MulticastAsync;
extern TDebugZone DebugZone_UdpChannelAsync;
extern TDebugZone DebugZone_StreamChannel;
extern TDebugZone DebugZone_SyncMOChannel;
extern TDebugZone DebugZone_MulticastSocket;
extern TDebugZone DebugZone_ObjProxyStub;
extern TDebugZone DebugZone_TTCPService;
extern TDebugZone DebugZone_WTPService;
extern TDebugZone DebugZone_WDPLayer;
extern TDebugZone DebugZone_DatagrmService;
extern TDebugZone DebugZone_WTPActiveObj;
extern TDebugZone DebugZone_ChannelBuilder2;  // a second "ChannelBuilder": Debug_ParseArg never reaches it
extern TDebugZone DebugZone_WDPStream;
extern TDebugZone DebugZone_WDPStream2;  // a second "WDPStream": Debug_ParseArg never reaches it
extern TDebugZone DebugZone_Initiator;
extern TDebugZone DebugZone_Responder;
extern TDebugZone DebugZone_UdpWinsock;
extern TDebugZone DebugZone_Transaction;
extern TDebugZone DebugZone_InitiatorState;
extern TDebugZone DebugZone_ResponderState;
extern TDebugZone DebugZone_ConnectionTestClient;
extern TDebugZone DebugZone_ConnectionTester;
extern TDebugZone DebugZone_ActiveObject;
extern TDebugZone DebugZone_Rendezvous;
extern TDebugZone DebugZone_Timer;

inline constexpr size_t kDebugZoneCount = 39;
std::span<TDebugZone* const> Debug_Zones();

// The trace sink: receives each whole trace text (prefix included), under the trace lock.
using TPutString = void (*)(const WCHAR* text);

extern std::atomic<bool> Debug_ConsoleOutput;  // on at start
extern std::atomic<bool> Debug_TracePrefix;    // off at start
extern std::atomic<bool> Debug_NoAssertBox;    // off at start

inline constexpr size_t kDebugTraceBufferSize = 256;  // UTF-16 characters, terminator included

void Debug_Init();
void Debug_CreateTraceLock();
void Debug_Exit();
void Debug_DeleteTraceLock();
void Debug_LockTrace();
void Debug_UnlockTrace();

bool Debug_OpenTraceLog(const WCHAR* baseName);
void Debug_CloseTraceLog();
// Writes text to the trace log when it is open; true when the byte count reported (count on entry when the
// log is closed) is above 0.
bool Debug_WriteTraceLog(const WCHAR* text, DWORD& count);

bool Debug_SetPutString(TPutString putString);

int Debug_PrintArgs(const WCHAR* format, const FormatArg* args, size_t count);
template <class... Args>
int Debug_Print(const WCHAR* format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return Debug_PrintArgs(format, list, sizeof...(Args));
}

int Debug_Assert(const WCHAR* expression, const WCHAR* file, int line);

bool Debug_ParseArg(const WCHAR* argument);

// The exports by which other modules of the process take the sink and the debug argument.
using TModuleSetPutString = BOOL (*)(TPutString putString);
using TModuleParseDebugArg = BOOL (*)(const WCHAR* argument);
// Hand the sink / the argument to every other shared object of the process that exports
// "Module_SetPutString" / "Module_ParseDebugArg" (looked up in that object itself, not its dependencies).
void Debug_SetPutStringAllModules(TPutString putString);
void Debug_ParseArgAllModules(const WCHAR* argument);

// File name of the process's executable without its folder, cut to size - 1 characters; always true.
bool Debug_GetModuleName(WCHAR* buffer, DWORD size);

// True when the whole range is mapped with the access asked for (read, write, execute).
bool Debug_IsReadable(const void* address, size_t size);
bool Debug_IsWritable(void* address, size_t size);
bool Debug_IsCode(const void* address);

#define DEBUG_TRACE(zone, ...)                            \
    do {                                                  \
        if (Debug_ZoneOn(zone)) Debug_Print(__VA_ARGS__); \
    } while (0)

// Checked in builds without NDEBUG; the expression is not evaluated otherwise.
#ifdef NDEBUG
#define ASSERT(expr) ((void)0)
#else
#define ASSERT(expr) ((expr) ? (void)0 : (void)Debug_Assert(u"" #expr, u"" __FILE__, __LINE__))
#endif
