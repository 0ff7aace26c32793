/*
 * Keeps one string table per module handle in a process-wide map guarded by a mutex. The register
 * and unregister calls fill and empty the map, and LoadStringW copies from it while holding the
 * same lock.
 */
#include "platform/kernel/string_resource.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

struct Tables {
    std::mutex lock;
    std::unordered_map<HINSTANCE, resources::StringTable> byModule;
};

// Never destroyed: libraries unload, and take their tables back, after static destructors ran.
Tables& AllTables() {
    static Tables& tables = *new Tables;
    return tables;
}

}  // namespace

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    Tables& tables = AllTables();
    std::lock_guard<std::mutex> hold(tables.lock);
    // Tables are found by the exact handle value, so a null handle finds only a table registered
    // under null.
    const auto table = tables.byModule.find(module);
    if (table == tables.byModule.end()) return 0;
    const auto entry = table->second.find(id);
    if (entry == table->second.end()) return 0;
    const std::u16string& s = entry->second;
    // Cuts to size - 1 to leave room for the terminator, so "Hello" with a size of 5 gives n = 4,
    // "Hell". An empty entry gives n = 0, the same result as a missing one.
    const size_t n = s.size() < static_cast<size_t>(size - 1) ? s.size() : static_cast<size_t>(size - 1);
    s.copy(buffer, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

namespace resources {

void RegisterStringTable(HINSTANCE module, StringTable table) {
    Tables& tables = AllTables();
    std::lock_guard<std::mutex> hold(tables.lock);
    tables.byModule[module] = std::move(table);
}

void UnregisterStringTable(HINSTANCE module) {
    Tables& tables = AllTables();
    std::lock_guard<std::mutex> hold(tables.lock);
    tables.byModule.erase(module);
}

}  // namespace resources
