// A second process for the registry tests. The hive folder comes from VEXA_REGISTRY_DIR.
//   registry_probe get <key> <value>          prints the REG_SZ value; exit 2 when missing
//   registry_probe hold <key> <value> <text>  writes it inside a transaction, prints "held", waits to be
//   killed registry_probe keep <key> <value> <text>  writes it (committed), prints "kept", waits to be killed
//   registry_probe set <key> <value> <text>   writes it and exits normally
//   registry_probe undo <key> <value> <text>  writes it inside a transaction, rolls that back and exits
//   registry_probe serve                      answers lines from its input until it ends:
//     set <key> <value> <text>  writes it: "ok", or "error"
//     undo <key>                makes the key inside a transaction, keeps a handle on it and rolls the
//                               transaction back: "ok", or "error"
//     undone                    the error (a number) that a query on the kept handle answers
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// A line's words, split at spaces.
std::vector<std::string> Words(const char* line) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = line;; ++p) {
        if (*p == ' ' || *p == '\n' || *p == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p != ' ') return words;
        } else {
            word.push_back(*p);
        }
    }
}

int Serve() {
    HKEY undone = nullptr;
    char line[512];
    while (std::fgets(line, sizeof line, stdin)) {
        const std::vector<std::string> w = Words(line);
        std::string answer = "error";
        if (w.size() == 4 && w[0] == "set") {
            if (Write(w[1].c_str(), w[2].c_str(), w[3].c_str()) == 0) answer = "ok";
        } else if (w.size() == 2 && w[0] == "undo") {
            if (undone) RegCloseKey(undone);
            undone = nullptr;
            registry::BeginTransaction();
            const LONG made = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(w[1].c_str()).c_str(), 0, nullptr, 0,
                                              KEY_ALL_ACCESS, nullptr, &undone, nullptr);
            if (registry::RollbackTransaction() == ERROR_SUCCESS && made == ERROR_SUCCESS) answer = "ok";
        } else if (w.size() == 1 && w[0] == "undone" && undone) {
            DWORD values = 0;
            answer = std::to_string(RegQueryInfoKeyW(undone, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, &values, nullptr, nullptr, nullptr, nullptr));
        }
        std::puts(answer.c_str());
        std::fflush(stdout);
    }
    if (undone) RegCloseKey(undone);
    return 0;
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
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return Serve();
    std::fputs("usage: registry_probe get <key> <value> | hold|keep|set|undo <key> <value> <text> | serve\n",
               stderr);
    return 64;
}
