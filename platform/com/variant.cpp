/*
 * Clears and copies VARIANTs of the offered subset, the tags IsOffered accepts; both calls refuse
 * any other tag before touching anything. VariantCopy prepares the whole copy (a new BSTR, an
 * added reference) before it clears dst, so a failure leaves dst as it was. The clear of dst
 * cannot fail, because dst's tag was checked first.
 */
#include "platform/com/variant.h"

namespace {

// VT_VARIANT is offered only together with VT_BYREF: such a variant is borrowed, so clearing and
// copying it never touch what pvarVal points at.
bool IsOffered(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R8:
        case VT_DATE:
        case VT_BSTR:
        case VT_BOOL:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_UI1:
        case VT_UNKNOWN:
        case VT_BYREF | VT_VARIANT:
            return true;
        default:
            return false;
    }
}

}  // namespace

void VariantInit(VARIANT* v) {
    if (!v) return;
    *v = VARIANT{};
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!IsOffered(v->vt)) return DISP_E_BADVARTYPE;
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    if (v->vt == VT_UNKNOWN && v->punkVal) v->punkVal->Release();
    *v = VARIANT{};
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    if (!IsOffered(src->vt) || !IsOffered(dst->vt)) return DISP_E_BADVARTYPE;
    if (dst == src) return S_OK;
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        // By bytes: an odd byte length survives the copy.
        copy.bstrVal =
            SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    }
    // The reference is added before dst is cleared: if dst holds the same object, the Release in
    // VariantClear could otherwise free it first.
    if (src->vt == VT_UNKNOWN && src->punkVal) src->punkVal->AddRef();
    (void)VariantClear(dst);  // offered, so it cannot fail
    *dst = copy;
    return S_OK;
}
