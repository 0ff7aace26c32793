// BSTR: the COM string, with the Windows memory layout. A BSTR points at the first character; the 32-bit
// byte length of the text lies in the 4 bytes before it and a zero character follows the text. Strings
// come from one allocator and may cross the module's interfaces in either direction.
//
// Contract:
// - SysAllocString(text): a copy of a zero-terminated text; null for a null text or when memory runs out.
// - SysAllocStringLen(text, n): n characters; copies n from text (which must hold them) or, for a null
//   text, zero-fills them. Null when the size does not fit in 32 bits or memory runs out.
// - SysAllocStringByteLen(bytes, n): n bytes (n may be odd); copies from bytes or zero-fills for null.
//   The byte length is n, the character count n / 2; two zero bytes always follow.
// - SysStringLen / SysStringByteLen: the stored length in characters / bytes; 0 for a null BSTR. An
//   embedded zero is part of the length.
// - SysFreeString: frees a BSTR from these calls; null is accepted and ignored. Never pass any other pointer.
// Any thread may call these; a given BSTR is used by one thread at a time.
#pragma once

#include "platform/base/types.h"

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
void SysFreeString(BSTR text);
