/*
 * Reads the host name and interface addresses from the platform's winsock helpers into an owned
 * array of entries. Each entry keeps the raw bytes, their length and the dotted text. The
 * constructor and destructor pair one Startup with one Cleanup.
 */
#include "core/local_host_info.h"

#include <cstring>
#include <string>

#include "core/winsock_startup.h"
#include "platform/base/format.h"
#include "platform/winsock/host_interfaces.h"

TLocalHostInfo::TLocalHostInfo() {
    TWinsock::Startup();
}

TLocalHostInfo::~TLocalHostInfo() {
    TWinsock::Cleanup();
}

// The name is read first, so a failure returns before any member changes.
bool TLocalHostInfo::Refresh() {
    std::string name;
    if (!winsock::HostName(name)) return false;
    std::vector<winsock::IPv4Address> found = winsock::InterfaceAddresses();

    hostName = name.c_str();
    count = 0;
    entries.reset();
    if (found.empty()) return true;
    // The array is sized to the addresses found, and count grows as each entry is filled.
    entries = std::make_unique<THostAddress[]>(found.size());
    for (const winsock::IPv4Address& a : found) {
        THostAddress& entry = entries[count++];
        std::memcpy(entry.address, a.data(), a.size());
        entry.length = static_cast<DWORD>(a.size());
        WCHAR text[16];
        entry.text = FormatAddress(text, entry.address, entry.length);
    }
    return true;
}

LONG TLocalHostInfo::GetAddress(DWORD i) const {
    if (i >= count) return -1;
    const BYTE* a = entries[i].address;
    return static_cast<LONG>((DWORD{a[0]} << 24) | (DWORD{a[1]} << 16) | (DWORD{a[2]} << 8) | DWORD{a[3]});
}

WCHAR* TLocalHostInfo::FormatAddress(WCHAR* dst, const BYTE* bytes, DWORD n) {
    WCHAR* out = dst;
    *out = u'\0';
    for (DWORD i = 0; i < n; ++i)
        out += FormatText(out, 5, i + 1 < n ? u"%d." : u"%d", static_cast<int>(bytes[i]));
    return dst;
}
