/*
 * Splits an address text into host and port, working on a copy because wcstok writes terminators
 * into the text it scans.
 */
#include "appconn/inet/inet_address.h"

#include <vector>

#include "platform/base/wide_text.h"

bool SplitINetAddress(const WCHAR* text, TINetAddress& address) {
    if (!text) return false;
    std::vector<WCHAR> copy(text, text + crt::wcslen(text) + 1);
    WCHAR* state = nullptr;
    const WCHAR* host = crt::wcstok(copy.data(), u": ", &state);
    if (!host) return false;
    const WCHAR* port = crt::wcstok(nullptr, u": ", &state);
    // A port such as "x" reads as 0 and so becomes kDefaultPort.
    const LONG number = port ? crt::_wtoi(port) : 0;
    if (number < 0 || number > 0xFFFF) return false;
    address.host = host;
    address.port = number == 0 ? TINetAddress::kDefaultPort : static_cast<DWORD>(number);
    return true;
}
