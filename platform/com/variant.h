// VARIANT: the COM value of one of several types, tagged by its VARTYPE. Only the integer types and the
// by-reference variant are offered; none of them owns memory, so a VARIANT of this subset may be copied
// byte for byte.
//
// Contract:
// - The types offered: VT_EMPTY, VT_I2 (iVal), VT_I4 (lVal), VT_UI4 (ulVal), VT_INT (intVal), VT_UINT
//   (uintVal), VT_UI1 (bVal) and VT_BYREF | VT_VARIANT (pvarVal: a variant the caller keeps alive; it is
//   never freed through the reference).
// - VariantInit(v): v becomes VT_EMPTY; whatever v held is not looked at.
// - VariantClear(v): v becomes VT_EMPTY and S_OK. A type outside the subset gives DISP_E_BADVARTYPE and
//   changes nothing; a null v gives E_INVALIDARG.
// - VariantCopy(dst, src): dst takes src's type and value (a by-reference variant copies the reference)
//   and S_OK. dst is cleared first, so it must hold a valid VARIANT. A type outside the subset in either
//   gives DISP_E_BADVARTYPE with dst unchanged; a null argument E_INVALIDARG.
// Any thread; a given VARIANT is used by one thread at a time.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"

using VARTYPE = USHORT;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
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
        VARIANT* pvarVal;
    };
};

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
