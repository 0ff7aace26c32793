// SAFEARRAY: the COM array that carries its element type and bounds. Only one-dimensional arrays of bytes
// (VT_UI1) or of VARIANTs (VT_VARIANT, of the subset in variant.h) are offered, made by
// SafeArrayCreateVector; every element access is bounds-checked.
//
// Contract:
// - SafeArrayCreateVector(vt, lowerBound, count): a new array of count elements, indices lowerBound to
//   lowerBound + count - 1, bytes 0 or VARIANTs VT_EMPTY. Null for another element type, for bounds that
//   do not fit a LONG, or when memory runs out. The caller owns it and frees it with SafeArrayDestroy.
// - SafeArrayDestroy(array): clears every VARIANT element and frees the array; S_OK (also for null).
//   Never pass an array that these calls did not make.
// - SafeArrayGetDim(array): the number of dimensions (1); 0 for null.
// - SafeArrayGetVartype(array, &vt): the element type and S_OK; E_INVALIDARG for a null argument.
// - SafeArrayGetLBound / SafeArrayGetUBound(array, dimension, &bound): the lowest / highest index of
//   dimension 1 (the highest is lowest - 1 for an empty array) and S_OK; DISP_E_BADINDEX for another
//   dimension; E_INVALIDARG for a null argument.
// - SafeArrayGetElement(array, indices, out): copies the element at indices[0] into *out (a BYTE, or a
//   VARIANT, which is overwritten without being cleared) and S_OK. SafeArrayPutElement(array, indices,
//   value): the element takes *value (a BYTE, or a copy of a VARIANT; the element held before is cleared)
//   and S_OK. Both: DISP_E_BADINDEX for an index outside the bounds, E_INVALIDARG for a null argument,
//   and for a VARIANT outside the subset DISP_E_BADVARTYPE; a failure changes nothing.
// Any thread; a given array is used by one thread at a time.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/variant.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* out);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
