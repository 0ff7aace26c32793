/*
 * Streams a list of 32-bit values as a count followed by each value, each a five-byte tag-6
 * element.
 */
#include "appconn/records/dword_list.h"

#include "appconn/records/record_elements.h"

namespace {

// A tag byte and four bytes.
constexpr uint64_t kValueElementSize = 5;

}  // namespace

bool TDwordList::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    uint32_t count = GetCount();
    if (bWrite) {
        StreamTag6(stream, count, true);
        for (uint32_t& value : values) StreamTag6(stream, value, true);
        return true;
    }
    // Cleared first, so a count refused below also leaves the list empty.
    Clear();
    StreamTag6(stream, count, false);
    // Checked before reserving: count 3 with ten bytes left needs 15 and throws; the product is
    // 64-bit.
    stream.RequireRemaining(count * kValueElementSize);
    try {
        values.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t value = 0;
            StreamTag6(stream, value, false);
            values.push_back(value);
        }
    } catch (...) {
        Clear();
        throw;
    }
    return true;
}
