/*
 * Streams the filter's fields in a fixed order, base before derived, and resets the derived fields
 * to their defaults.
 */
#include "appconn/records/query_filter.h"

#include "appconn/records/record_elements.h"

bool TQueryFilterBase::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    Id1.Stream(stream, bWrite, 0);
    StreamTag6(stream, F1, bWrite);
    return true;
}

bool TQueryFilter::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    // Base fields come first; reader and writer must keep this same order.
    TQueryFilterBase::Stream(stream, bWrite, flags);
    StreamField(stream, FilterTime, bWrite, 0);
    Id2.Stream(stream, bWrite, 0);
    StreamTag6(stream, F3, bWrite);
    StreamTag6(stream, F2, bWrite);
    StreamField(stream, Text, bWrite, 0);
    return true;
}

void TQueryFilter::Reset() {
    Id1.Reset();
    Id2.Reset();
    FilterTime = TDateTime();
    F2 = 0xFFFFFFFF;
    F3 = 0xFFFFFFFF;
}
