/*
 * Streams a sequence list with its header values and GUID ahead of the records, copies the whole
 * list, and reverses and caps its records.
 */
#include "entities/values/video_sequence_list.h"

#include <algorithm>

#include "core/stream_field.h"

bool TVideoSequenceList::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // Emptying the list first keeps records from an earlier read from mixing with the new ones.
    if (!bWrite) Clear();
    StreamField(stream, second, bWrite, 0);
    StreamField(stream, first, bWrite, 0);
    StreamField(stream, guid, bWrite, 0);
    return StreamItems(stream, bWrite, 0);
}

TVideoSequenceList& TVideoSequenceList::CopyFrom(const TVideoSequenceList& other) {
    Assign(other);
    first = other.first;
    second = other.second;
    guid = other.guid;
    return *this;
}

void TVideoSequenceList::Trim(uint32_t n) {
    // Example: records 1, 2, 3 with n 2 become 3, 2; with n 0xFFFFFFFF they only reverse.
    std::reverse(items.begin(), items.end());
    if (n != 0xFFFFFFFF && items.size() > n) items.resize(n);
}
