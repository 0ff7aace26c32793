// A shared object that takes the sink and the debug argument from other modules, as the module's own
// libraries do; it records what it was given.
#include <string>

#include "Os/debug.h"

namespace {
int g_setPutStringCalls = 0;
TPutString g_putString = nullptr;
std::u16string g_argument;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL Module_SetPutString(TPutString putString) {
    ++g_setPutStringCalls;
    g_putString = putString;
    return TRUE;
}

__attribute__((visibility("default"))) BOOL Module_ParseDebugArg(const WCHAR* argument) {
    g_argument = argument ? argument : u"";
    return TRUE;
}

__attribute__((visibility("default"))) int TestModule_SetPutStringCalls() {
    return g_setPutStringCalls;
}
__attribute__((visibility("default"))) TPutString TestModule_PutString() {
    return g_putString;
}
__attribute__((visibility("default"))) const WCHAR* TestModule_Argument() {
    return g_argument.c_str();
}
}
