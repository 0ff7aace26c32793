/*
 * Implements TMotionMask, a TBitMask whose bits form a grid of columns x rows cells, with cell
 * (column, row) at bit row x columns + column. The number of set cells is cached in setCellCount,
 * and kUncounted marks the cache as stale. Every method that can change bits either resets the
 * cache or, as MarkMotion does, updates it, and GetSetCellCount recounts lazily. Only SetGridSize
 * resizes, keeping columns, rows and storage in step; Stream, the SAFEARRAY conversions and
 * Resample rely on it.
 */
#include "entities/video/motion_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/field_group.h"
#include "core/typed_stream.h"
#include "core/typed_value_variable.h"
#include "entities/values/signed_word_field.h"

namespace {

// The integer a VARIANT element holds; false for a type that holds none. A reference is followed once:
// a reference to a reference holds none (COM does not allow one, and a cycle would never end).
bool IntegerOf(const VARIANT& v, uint32_t& out, bool followReference = true) {
    switch (v.vt) {
        case VT_I2:
            // Sign-extended, so an I2 of -1 gives 0xFFFFFFFF.
            out = static_cast<uint32_t>(static_cast<int32_t>(v.iVal));
            return true;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            out = v.ulVal;
            return true;
        case VT_BYREF | VT_VARIANT:
            return followReference && v.pvarVal && IntegerOf(*v.pvarVal, out, false);
        default:
            return false;
    }
}

// Element index of the array as an integer: a byte, or a VARIANT's integer. known tells whether the element
// held one; false when the element cannot be read.
bool ReadElement(SAFEARRAY* array, bool bytes, LONG index, uint32_t& out, bool& known) {
    if (bytes) {
        BYTE byte = 0;
        if (FAILED(SafeArrayGetElement(array, &index, &byte))) return false;
        out = byte;
        known = true;
        return true;
    }
    VARIANT element;
    VariantInit(&element);
    if (FAILED(SafeArrayGetElement(array, &index, &element))) return false;
    // An element whose type holds no integer still counts as read; known tells the caller to
    // ignore its value.
    known = IntegerOf(element, out);
    (void)VariantClear(&element);  // the subset owns nothing
    return true;
}

}  // namespace

void TMotionMask::InvertAll() {
    TBitMask::InvertAll();
    setCellCount = kUncounted;
}

void TMotionMask::SetAll(bool set) {
    TBitMask::SetAll(set);
    setCellCount = kUncounted;
}

bool TMotionMask::SetBit(uint32_t index, uint8_t value) {
    setCellCount = kUncounted;
    return TBitMask::SetBit(index, value);
}

bool TMotionMask::SetGridSize(uint32_t newColumns, uint32_t newRows) {
    // Computed in 64 bits, so 65536 x 65536 is rejected instead of wrapping to 0.
    const uint64_t cells = static_cast<uint64_t>(newColumns) * newRows;
    if (cells > std::numeric_limits<uint32_t>::max()) return false;
    // The same size with storage already present keeps the bits; any other call frees them first.
    if (bytes && columns == newColumns && rows == newRows) return true;
    Free();
    setCellCount = kUncounted;
    columns = newColumns;
    rows = newRows;
    // A zero-cell grid succeeds with no storage; a failed allocation resets the grid to 0 x 0, so
    // columns and rows never describe missing storage.
    if (cells == 0 || Allocate(static_cast<uint32_t>(cells))) return true;
    columns = rows = 0;
    return false;
}

bool TMotionMask::SetImageSize(uint32_t lineCount, uint32_t) {
    // These line counts take 576 as the height; every other count takes 480, and either is divided
    // by kCellSize into rows.
    const bool tall = lineCount == 144 || lineCount == 288 || lineCount == 448 || lineCount == 576;
    return SetGridSize(kStandardColumns, (tall ? 576 : 480) / kCellSize);
}

void TMotionMask::Clear() {
    Free();
    columns = rows = 0;
    setCellCount = kUncounted;
}

void TMotionMask::ClearAll() {
    SetAll(false);
}

bool TMotionMask::SetCellAtPixel(int32_t x, int32_t y, bool set) {
    setCellCount = kUncounted;
    // Signed division, then bit row x columns + column: a pixel past the width lands on the next row, one
    // just left of the grid on its first column. In 64 bits, so no product wraps back into the mask.
    constexpr int32_t kCell = static_cast<int32_t>(kCellSize);
    const int64_t index = static_cast<int64_t>(y / kCell) * columns + x / kCell;
    // Rejects an index that is negative, as for y at or below -kCellSize, or one beyond 32 bits,
    // before the narrowing cast.
    if (index < 0 || index > std::numeric_limits<uint32_t>::max()) return false;
    return SetBit(static_cast<uint32_t>(index), set ? 1 : 0);
}

bool TMotionMask::MarkMotion(uint32_t column, uint32_t row, float dx, float dy) {
    // Each component is doubled and truncated. dx = 0.5 with dy = 0.5 gives 1 + 1 = 2 and counts;
    // dx = 0.9 alone gives 1 and does not.
    const double moved = std::fabs(std::trunc(2.0 * dx)) + std::fabs(std::trunc(2.0 * dy));
    // Written as a negation, so a NaN component also returns false.
    if (!(moved >= 2)) return false;
    if (column >= columns || row >= rows || IsCellSet(column, row)) return false;
    // SetCell resets the cache through SetBit, so the count is read first and then written back
    // one higher.
    const uint32_t count = setCellCount;
    SetCell(column, row, true);
    setCellCount = (count == kUncounted ? 0 : count) + 1;
    return true;
}

uint32_t TMotionMask::GetSetCellCount() const {
    if (setCellCount != kUncounted) return setCellCount;
    uint32_t count = 0;
    for (uint32_t i = 0; i < bitCount; ++i) count += GetBit(i);
    setCellCount = count;
    return count;
}

bool TMotionMask::IsCellSet(uint32_t column, uint32_t row) const {
    if (column >= columns || row >= rows) return false;
    return GetBit(row * columns + column) != 0;
}

// Unlike IsCellSet, this does not check column and row; MarkMotion and Resample pass only cells
// inside the grid.
void TMotionMask::SetCell(uint32_t column, uint32_t row, bool set) {
    SetBit(row * columns + column, set ? 1 : 0);
}

TMotionMask& TMotionMask::operator=(const TMotionMask& other) {
    if (&other == this) return *this;
    SetGridSize(other.columns, other.rows);
    if (other.bytes && other.bitCount) Copy(*this, other);
    setCellCount = other.setCellCount;
    return *this;
}

TMotionMask& TMotionMask::operator&=(const TMotionMask& other) {
    // Masks of different byte counts are left unchanged, but the cache is still reset.
    if (bytes && other.bytes && byteCount == other.byteCount)
        for (uint32_t i = 0; i < byteCount; ++i) bytes[i] &= other.bytes[i];
    setCellCount = kUncounted;
    return *this;
}

TMotionMask& TMotionMask::operator|=(const TMotionMask& other) {
    if (bytes && other.bytes && byteCount == other.byteCount)
        for (uint32_t i = 0; i < byteCount; ++i) bytes[i] |= other.bytes[i];
    setCellCount = kUncounted;
    return *this;
}

bool TMotionMask::operator==(const TMotionMask& other) const {
    // Either GetSetCellCount call may fill its cache; bitCount != 0 makes two empty masks unequal.
    return rows == other.rows && columns == other.columns && GetSetCellCount() == other.GetSetCellCount() &&
           bitCount == other.bitCount && bitCount != 0 &&
           std::memcmp(bytes.get(), other.bytes.get(), byteCount) == 0;
}

bool TMotionMask::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    if (bWrite) {
        // Dimensions go first, and the cell bytes follow only when there are bits; the reader
        // mirrors this by reading them only for a nonzero grid.
        StreamWordAsSigned(stream, columns, true);
        StreamWordAsSigned(stream, rows, true);
        if (bitCount) {
            TByteBufferValue cells(bytes.get(), byteCount);
            StreamElement(stream, cells, true);
        }
        return true;
    }

    uint32_t newColumns = 0;
    uint32_t newRows = 0;
    StreamWordAsSigned(stream, newColumns, false);
    StreamWordAsSigned(stream, newRows, false);
    const uint64_t cells = static_cast<uint64_t>(newColumns) * newRows;
    // The grid's bytes must be in the stream before they are allocated.
    if (cells > std::numeric_limits<uint32_t>::max()) TTypedStream::ThrowUnreadable();
    // For example, 10 x 10 = 100 cells need (100 + 7) / 8 = 13 bytes still in the stream.
    stream.RequireRemaining((cells + 7) / 8);
    TByteBufferValue read;
    if (cells) StreamElement(stream, read, false);
    if (!SetGridSize(newColumns, newRows)) TTypedStream::ThrowUnreadable();
    ClearAll();
    // ClearAll leaves any bytes the stream did not supply at zero; the copy is capped at
    // byteCount, so a longer element cannot overrun.
    if (read.GetData()) std::memcpy(bytes.get(), read.GetData(), std::min(read.GetSize(), byteCount));
    return true;
}

bool TMotionMask::Resample(const TMotionMask& source, TMotionMask& destination) {
    // Returns true only when the source is empty or the sizes match; scaled cases and a shape
    // larger one way and smaller the other return false, the latter leaving the destination
    // unchanged.
    if (source.rows == 0 || source.columns == 0) {
        destination.ClearAll();
        return true;
    }
    if (destination.rows == 0 || destination.columns == 0) {
        destination = source;
        return false;
    }
    if (destination.rows == source.rows && destination.columns == source.columns) {
        destination = source;
        return true;
    }
    if (destination.rows >= source.rows && destination.columns >= source.columns) {
        destination.ClearAll();
        // The factors are integers. A 2 x 2 source on a 5 x 4 destination gives fx = 2 and fy = 2,
        // so source cell (1, 1) fills columns 2 to 3 of rows 2 to 3, and column 4 stays clear.
        const uint32_t fx = destination.columns / source.columns;
        const uint32_t fy = destination.rows / source.rows;
        for (uint32_t r = 0; r < source.rows; ++r)
            for (uint32_t c = 0; c < source.columns; ++c) {
                if (!source.IsCellSet(c, r)) continue;
                for (uint32_t y = r * fy; y < (r + 1) * fy; ++y)
                    for (uint32_t x = c * fx; x < (c + 1) * fx; ++x) destination.SetCell(x, y, true);
            }
        return false;
    }
    if (destination.rows <= source.rows && destination.columns <= source.columns) {
        destination.ClearAll();
        const uint32_t fx = source.columns / destination.columns;
        const uint32_t fy = source.rows / destination.rows;
        for (uint32_t r = 0; r < destination.rows; ++r)
            for (uint32_t c = 0; c < destination.columns; ++c) {
                // A destination cell is set when any source cell in its fx x fy block is set; the
                // loops stop at the first one found.
                bool any = false;
                for (uint32_t y = r * fy; y < (r + 1) * fy && !any; ++y)
                    for (uint32_t x = c * fx; x < (c + 1) * fx && !any; ++x) any = source.IsCellSet(x, y);
                if (any) destination.SetCell(c, r, true);
            }
        return false;
    }
    return false;
}

bool TMotionMask::ToSafeArray(SAFEARRAY** out) const {
    if (!out) return false;
    *out = nullptr;
    // Columns and rows go into one byte each below, so the limit is checked first.
    if (columns > kMaxArrayDimension || rows > kMaxArrayDimension) return false;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, byteCount + 2);
    if (!array) return false;
    auto* elements = static_cast<BYTE*>(array->pvData);
    elements[0] = static_cast<BYTE>(columns);
    elements[1] = static_cast<BYTE>(rows);
    if (byteCount) std::memcpy(elements + 2, bytes.get(), byteCount);
    *out = array;
    return true;
}

bool TMotionMask::FromSafeArray(SAFEARRAY* array) {
    if (!array || SafeArrayGetDim(array) != 1) return false;
    VARTYPE vt = VT_EMPTY;
    LONG upper = 0;
    if (FAILED(SafeArrayGetVartype(array, &vt)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return false;
    const bool byteElements = vt == VT_UI1;

    uint32_t newColumns = 0;
    uint32_t newRows = 0;
    bool known = false;
    if (!ReadElement(array, byteElements, 0, newColumns, known)) return false;
    if (!known) newColumns = 0;
    if (!ReadElement(array, byteElements, 1, newRows, known)) return false;
    if (!known) newRows = 0;
    if (newColumns > kMaxArrayDimension || newRows > kMaxArrayDimension) return false;
    if (!SetGridSize(newColumns, newRows)) return false;

    // Stops at the array's last element or the grid's last byte, whichever comes first; bytes the
    // array does not reach, or whose element holds no integer, keep what SetGridSize left.
    for (LONG index = 2; index <= upper && static_cast<uint32_t>(index - 2) < byteCount; ++index) {
        uint32_t value = 0;
        if (!ReadElement(array, byteElements, index, value, known)) {
            // Earlier elements may already have changed bytes, so the cache is reset on failure as
            // well.
            setCellCount = kUncounted;
            return false;
        }
        if (known) bytes[index - 2] = static_cast<uint8_t>(value);
    }
    setCellCount = kUncounted;
    return true;
}

bool TMotionMask::DestroySafeArray(SAFEARRAY* array) {
    if (array) (void)SafeArrayDestroy(array);  // S_OK for every array these calls made
    return true;
}
