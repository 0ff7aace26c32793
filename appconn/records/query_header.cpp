/*
 * Reading and writing share one body, so the field order holds both ways.
 */
#include "appconn/records/query_header.h"

#include "appconn/records/record_elements.h"

bool TQueryHeader::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamTag6(stream, H1, bWrite);
    StreamTag6(stream, H2, bWrite);
    return true;
}
