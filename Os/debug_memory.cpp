/*
 * Answers whether an address range is mapped with read, write or execute permission. It scans the
 * process's /proc/self/maps listing, which runs in ascending address order, and walks a coverage
 * cursor forward through adjacent mappings.
 */
#include <cstdint>
#include <cstdio>

#include "Os/debug.h"

namespace {

// True when [begin, end) is covered, without gaps, by mappings that carry the permission ('r', 'w' or 'x').
bool IsMapped(uintptr_t begin, uintptr_t end, char permission) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return false;
    // The column is the position of the flag in the four-letter permission field, for example
    // "r-xp", where 'x' sits at index 2.
    const int column = permission == 'r' ? 0 : permission == 'w' ? 1 : 2;
    uintptr_t covered = begin;
    char line[512];
    while (covered < end && std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &from, &to, perms) != 3) continue;
        // Only a mapping that contains the cursor moves it on. A gap leaves the cursor stuck until
        // end of file, and the result is then false. For example, [0x1000, 0x1004) inside
        // 0x1000-0x2000 moves the cursor to 0x2000, which is at or past the end, so the result is
        // true.
        if (from <= covered && covered < to) {
            if (perms[column] != permission) break;
            covered = to;
        }
    }
    std::fclose(maps);
    return covered >= end;
}

bool CheckRange(const void* address, size_t size, char permission) {
    if (!address) return false;
    const auto begin = reinterpret_cast<uintptr_t>(address);
    // An empty range is checked as one byte at the address.
    if (size == 0) size = 1;
    // Rejects a range whose end would wrap past the top of the address space.
    if (begin > UINTPTR_MAX - size) return false;
    return IsMapped(begin, begin + size, permission);
}

}  // namespace

bool Debug_IsReadable(const void* address, size_t size) {
    return CheckRange(address, size, 'r');
}
bool Debug_IsWritable(void* address, size_t size) {
    return CheckRange(address, size, 'w');
}
bool Debug_IsCode(const void* address) {
    return CheckRange(address, 1, 'x');
}
