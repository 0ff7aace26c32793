/*
 * Streams the second header value before the first, then the records; a read clears the list
 * first.
 */
#include "entities/values/event_action_record_list.h"

#include "core/stream_field.h"

bool TEventActionRecordList::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    if (!bWrite) Clear();
    StreamField(stream, second, bWrite, 0);
    StreamField(stream, first, bWrite, 0);
    return StreamItems(stream, bWrite, 0);
}
