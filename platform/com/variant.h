// VARIANT: the COM value of one of several types, tagged by its VARTYPE. The integer types, doubles, OLE
// dates, booleans, BSTRs and the by-reference variant are offered. A VT_BSTR variant owns its BSTR; no
// other type owns memory.
//
// Contract:
// - The types offered: VT_EMPTY, VT_I2 (iVal), VT_I4 (lVal), VT_R8 (dblVal), VT_DATE (date), VT_BSTR
//   (bstrVal: owned by the variant; null is the empty text), VT_BOOL (boolVal: VARIANT_TRUE or
//   VARIANT_FALSE), VT_UI4 (ulVal), VT_INT (intVal), VT_UINT (uintVal), VT_UI1 (bVal) and VT_BYREF |
//   VT_VARIANT (pvarVal: a variant the caller keeps alive; it is never freed through the reference).
// - VariantInit(v): v becomes VT_EMPTY; whatever v held is not looked at (a BSTR it held is not freed).
// - VariantClear(v): frees v's BSTR when it holds one; v becomes VT_EMPTY and S_OK. A type outside the
//   subset gives DISP_E_BADVARTYPE and changes nothing; a null v gives E_INVALIDARG.
// - VariantCopy(dst, src): dst takes src's type and value and S_OK; a BSTR is copied (same byte length,
//   a null BSTR stays null), a by-reference variant copies the reference. dst is cleared first, so it
//   must hold a valid VARIANT. A type outside the subset in either gives DISP_E_BADVARTYPE and a copy that
//   finds no memory E_OUTOFMEMORY, both with dst unchanged; a null argument E_INVALIDARG; dst == src S_OK.
// Any thread; a given VARIANT is used by one thread at a time.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_VARIANT = 12,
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
        VARIANT* pvarVal;
    };
};

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
