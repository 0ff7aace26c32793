/*
 * Implements a one-dimensional SAFEARRAY whose elements are VT_UI1 or VT_VARIANT.
 * SafeArrayCreateVector allocates a TSafeArrayBlock, holding the SAFEARRAY followed by the element
 * type, plus a zeroed data buffer, and hands out the SAFEARRAY's address. The other functions
 * recover the block from that pointer, so they accept only arrays made here. Element access goes
 * through ElementAt, which maps an index through the lower bound. SafeArrayDestroy clears VARIANT
 * elements before freeing the data and the block.
 */
#include "platform/com/safe_array.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The array as handed out, with the element type behind it. SAFEARRAY is the first member of a
// standard-layout struct, so a pointer to it is a pointer to the block.
struct TSafeArrayBlock {
    SAFEARRAY array;
    VARTYPE vt;
};

// Valid only for arrays made by SafeArrayCreateVector.
TSafeArrayBlock* BlockOf(SAFEARRAY* array) {
    return reinterpret_cast<TSafeArrayBlock*>(array);
}

// The element's address, or null when the index lies outside the bounds.
void* ElementAt(SAFEARRAY* array, LONG index) {
    const SAFEARRAYBOUND& bound = array->rgsabound[0];
    // 64-bit arithmetic keeps index minus bound from overflowing LONG. Example: lower bound -2
    // with 3 elements accepts indices -2 to 0; index 1 gives offset 3 and therefore null.
    const int64_t offset = static_cast<int64_t>(index) - bound.lLbound;
    if (offset < 0 || offset >= static_cast<int64_t>(bound.cElements)) return nullptr;
    return static_cast<BYTE*>(array->pvData) + static_cast<size_t>(offset) * array->cbElements;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
    if (vt != VT_UI1 && vt != VT_VARIANT) return nullptr;
    // The upper bound must fit a LONG so that SafeArrayGetUBound can return it. Example: lower
    // bound LONG max with count 2 gives max + 1 and is refused. Count 0 gives lowerBound - 1,
    // which is refused only for a lower bound of LONG min.
    const int64_t upper = static_cast<int64_t>(lowerBound) + count - 1;
    if (upper > std::numeric_limits<LONG>::max() || upper < std::numeric_limits<LONG>::min()) return nullptr;

    auto* block = new (std::nothrow) TSafeArrayBlock{};
    if (!block) return nullptr;
    const size_t size = vt == VT_UI1 ? 1 : sizeof(VARIANT);
    // All bits zero is a VT_EMPTY VARIANT.
    block->array.pvData = count ? std::calloc(count, size) : nullptr;
    if (count && !block->array.pvData) {
        delete block;
        return nullptr;
    }
    block->vt = vt;
    block->array.cDims = 1;
    block->array.cbElements = static_cast<ULONG>(size);
    // count becomes cElements and lowerBound becomes lLbound.
    block->array.rgsabound[0] = {count, lowerBound};
    return &block->array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    // A null array counts as destroyed.
    if (!array) return S_OK;
    TSafeArrayBlock* block = BlockOf(array);
    if (block->vt == VT_VARIANT) {
        auto* elements = static_cast<VARIANT*>(array->pvData);
        // Each VARIANT is cleared before the buffer is freed, so the values it holds are released.
        for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
            (void)VariantClear(&elements[i]);  // an element holds an offered type: cannot fail
    }
    std::free(array->pvData);
    delete block;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) {
    // 1 for any array made by SafeArrayCreateVector, 0 for null.
    return array ? array->cDims : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    if (!array || !vt) return E_INVALIDARG;
    *vt = BlockOf(array)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    // Only dimension 1 exists.
    if (dimension != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

// An empty array answers one below its lower bound: lower bound 5 with 0 elements gives 4.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dimension != 1) return DISP_E_BADINDEX;
    // Creation made sure that this fits.
    *bound = static_cast<LONG>(static_cast<int64_t>(array->rgsabound[0].lLbound) +
                               array->rgsabound[0].cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* out) {
    if (!array || !indices || !out) return E_INVALIDARG;
    // Only indices[0] is read, because the array has a single dimension.
    void* element = ElementAt(array, indices[0]);
    if (!element) return DISP_E_BADINDEX;
    if (BlockOf(array)->vt == VT_UI1) {
        *static_cast<BYTE*>(out) = *static_cast<BYTE*>(element);
        return S_OK;
    }
    auto* target = static_cast<VARIANT*>(out);
    // out is set to an empty VARIANT before the copy, and the caller owns the copy.
    VariantInit(target);
    return VariantCopy(target, static_cast<VARIANT*>(element));
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
    if (!array || !indices || !value) return E_INVALIDARG;
    void* element = ElementAt(array, indices[0]);
    if (!element) return DISP_E_BADINDEX;
    if (BlockOf(array)->vt == VT_UI1) {
        *static_cast<BYTE*>(element) = *static_cast<BYTE*>(value);
        return S_OK;
    }
    // A VARIANT element receives a copy of value, and the caller keeps its own.
    return VariantCopy(static_cast<VARIANT*>(element), static_cast<VARIANT*>(value));
}
