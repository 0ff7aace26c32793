// VARIANT: the COM value of several types, in the subset the module's callers pass: empty, null, a 32-bit
// integer, a BSTR, a boolean and an interface pointer.
//
// Contract:
// - VariantInit(v): v becomes VT_EMPTY; whatever it held is not freed.
// - VariantClear(v): frees what v owns (a BSTR is freed, an interface released) and makes it VT_EMPTY;
//   S_OK. DISP_E_BADVARTYPE, v unchanged, for a type outside the subset; E_INVALIDARG for null.
// - VariantCopy(dest, src): dest is cleared, then holds a copy of src (a new BSTR, an added reference);
//   S_OK, or E_OUTOFMEMORY (dest empty) when the text cannot be copied, DISP_E_BADVARTYPE for a type
//   outside the subset.
// A VT_BOOL holds VARIANT_TRUE (-1) or VARIANT_FALSE (0). Any thread may call these; a given VARIANT is
// used by one thread at a time.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
};

inline constexpr HRESULT DISP_E_BADVARTYPE = VexaHr(0x80020008);

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BSTR bstrVal;
        VARIANT_BOOL boolVal;
        IUnknown* punkVal;
    };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
