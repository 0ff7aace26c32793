// GUID services of COM: new GUIDs and the braced text form.
//
// Contract:
// - CoCreateGuid(out): a random version-4 GUID (RFC 4122 variant) from the system's random source; S_OK,
//   or E_POINTER for a null out, or E_FAIL when no random bytes can be had (out is then unchanged).
// - StringFromGUID2(guid, buffer, size): writes the 38-character form
//   "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal) and a zero; returns 39, the
//   characters written with the zero. Returns 0 and writes nothing when size is below 39 or buffer is null.
// - CLSIDFromString(text, out): parses exactly the braced form, hexadecimal digits in either case, nothing
//   before or after it; S_OK. Any other text gives CO_E_CLASSSTRING and the null GUID in out; a null text
//   gives the null GUID and S_OK. A null out gives E_INVALIDARG. Class names are not looked up.
// Any thread may call these.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"

HRESULT CoCreateGuid(GUID* guid);
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
