// The address of a directory on the INet protocol, as an application gives it: a host (a name or a dotted
// address) and an optional port, separated by a colon, a space or any run of them ("dir:7000",
// "dir: 7000", "dir 7000"). The port is read as a decimal number (_wtoi); a missing port, or one that
// reads as 0, is kDefaultPort.
//
// SplitINetAddress(text, address): true with the host and the port; false for a text without a host, and
// for a port that no connection can use (negative or above 65535). Text after the port is ignored.
#pragma once

#include <string>

#include "platform/base/types.h"

struct TINetAddress {
    static constexpr DWORD kDefaultPort = 5001;

    std::u16string host;
    DWORD port = kDefaultPort;
};

[[nodiscard]] bool SplitINetAddress(const WCHAR* text, TINetAddress& address);
