/*
 * Streams the id as one tag-6 element, all ones when unset.
 */
#include "appconn/records/optional_id.h"

#include "appconn/records/record_elements.h"

bool TOptionalId::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamTag6(stream, Value, bWrite);
    return true;
}
