// TMotionMask: the grid of motion-detection cells of a video device, one bit per cell of 16 x 16 pixels,
// set where motion counts. Cell (column c, row r) is bit r x columns + c, top row first. A grid of columns
// x rows cells holds exactly that many bits; a standard grid is 704 pixels (44 columns) wide.
//
// The mask streams itself, converts to and from a one-dimensional SAFEARRAY for COM callers, sizes itself
// from the height of a video image and resamples a mask of one grid size onto another. It caches the
// number of set cells: every operation that changes cells or the grid marks the cache uncounted (or keeps
// it exact), and GetSetCellCount recounts when needed. One thread at a time.
#pragma once

#include <cstdint>

#include "entities/values/bit_mask.h"
#include "platform/com/safe_array.h"

class TTypedStream;

class TMotionMask : public TBitMask {
public:
    static constexpr uint32_t kCellSize = 16;
    static constexpr uint32_t kStandardColumns = 704 / kCellSize;
    // The largest columns and rows of the array forms, which carry them in one byte each.
    static constexpr uint32_t kMaxArrayDimension = 255;

    // An empty grid (0 x 0, no cells).
    TMotionMask() = default;
    TMotionMask(const TMotionMask& other) : TBitMask() { *this = other; }
    ~TMotionMask() override = default;

    // The cell operations of the base; each also marks the count uncounted.
    void InvertAll() override;
    void SetAll(bool set) override;
    bool SetBit(uint32_t index, uint8_t value) override;

    // Nothing when the cells exist and the size is already columns x rows. Otherwise the grid takes the
    // size with every cell clear (none for a size of 0). False, the grid left 0 x 0, when columns x rows
    // does not fit 32 bits or memory runs out.
    bool SetGridSize(uint32_t columns, uint32_t rows);
    // 44 columns by 36 rows for a line count of 144, 288, 448 or 576, else by 30; the width does not matter.
    bool SetImageSize(uint32_t lineCount, uint32_t pixelWidth);
    // No cells; grid 0 x 0.
    void Clear();
    // Every cell clear; the size stays.
    void ClearAll();
    // Sets or clears bit (y / 16) x columns + x / 16 (signed division): the cell under a pixel of the grid;
    // a pixel past the width lands on a cell of the next row. False only when that bit lies before the
    // first or past the last byte of the cells.
    bool SetCellAtPixel(int32_t x, int32_t y, bool set);
    // Sets the cell when the motion (dx, dy) is large enough (|trunc(2 dx)| + |trunc(2 dy)| at least 2) and
    // the cell was clear; the count stays exact. False when nothing was set.
    bool MarkMotion(uint32_t column, uint32_t row, float dx, float dy);
    // The number of set cells (counted when the cache is uncounted).
    uint32_t GetSetCellCount() const;
    // Whether the cell is set; false outside the grid.
    bool IsCellSet(uint32_t column, uint32_t row) const;

    uint32_t GetColumns() const { return columns; }
    uint32_t GetRows() const { return rows; }

    // The source's size, cached count and cells.
    TMotionMask& operator=(const TMotionMask& other);
    // With a mask of the same byte count, every byte ANDed (ORed); the count is uncounted in every case.
    TMotionMask& operator&=(const TMotionMask& other);
    TMotionMask& operator|=(const TMotionMask& other);
    // Same grid, same set-cell count, same non-zero bit count and equal cells: two empty masks differ. (!=
    // is its negation.)
    bool operator==(const TMotionMask& other) const;

    // Columns and rows (tag 6 each), then, when the grid has cells, the cell bytes (tag 11). Reading takes
    // the grid's size and cells from the stream; a grid with more cells than 32 bits hold or than the bytes
    // left could carry throws the unreadable-element exception before anything is allocated, and the
    // mask keeps what it held. True; malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    // Brings the source's cells onto the destination's grid: scaled up by whole factors when the
    // destination is at least as large both ways, scaled down (a cell set when any cell of its block is)
    // when it is at most as large both ways. A source without cells clears the destination (true); a
    // destination without a grid takes the source (false); equal grids are assigned (true); scaling
    // answers false; grids larger one way and smaller the other leave the destination unchanged (false).
    static bool Resample(const TMotionMask& source, TMotionMask& destination);

    // A new array of VT_UI1 from index 0: columns, rows, then the cell bytes; the caller frees it with
    // DestroySafeArray. False, *out null, when columns or rows exceed kMaxArrayDimension or the array
    // cannot be made.
    bool ToSafeArray(SAFEARRAY** out) const;
    // The reverse, from an array of VT_UI1 or of VARIANTs (VT_I2, VT_I4, VT_UI4, VT_INT, VT_UINT, or a
    // reference to one of these) from index 0: elements 0 and 1 give the grid, the rest the cell bytes (an
    // integer cut to its low byte; a VARIANT of another type leaves its byte alone; elements past the
    // cells are ignored). False, nothing changed, for a null array, another than one dimension, a grid
    // element that cannot be read, or columns or rows above kMaxArrayDimension; false, the bytes before it
    // kept, at a cell element that cannot be read.
    bool FromSafeArray(SAFEARRAY* array);
    // SafeArrayDestroy unless the array is null. True.
    static bool DestroySafeArray(SAFEARRAY* array);

private:
    static constexpr uint32_t kUncounted = 0xFFFFFFFF;

    void SetCell(uint32_t column, uint32_t row, bool set);

    uint32_t columns = 0;
    uint32_t rows = 0;
    mutable uint32_t setCellCount = kUncounted;
};
