// The message texts of result codes, as data. Texts are formats for TStringEx::Format: a text that names
// the entity takes the entity's GUID text for "%s" before the code; the others take only the code (codes
// 8 and 9 take the HRESULT instead).
#pragma once

#include <cstdint>

#include "platform/base/types.h"

class TStringEx;

struct TResultMessage {
    uint32_t code;
    bool namesEntity;
    const WCHAR* text;
};

// The message of a code of the table; null for a code without one (and for codes 8 and 9).
const TResultMessage* FindResultMessage(uint32_t code);
// For codes 8 and 9: the text of one of the module's own HRESULTs, taking the HRESULT; null for others.
const WCHAR* FindModuleHResultMessage(HRESULT hr);
// For codes 8 and 9 with any other HRESULT: takes the system text of the HRESULT, then the HRESULT.
inline constexpr WCHAR kResultCallFailedText[] = u"A DCOM function call failed, %s\n(HRESULT 0x%08x)";
// The text of an unknown code without its "\n(error 0x%08x)" line; the error objects' fallback is this text
// alone.
extern const WCHAR kResultNoDescriptionText[];
inline constexpr WCHAR kResultErrorLine[] = u"\n(error 0x%08x)";

// The system's text for an HRESULT, without a final line break; for an HRESULT the system does not know,
// "IDispatch error #n" within the dispatch range 0x80040201..0x8004FFFF, else "Unknown error 0xXXXXXXXX".
void DescribeHResult(HRESULT hr, TStringEx& out);
