// Conversions between UTF-16 and byte texts: the ANSI code page, fixed to Windows-1252, and UTF-8.
//
// Contract (the Windows calls):
// - Code pages: CP_ACP (0), CP_THREAD_ACP (3) and 1252 mean Windows-1252; CP_UTF8 (65001) is UTF-8. Any
//   other code page fails (returns 0). Flags are accepted and ignored.
// - A source length of -1 means the text with its terminator (the terminator is converted and counted);
//   otherwise exactly that many units are converted and no terminator is added.
// - A destination size of 0 asks only for the needed size. A destination too small fails: returns 0 (what
//   was written is not to be used).
// - Windows-1252: the five unassigned bytes 0x81 0x8D 0x8F 0x90 0x9D map to U+0081 etc. and back; a UTF-16
//   character with no byte becomes default_char (or '?'), and *used_default (when given) is set.
// - UTF-8: an ill-formed byte sequence decodes to U+FFFD; an unpaired surrogate encodes as U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

#define CP_ACP 0
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length, LPWSTR dest,
                        int dest_size);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length, LPSTR dest,
                        int dest_size, LPCSTR default_char, BOOL* used_default);

namespace text {

// UTF-16 to UTF-8 for files and the console; a null text gives "".
std::string Utf16ToUtf8(const WCHAR* s);
std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);

}  // namespace text
