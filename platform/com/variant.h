// VARIANT: the COM value of one of several types, tagged by its VARTYPE, in the subset callers pass: the
// integer types, doubles, OLE dates, a BSTR, a boolean, an interface pointer, null, and the by-reference
// variant.
//
// Contract:
// - The types offered: VT_EMPTY, VT_NULL, VT_I2 (iVal), VT_I4 (lVal), VT_R8 (dblVal), VT_DATE (date),
//   VT_UI4 (ulVal), VT_INT (intVal), VT_UINT (uintVal), VT_UI1 (bVal), VT_BSTR (bstrVal, owned; null is
//   the empty text), VT_BOOL (boolVal: VARIANT_TRUE -1 or VARIANT_FALSE 0), VT_UNKNOWN (punkVal, one
//   reference owned) and VT_BYREF | VT_VARIANT (pvarVal: a variant the caller keeps alive; it is never
//   freed through the reference).
// - VariantInit(v): v becomes VT_EMPTY; whatever v held is not looked at (nothing it owned is freed).
// - VariantClear(v): frees what v owns (the BSTR, the interface's reference), v becomes VT_EMPTY and S_OK.
//   A type outside the subset gives DISP_E_BADVARTYPE and changes nothing; a null v gives E_INVALIDARG.
// - VariantCopy(dst, src): dst is cleared, then takes src's type and a copy of its value (a new BSTR of the
//   same byte length, a null one staying null; an added reference; a by-reference variant copies the
//   reference) and S_OK. dst must hold a valid VARIANT. A type outside the subset in either gives
//   DISP_E_BADVARTYPE, a text that cannot be copied E_OUTOFMEMORY, a null argument E_INVALIDARG; dst is
//   unchanged then. dst == src is S_OK and changes nothing.
// Any thread; a given VARIANT is used by one thread at a time.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_UI4 = 19,
    VT_INT = 22,
    VT_UINT = 23,
    VT_BYREF = 0x4000,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        BYTE bVal;
        SHORT iVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        double dblVal;
        DATE date;
        BSTR bstrVal;
        VARIANT_BOOL boolVal;
        IUnknown* punkVal;
        VARIANT* pvarVal;
    };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
