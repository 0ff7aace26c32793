// FormatMessageW over the system's message table: the texts of the HRESULTs and Win32 error codes that
// the module may meet, held here as our own table in English.
//
// Contract of FormatMessageW(flags, source, id, language, buffer, size, arguments):
// - Only FORMAT_MESSAGE_FROM_SYSTEM is served (with FORMAT_MESSAGE_ALLOCATE_BUFFER and
//   FORMAT_MESSAGE_IGNORE_INSERTS allowed beside it); any other source returns 0. source and arguments
//   are not used (the texts have no inserts); the language is not used (every text is English).
// - The id is an HRESULT or a Win32 error code; an HRESULT of FACILITY_WIN32 finds the text of its
//   Win32 code. An id without a text returns 0 and leaves the buffer untouched.
// - Texts end in "\r\n", as the system's do. The result is the number of characters stored, terminator
//   excluded.
// - With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really a WCHAR** that receives a new text of at least
//   size characters; the caller frees it with LocalFree. Without it, buffer holds size characters; a text
//   that does not fit with its terminator returns 0 and stores nothing.
// - LocalFree(memory) frees a buffer that FormatMessageW allocated; null is accepted. It returns null.
// Any thread may call these.
#pragma once

#include "platform/base/types.h"

using HLOCAL = void*;

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(primary, sub) ((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary))

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPWSTR buffer, DWORD size,
                     void* arguments);
HLOCAL LocalFree(HLOCAL memory);
