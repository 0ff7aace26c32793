// A second process for the registry tests. The hive folder comes from VEXA_REGISTRY_DIR.
//   registry_probe get <key> <value>          prints the REG_SZ value; exit 2 when missing
//   registry_probe hold <key> <value> <text>  writes it inside a transaction, prints "held", waits to be
//   killed registry_probe keep <key> <value> <text>  writes it (committed), prints "kept", waits to be killed
//   registry_probe set <key> <value> <text>   writes it and exits normally
//   registry_probe undo <key> <value> <text>  writes it inside a transaction, rolls that back and exits
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/registry_transaction.h"

namespace {

std::u16string Wide(const char* s) {
    return std::u16string(s, s + std::strlen(s));
}

int Get(const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 2;
    WCHAR text[256] = {};
    DWORD size = sizeof(text) - sizeof(WCHAR);
    LONG err =
        RegQueryValueExW(key, Wide(name).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (err != ERROR_SUCCESS) return 2;
    for (const WCHAR* p = text; *p; ++p) std::putchar(static_cast<char>(*p));
    return 0;
}

int Write(const char* path, const char* name, const char* value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 3;
    std::u16string text = Wide(value);
    if (RegSetValueExW(key, Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))) != ERROR_SUCCESS)
        return 3;
    RegCloseKey(key);
    return 0;
}

int WaitToBeKilled(const char* line) {
    std::puts(line);
    std::fflush(stdout);
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "get") == 0) return Get(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "hold") == 0) {
        registry::BeginTransaction();
        return Write(argv[2], argv[3], argv[4]) ? 3 : WaitToBeKilled("held");
    }
    if (argc == 5 && std::strcmp(argv[1], "keep") == 0)
        return Write(argv[2], argv[3], argv[4]) ? 3 : WaitToBeKilled("kept");
    if (argc == 5 && std::strcmp(argv[1], "set") == 0) return Write(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "undo") == 0) {
        registry::BeginTransaction();
        const int written = Write(argv[2], argv[3], argv[4]);
        return registry::RollbackTransaction() == ERROR_SUCCESS ? written : 3;
    }
    std::fputs("usage: registry_probe get <key> <value> | hold|keep|set|undo <key> <value> <text>\n", stderr);
    return 64;
}
