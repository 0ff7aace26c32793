/*
 * Tests the one-dimensional SAFEARRAY calls and the VARIANT subset they store: creation across a
 * table of bounds and element types, bounds-checked element reads and writes, the clear and copy
 * rules for VARIANTs, and null arguments. Arrays are held in a unique_ptr whose deleter calls
 * SafeArrayDestroy and expects S_OK, so each test also checks that what it made is destroyed
 * cleanly.
 */
#include "platform/com/safe_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace {

// kMin and kMax push bounds and indices to the edges of the LONG range, where the upper bound
// lower + count - 1 can leave it.
constexpr LONG kMin = std::numeric_limits<LONG>::min();
constexpr LONG kMax = std::numeric_limits<LONG>::max();
constexpr VARTYPE kDispatch = 9;  // a type outside the subset

// Writes the payload through lVal whatever vt is, so the tests can compare stored elements through
// lVal as well.
VARIANT Of(VARTYPE vt, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.lVal = value;
    return v;
}

struct ArrayDeleter {
    // unique_ptr calls the deleter only for a non-null pointer, so a refused creation is never
    // destroyed, and each real destruction must answer S_OK.
    void operator()(SAFEARRAY* a) const { EXPECT_EQ(SafeArrayDestroy(a), S_OK); }
};
using Array = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

}  // namespace

TEST(Variant, ClearAndCopyKeepToTheSubset) {
    VARIANT v = Of(VT_I4, -5);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);

    VARIANT target = Of(VT_I2, 1);
    VARIANT referenced = Of(VT_UINT, 7);
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &referenced;
    // Copying a VT_BYREF variant copies the pointer, not the referenced variant, so target.pvarVal
    // ends up equal to &referenced.
    EXPECT_EQ(VariantCopy(&target, &byRef), S_OK);
    EXPECT_EQ(target.vt, VT_BYREF | VT_VARIANT);
    EXPECT_EQ(target.pvarVal, &referenced);
    // Clearing a reference leaves the referenced variant alone.
    EXPECT_EQ(VariantClear(&target), S_OK);
    EXPECT_EQ(referenced.vt, VT_UINT);

    VARIANT foreign = Of(kDispatch, 0);
    // A failed clear leaves the variant as it was, vt still kDispatch.
    EXPECT_EQ(VariantClear(&foreign), DISP_E_BADVARTYPE);
    EXPECT_EQ(foreign.vt, kDispatch);
    target = Of(VT_UI4, 3);
    // A failed copy keeps the target's old value, VT_UI4 holding 3, rather than clearing it first.
    EXPECT_EQ(VariantCopy(&target, &foreign), DISP_E_BADVARTYPE);
    EXPECT_EQ(target.vt, VT_UI4);
    EXPECT_EQ(target.ulVal, 3u);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(&target, nullptr), E_INVALIDARG);
}

TEST(SafeArray, CreateVectorTable) {
    struct Case {
        const char* name;
        VARTYPE vt;
        LONG lower;
        ULONG count;
        bool made;
        LONG upper;
    };
    // upper is lower + count - 1: lower 1 with count 4 gives 4, and lower 0 with count 0 gives -1.
    // The refused bound rows would need kMax + 1, 0xFFFFFFFE (above kMax) and kMin - 1, none of
    // which fits a LONG; VT_I4 and by-reference VARIANTs are element types that are not offered.
    const Case cases[] = {
        {"bytes", VT_UI1, 0, 3, true, 2},
        {"variants from 1", VT_VARIANT, 1, 4, true, 4},
        {"empty", VT_UI1, 0, 0, true, -1},
        {"last index is the largest LONG", VT_UI1, kMax, 1, true, kMax},
        {"negative bounds", VT_VARIANT, -10, 5, true, -6},
        // The upper bound would leave the LONG range.
        {"past the largest LONG", VT_UI1, kMax, 2, false, 0},
        {"every ULONG", VT_VARIANT, 0, 0xFFFFFFFF, false, 0},
        {"empty below the smallest LONG", VT_UI1, kMin, 0, false, 0},
        {"element type not offered", VT_I4, 0, 3, false, 0},
        {"by reference", VT_BYREF | VT_VARIANT, 0, 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array array(SafeArrayCreateVector(c.vt, c.lower, c.count));
        // ASSERT ends the whole test at the first row whose outcome differs, and SCOPED_TRACE
        // names that row in the failure.
        ASSERT_EQ(array != nullptr, c.made);
        if (!array) continue;
        EXPECT_EQ(SafeArrayGetDim(array.get()), 1u);
        VARTYPE vt = 0;
        EXPECT_EQ(SafeArrayGetVartype(array.get(), &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        LONG bound = 0;
        EXPECT_EQ(SafeArrayGetLBound(array.get(), 1, &bound), S_OK);
        EXPECT_EQ(bound, c.lower);
        EXPECT_EQ(SafeArrayGetUBound(array.get(), 1, &bound), S_OK);
        EXPECT_EQ(bound, c.upper);
        // Only dimension 1 exists, so both 2 and 0 answer DISP_E_BADINDEX.
        EXPECT_EQ(SafeArrayGetUBound(array.get(), 2, &bound), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetLBound(array.get(), 0, &bound), DISP_E_BADINDEX);
    }
}

TEST(SafeArray, ElementsAreBoundsChecked) {
    Array bytes(SafeArrayCreateVector(VT_UI1, 1, 3));
    ASSERT_NE(bytes, nullptr);
    // With lower bound 1 and three elements the valid indices are 1 to 3; these five lie just
    // outside that range or at the LONG extremes.
    for (LONG index : {kMin, -1, 0, 4, kMax}) {
        SCOPED_TRACE(index);
        BYTE value = 0xAB;
        EXPECT_EQ(SafeArrayPutElement(bytes.get(), &index, &value), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetElement(bytes.get(), &index, &value), DISP_E_BADINDEX);
        // Still 0xAB after the failed Get shows that a refused read writes nothing to out.
        EXPECT_EQ(value, 0xAB);
    }
    for (LONG index = 1; index <= 3; ++index) {
        BYTE value = 0;
        EXPECT_EQ(SafeArrayGetElement(bytes.get(), &index, &value), S_OK);
        EXPECT_EQ(value, 0);  // new bytes are zero
        // Stores 0x10, 0x20 and 0x30 at indices 1, 2 and 3.
        value = static_cast<BYTE>(0x10 * index);
        EXPECT_EQ(SafeArrayPutElement(bytes.get(), &index, &value), S_OK);
    }
    LONG index = 2;
    BYTE value = 0;
    EXPECT_EQ(SafeArrayGetElement(bytes.get(), &index, &value), S_OK);
    EXPECT_EQ(value, 0x20);
    // Index 3 sits at offset 2 of pvData because storage starts at the lower bound: offset = index
    // - lower = 3 - 1.
    EXPECT_EQ(static_cast<BYTE*>(bytes->pvData)[2], 0x30);

    EXPECT_EQ(SafeArrayGetElement(nullptr, &index, &value), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(bytes.get(), nullptr, &value), E_INVALIDARG);
    EXPECT_EQ(SafeArrayPutElement(bytes.get(), &index, nullptr), E_INVALIDARG);
}

// Fills eight elements, one for each type of the subset including a VT_BYREF reference, then reads
// each back and compares type and payload.
TEST(SafeArray, VariantElementsHoldTheSubset) {
    Array array(SafeArrayCreateVector(VT_VARIANT, 0, 8));
    ASSERT_NE(array, nullptr);
    VARIANT referenced = Of(VT_I4, 30);
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &referenced;
    VARIANT small;
    VariantInit(&small);
    small.vt = VT_I2;
    small.iVal = -2;
    const VARIANT values[] = {Of(VT_EMPTY, 0), small,          Of(VT_I4, -3), Of(VT_UI4, 4),
                              Of(VT_INT, 5),   Of(VT_UINT, 6), Of(VT_UI1, 7), byRef};
    for (LONG i = 0; i < 8; ++i) {
        // Put takes a non-const pointer, so each value is first copied out of the const table.
        VARIANT in = values[i];
        ASSERT_EQ(SafeArrayPutElement(array.get(), &i, &in), S_OK);
    }
    for (LONG i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // out starts as a VT_I4 holding 99; Get overwrites it without clearing, which does no harm
        // to a plain value.
        VARIANT out = Of(VT_I4, 99);
        ASSERT_EQ(SafeArrayGetElement(array.get(), &i, &out), S_OK);
        EXPECT_EQ(out.vt, values[i].vt);
        EXPECT_EQ(out.lVal, values[i].lVal);
    }

    // A type outside the subset is refused and the element keeps what it held.
    LONG index = 2;
    VARIANT foreign = Of(kDispatch, 1);
    // Index 2 holds VT_I4 -3 from the table, so the read below shows the refused put left it
    // unchanged.
    EXPECT_EQ(SafeArrayPutElement(array.get(), &index, &foreign), DISP_E_BADVARTYPE);
    VARIANT out;
    ASSERT_EQ(SafeArrayGetElement(array.get(), &index, &out), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, -3);
    EXPECT_EQ(referenced.vt, VT_I4);  // destroying the array leaves referenced variants alone
}

// Null arrays and null out-pointers, checked call by call.
TEST(SafeArray, NullArguments) {
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    VARTYPE vt = 0;
    LONG bound = 0;
    EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, &bound), E_INVALIDARG);
    Array array(SafeArrayCreateVector(VT_UI1, 0, 1));
    EXPECT_EQ(SafeArrayGetVartype(array.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetLBound(array.get(), 1, nullptr), E_INVALIDARG);
}
