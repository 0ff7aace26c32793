/*
 * Serves FormatMessageW for system messages from a fixed table of Win32 codes and HRESULTs, and
 * LocalFree frees the buffers it allocates. Lookup tries the id as given, then, for a failing
 * HRESULT of the Win32 facility, the Win32 code inside it. FormatMessageW accepts only system
 * lookups and copies the text with its terminator into the caller's buffer or a malloc'd one. It
 * returns the length without the terminator, or 0 on any failure.
 */
#include "platform/kernel/format_message.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/hresult.h"

namespace {

struct SystemMessage {
    DWORD id;
    const WCHAR* text;
};

// Win32 codes by their number, HRESULTs by their full value.
constexpr SystemMessage kSystemMessages[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {13, u"The data is invalid.\r\n"},
    {14, u"Not enough memory resources are available to complete this operation.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {126, u"The specified module could not be found.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {258, u"The wait operation timed out.\r\n"},
    {1460, u"This operation returned because the timeout period expired.\r\n"},
    {1722, u"The RPC server is unavailable.\r\n"},
    {10054, u"An existing connection was forcibly closed by the remote host.\r\n"},
    {10060,
     u"A connection attempt failed because the connected party did not properly respond after a "
     u"period of time, or established connection failed because connected host has failed to "
     u"respond.\r\n"},
    {10061, u"No connection could be made because the target machine actively refused it.\r\n"},
    {static_cast<DWORD>(E_UNEXPECTED), u"Catastrophic failure\r\n"},
    {static_cast<DWORD>(E_NOTIMPL), u"Not implemented\r\n"},
    {static_cast<DWORD>(E_NOINTERFACE), u"No such interface supported\r\n"},
    {static_cast<DWORD>(E_POINTER), u"Invalid pointer\r\n"},
    {static_cast<DWORD>(E_ABORT), u"Operation aborted\r\n"},
    {static_cast<DWORD>(E_FAIL), u"Unspecified error\r\n"},
    {static_cast<DWORD>(CLASS_E_NOAGGREGATION),
     u"Class does not support aggregation (or class object is remote)\r\n"},
    {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), u"ClassFactory cannot supply requested class\r\n"},
    {static_cast<DWORD>(REGDB_E_CLASSNOTREG), u"Class not registered\r\n"},
    {static_cast<DWORD>(REGDB_E_READREGDB), u"Could not read key from registry\r\n"},
    {static_cast<DWORD>(REGDB_E_WRITEREGDB), u"Could not write key to registry\r\n"},
    {static_cast<DWORD>(CO_E_NOTINITIALIZED), u"CoInitialize has not been called.\r\n"},
    {static_cast<DWORD>(CO_E_CLASSSTRING), u"Invalid class string\r\n"},
    {static_cast<DWORD>(CO_E_DLLNOTFOUND), u"DLL for class not found\r\n"},
    {static_cast<DWORD>(RPC_E_CHANGED_MODE), u"Cannot change thread mode after it is set.\r\n"},
    {static_cast<DWORD>(RPC_E_WRONG_THREAD),
     u"The application called an interface that was marshalled for a different thread.\r\n"},
    {static_cast<DWORD>(RPC_E_DISCONNECTED), u"The object invoked has disconnected from its clients.\r\n"},
    {static_cast<DWORD>(RPC_E_SERVERCALL_RETRYLATER),
     u"The message filter indicated that the application is busy.\r\n"},
    {static_cast<DWORD>(RPC_E_INVALID_OBJREF),
     u"The marshaled interface data packet (OBJREF) has an invalid or unknown format.\r\n"},
    {static_cast<DWORD>(DISP_E_TYPEMISMATCH), u"Type mismatch.\r\n"},
    {static_cast<DWORD>(DISP_E_BADINDEX), u"Invalid index.\r\n"},
};

// Linear scan; an id not in the table gives null.
const WCHAR* Find(DWORD id) {
    for (const SystemMessage& message : kSystemMessages)
        if (message.id == id) return message.text;
    return nullptr;
}

const WCHAR* Lookup(DWORD id) {
    if (const WCHAR* text = Find(id)) return text;
    const HRESULT hr = static_cast<HRESULT>(id);
    // Example: an HRESULT that wraps Win32 code 5 is not in the table itself, but it is a failure
    // of the Win32 facility, so HRESULT_CODE gives 5 and the access-denied text.
    if (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32) return Find(HRESULT_CODE(hr));
    return nullptr;
}

}  // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD id, DWORD, LPWSTR buffer, DWORD size, void*) {
    constexpr DWORD kServed =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    // Only FROM_SYSTEM lookups are served; any flag outside system, allocate, ignore-inserts and
    // the max-width bits, such as a string or module source or argument arrays, fails with 0.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & ~(kServed | FORMAT_MESSAGE_MAX_WIDTH_MASK)))
        return 0;
    // Null fails in both modes; with ALLOCATE_BUFFER it is where the new pointer is stored.
    if (!buffer) return 0;
    const WCHAR* text = Lookup(id);
    if (!text) return 0;
    size_t length = 0;
    while (text[length]) ++length;

    WCHAR* out = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // Allocates at least the caller's size in characters, more if the text needs it: a length
        // of 20 with size 0 allocates 21 characters.
        const size_t chars = length + 1 > size ? length + 1 : size;
        out = static_cast<WCHAR*>(std::malloc(chars * sizeof(WCHAR)));
        if (!out) return 0;
        *reinterpret_cast<WCHAR**>(buffer) = out;
    } else if (length + 1 > size) {
        // Without ALLOCATE_BUFFER, a buffer too small for the text plus its terminator fails with
        // 0 and nothing is written.
        return 0;
    }
    std::memcpy(out, text, (length + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(length);
}

HLOCAL LocalFree(HLOCAL memory) {
    // Buffers from ALLOCATE_BUFFER came from malloc, so free releases them; null is returned as
    // success.
    std::free(memory);
    return nullptr;
}
