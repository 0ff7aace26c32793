// TLocalHostInfo: the local host's name and its IPv4 addresses, read from the system's interfaces.
//
// While an object exists it holds one reference on the process-wide Windows Sockets start-up
// (TWinsock). One thread at a time per object.
#pragma once

#include <memory>

#include "core/string_ex.h"
#include "platform/base/types.h"

struct THostAddress {
    BYTE address[16] = {};  // network order
    DWORD length = 0;       // 4 for IPv4
    TStringEx text;         // dotted form
};

class TLocalHostInfo {
public:
    TLocalHostInfo();
    ~TLocalHostInfo();
    TLocalHostInfo(const TLocalHostInfo&) = delete;
    TLocalHostInfo& operator=(const TLocalHostInfo&) = delete;

    // Reads the host name and the addresses of the interfaces that are up (loopback excluded). False,
    // with nothing changed, when the host name cannot be read; a host without addresses has count 0.
    bool Refresh();

    const TStringEx& GetHostName() const { return hostName; }
    DWORD GetCount() const { return count; }
    const THostAddress* GetEntry(DWORD i) const { return i < count ? &entries[i] : nullptr; }
    // The i-th address as a number in host order (first byte most significant); -1 when i >= count.
    LONG GetAddress(DWORD i) const;

    // Writes "%d." for each of the first n - 1 bytes and "%d" for the last into dst (at least 4 * n
    // characters; n = 0 writes the empty text); returns dst.
    static WCHAR* FormatAddress(WCHAR* dst, const BYTE* bytes, DWORD n);

private:
    std::unique_ptr<THostAddress[]> entries;
    DWORD count = 0;
    TStringEx hostName;
};
