/*
 * Parses a debug argument such as "Timer,MsgQueue+" and adds each token's level change to the
 * named zone. Each step is echoed through Debug_Print. The argument is copied, cut to 256
 * characters, into a writable buffer, because wcstok and TakeLevelChange both write terminators
 * into it.
 */
#include "Os/debug.h"
#include "platform/base/wide_text.h"

namespace {

constexpr size_t kModuleNameSize = 256;
constexpr size_t kArgumentLength = 256;

void ListZones(const WCHAR* moduleName) {
    Debug_Print(u"Available debugging in %s:", moduleName);
    size_t i = 0;
    for (TDebugZone* zone : Debug_Zones()) {
        // A line break comes before every third name, giving three padded 20-character columns per
        // line.
        if (i++ % 3 == 0) Debug_Print(u"\r\n");
        Debug_Print(u"%-20s ", zone->m_szName);
    }
    Debug_Print(u"\r\n");
}

TDebugZone* FindZone(const WCHAR* name) {
    for (TDebugZone* zone : Debug_Zones())
        if (crt::wcscmp(zone->m_szName, name) == 0) return zone;
    return nullptr;
}

// Cuts the trailing run of '+' and '-' (from the first of them) off the token and returns the level change
// it asks for: +1, plus one per '+', minus one per '-'.
LONG TakeLevelChange(WCHAR* token) {
    // For example, "New+++-" finds its signs at "+++-", giving 1 + 3 - 1 = 3, and leaves "New".
    // Any text after the first sign is cut off as well.
    LONG change = 1;
    WCHAR* signs = crt::wcspbrk(token, u"+-");
    if (!signs) return change;
    for (const WCHAR* c = signs; *c; ++c) {
        if (*c == u'+') ++change;
        if (*c == u'-') --change;
    }
    *signs = 0;
    return change;
}

}  // namespace

bool Debug_ParseArg(const WCHAR* argument) {
    WCHAR moduleName[kModuleNameSize];
    Debug_GetModuleName(moduleName, kModuleNameSize);
    // One extra zeroed character keeps the copy terminated when wcsncpy fills all 256.
    WCHAR copy[kArgumentLength + 1] = {};
    if (argument) crt::wcsncpy(copy, argument, kArgumentLength);
    Debug_Print(u"Debugging %s in %s.\r\n", copy, moduleName);

    WCHAR* state = nullptr;
    // wcstok skips empty tokens, so "Timer,,Mutex" applies just two zones.
    for (WCHAR* token = crt::wcstok(copy, u",", &state); token; token = crt::wcstok(nullptr, u",", &state)) {
        if (token[0] == u'?') {
            ListZones(moduleName);
            // Tokens before the "?" have already been applied. The tokens after it are not.
            return false;
        }
        const LONG change = TakeLevelChange(token);
        TDebugZone* zone = FindZone(token);
        if (!zone) {
            Debug_Print(u"Debug_ParseArg: Unknown debug '%s'\r\n", token);
            // Earlier tokens stay applied; parsing just stops at the unknown name.
            return false;
        }
        // fetch_add returns the old level, so adding the change gives the new level that is
        // printed.
        const LONG level = zone->m_nLevel.fetch_add(change, std::memory_order_relaxed) + change;
        Debug_Print(u"Debug: %s(%d)\r\n", zone->m_szName, level);
    }
    return true;
}
