/*
 * Sizes, fills and marshals the motion bit grid. SetGridSize keeps existing cells when the size is
 * unchanged, and otherwise reallocates them all clear. Reading takes the dimensions into locals
 * and checks that the stream holds the whole buffer before SetGridSize allocates anything. It then
 * copies at most the grid's bytes, so an oversized buffer can't overrun the cells.
 */
#include "appconn/motion_grid.h"

#include <algorithm>

#include "appconn/record_elements.h"
#include "core/typed_value_variable.h"

namespace {

uint64_t ByteCount(uint32_t columns, uint32_t rows) {
    // The product is computed in 64 bits and rounded up to whole bytes: 3 x 5 = 15 bits gives 2
    // bytes.
    return (static_cast<uint64_t>(columns) * rows + 7) / 8;
}

// A byte-buffer element's tag and length word.
constexpr uint64_t kBufferHeaderSize = 5;

}  // namespace

bool TMotionGrid::SetGridSize(uint32_t newColumns, uint32_t newRows) {
    // For example, 65536 x 65536 = 2^32 is refused, which leaves the size and cells untouched.
    if (static_cast<uint64_t>(newColumns) * newRows > UINT32_MAX) return false;
    // An empty grid is reassigned even at the same size, so a 0 x 0 grid stays consistent.
    if (!cells.empty() && newColumns == columns && newRows == rows) return true;
    columns = newColumns;
    rows = newRows;
    cells.assign(ByteCount(columns, rows), 0);
    return true;
}

void TMotionGrid::SetCells(const std::vector<uint8_t>& bytes) {
    std::copy_n(bytes.begin(), std::min(bytes.size(), cells.size()), cells.begin());
}

bool TMotionGrid::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    if (bWrite) {
        StreamTag6(stream, columns, true);
        StreamTag6(stream, rows, true);
        // An empty grid writes no buffer; the reader mirrors this by returning before it reads
        // one.
        if (!cells.empty()) {
            TByteBufferValue buffer(cells.data(), static_cast<uint32_t>(cells.size()));
            stream.WriteValue(buffer);
        }
        return true;
    }
    uint32_t newColumns = columns;
    uint32_t newRows = rows;
    StreamTag6(stream, newColumns, false);
    StreamTag6(stream, newRows, false);
    const uint64_t bytes = ByteCount(newColumns, newRows);
    // For example, a 10 x 10 grid needs 13 cell bytes plus a 5-byte header, so 18 bytes must
    // remain.
    if (bytes) RequireRemaining(stream, kBufferHeaderSize + bytes);
    // The dimensions were read into locals, so a refused size leaves columns and rows as they
    // were.
    if (!SetGridSize(newColumns, newRows)) ThrowUnreadable();
    if (cells.empty()) return true;
    TByteBufferValue buffer;
    stream.ReadValue(buffer);
    // A short buffer leaves the remaining bytes as they were: cleared after a resize, or the old
    // cells when the size is unchanged.
    std::copy_n(buffer.GetData(), std::min<size_t>(buffer.GetSize(), cells.size()), cells.begin());
    return true;
}
