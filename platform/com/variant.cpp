#include "platform/com/variant.h"

namespace {

bool InSubset(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I4:
        case VT_BSTR:
        case VT_BOOL:
        case VT_UNKNOWN:
            return true;
        default:
            return false;
    }
}

}  // namespace

void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->punkVal = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!InSubset(v->vt)) return DISP_E_BADVARTYPE;
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    if (v->vt == VT_UNKNOWN && v->punkVal) v->punkVal->Release();
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!InSubset(src->vt)) return DISP_E_BADVARTYPE;
    if (dest == src) return S_OK;
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) return cleared;
    if (src->vt == VT_BSTR && src->bstrVal) {
        const BSTR copy = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy) return E_OUTOFMEMORY;
        *dest = *src;
        dest->bstrVal = copy;
        return S_OK;
    }
    *dest = *src;
    if (src->vt == VT_UNKNOWN && src->punkVal) src->punkVal->AddRef();
    return S_OK;
}
