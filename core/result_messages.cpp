/*
 * Holds the code-to-text table, the texts of the module's own HRESULTs and the fallback text, each
 * found by a linear scan that returns null for an absent key, so the choice between table text,
 * HRESULT text and fallback rests with the caller. DescribeHResult asks the system for an
 * HRESULT's text and, when the system has none, builds a dispatch or unknown-error text.
 */
#include "core/result_messages.h"

#include "core/string_ex.h"
#include "platform/base/hresult.h"
#include "platform/kernel/format_message.h"

namespace {

#define VEXA_MAKER_WEB_ADDRESS u"https://www.norvane.example"

// Codes 8 and 9 have no entry, so FindResultMessage gives null for them; entries with namesEntity
// true take the GUID text for %s before the %08x code, and codes 0 and 0x401 have no code line at
// all.
constexpr TResultMessage kResultMessages[] = {
    {0, false, u"No Error: The operation completed successfully."},
    {1, false, u"The operation failed.\n(error 0x%08x)"},
    {2, false, u"It's a test of the DCOM connection!\n(error 0x%08x)"},
    {3, false, u"Please check your password or username\n(error 0x%08x)"},
    {4, false,
     u"You are correctly identified, but you have not been granted the privilege to run this application.\n"
     u"(error 0x%08x)"},
    {5, true, u"The requested entity is unknown, the guid may be invalid. GUID(%s)\n(error 0x%08x)"},
    {6, false, u"The requested DCOM interface is not supported in this application\n(error 0x%08x)"},
    {7, false, u"The computer your are communicate with isn't connected on the network.\n(error 0x%08x)"},
    {10, true,
     u"The entity your are trying to delete isn't present on the vexarion network (GUID: %s)\n(error "
     u"0x%08x)"},
    {11, false, u"The connection between 2 entity is refused because they are incompatible.\n(error 0x%08x)"},
    {12, true, u"Trying to connect to an unknown encoder (GUID: %s)\n(error 0x%08x)"},
    {13, true, u"Trying to connect to an unknown decoder (GUID: %s)\n(error 0x%08x)"},
    {14, false,
     u"The entity name you've typed already exists in the directory. Please choose another name.\n(error "
     u"0x%08x)"},
    {15, false, u"The request failed because a timeout has expired.\n(error 0x%08x)"},
    {0x251, false, u"The archiver is not running on the specified DEZE Archiver.\n(error 0x%08x)"},
    {0x252, false, u"There is no recorded video for the requested sequence.\n(error 0x%08x)"},
    {0x253, false, u"A database query has failed.\n(error 0x%08x)"},
    {0x254, false, u"Unable to establish a TCP connection to open the requested sequence.\n(error 0x%08x)"},
    {0x255, false, u"A file is not found in the requested sequence.\n(error 0x%08x)"},
    {0x256, false,
     u"Export could not be completed because the encryption has changed in the exported sequence.\n"
     u"(error 0x%08x)"},
    {0x257, false,
     u"Export could not be completed because an error occurred while creating a file.\n(error 0x%08x)"},
    {0x301, false, u"Unable to establish an Internet connection with the remote machine.\n(error 0x%08x)"},
    {0x302, false, u"The Internet connection to the directory was lost.\n(error 0x%08x)"},
    {0x401, false, u"The operation has been canceled by the user."},
    {0x501, false,
     u"The Device ID has been refuse because it's already use by another Device.\n(error 0x%08x)"},
    {0x1001, false, u"The video file is empty.\n(error 0x%08x)"},
    {0x1002, false, u"There is no video in the specified time period.\n(error 0x%08x)"},
    {0x1003, false, u"An error occurred while saving the image to a file.\n(error 0x%08x)"},
    {0x1004, false, u"An error occurred while printing the image.\n(error 0x%08x)"},
    {0x1005, false, u"An error occurred while accessing the current playback image.\n(error 0x%08x)"},
};

struct ModuleHResultMessage {
    HRESULT hr;
    const WCHAR* text;
};

// Matched by exact HRESULT; the first three are HRESULTs that IsFailure tolerates, while
// 0x8004000D has a text yet still counts as a failure.
constexpr ModuleHResultMessage kModuleHResultMessages[] = {
    {VexaHr(0x8004000A),
     u"A network functions call failed, the cookie on the server is invalid.\n(HRESULT 0x%08x)"},
    {VexaHr(0x8004000B),
     u"A network functions call failed, the Directory is overloaded, this request has been ignored.\n"
     u"(HRESULT 0x%08x)"},
    {VexaHr(0x8004000C),
     u"A network functions call failed, the current application isn't the same version as the Directory.\n"
     u"(HRESULT 0x%08x)"},
    {VexaHr(0x8004000D),
     u"A network functions call failed, the current application isn't connected to the Directory.\n"
     u"(HRESULT 0x%08x)"},
};

}  // namespace

// Ends without the error line; callers that need the code append kResultErrorLine, as the
// unknown-code texts in the tests show.
const WCHAR kResultNoDescriptionText[] =
    u"There's no description available for this Error Code, please advise Norvane " VEXA_MAKER_WEB_ADDRESS;

const TResultMessage* FindResultMessage(uint32_t code) {
    for (const TResultMessage& message : kResultMessages)
        if (message.code == code) return &message;
    return nullptr;
}

const WCHAR* FindModuleHResultMessage(HRESULT hr) {
    for (const ModuleHResultMessage& message : kModuleHResultMessages)
        if (message.hr == hr) return message.text;
    return nullptr;
}

void DescribeHResult(HRESULT hr, TStringEx& out) {
    WCHAR* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the buffer and stores its address
    // in text, which is why the pointer's address is passed cast to LPWSTR and why LocalFree must
    // release it.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                        static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (length && text) {
        DWORD end = length;
        // System texts end in a carriage return and line feed; stripping them lets the text sit
        // right before the HRESULT line, as with "Unspecified error" for E_FAIL, and the length
        // test of 2 keeps end - 1 inside the text.
        if (end >= 2 && text[end - 1] == u'\n') {
            --end;
            if (text[end - 1] == u'\r') --end;
        }
        // Writing the terminator over the first stripped character shortens the text in place
        // before it is copied.
        text[end] = 0;
        TStringEx::CopyText(out, text);
        LocalFree(text);
        return;
    }
    // Without a system text, an HRESULT in 0x80040201..0x8004FFFF is named by its offset from
    // 0x80040200. For example, 0x80040205 gives (0x80040205 - 0x200) & 0xFFFF = 5, and 0x8004FFFF
    // gives 0xFDFF = 65023. 0x80040200 itself gives 0, so it fails the dispatch test and prints as
    // Unknown error 0x80040200, in upper-case hex.
    const auto bits = static_cast<DWORD>(hr);
    const DWORD dispatchNumber = (bits - 0x200) & 0xFFFF;
    if (bits >= 0x80040200 && bits <= 0x8004FFFF && dispatchNumber != 0)
        TStringEx::Format(out, u"IDispatch error #%d", static_cast<int>(dispatchNumber));
    else
        TStringEx::Format(out, u"Unknown error 0x%0lX", hr);
}
