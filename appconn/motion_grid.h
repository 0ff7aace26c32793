// TMotionGrid: the grid of motion cells that a motion query carries: columns x rows cells, one bit each,
// row by row, most significant bit of the first byte first. This layer only copies and marshals it.
//
// Stream form: columns (tag 6), rows (tag 6), then the cell bytes as one byte buffer (tag 11) only when
// the grid has cells. Reading brings the grid to the size read (all cells clear when the size changes)
// and copies at most the grid's bytes from the buffer. A grid whose bytes the stream cannot hold is
// refused before anything is allocated (the typed stream's exception; the grid stays as it was).
// One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

class TTypedStream;

class TMotionGrid {
public:
    TMotionGrid() = default;
    TMotionGrid(const TMotionGrid& other) = default;
    TMotionGrid& operator=(const TMotionGrid& other) = default;
    virtual ~TMotionGrid() = default;

    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    // Unless the grid already has cells of that size: columns x rows cells, all clear (none when either
    // is 0). False, grid unchanged, when the cells would pass 4 GiB of bits.
    bool SetGridSize(uint32_t columns, uint32_t rows);
    uint32_t GetColumns() const { return columns; }
    uint32_t GetRows() const { return rows; }
    // The cell bytes (ceil(columns x rows / 8) of them).
    const std::vector<uint8_t>& GetCells() const { return cells; }
    // Copies as many of bytes as the grid holds; the rest of the grid stays.
    void SetCells(const std::vector<uint8_t>& bytes);

    bool operator==(const TMotionGrid& other) const = default;

private:
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::vector<uint8_t> cells;
};
