/*
 * Streams one priority entry field by field; a reader must use the same order.
 */
#include "entities/applications/priority_entry.h"

#include "core/stream_field.h"

void TPriorityEntry::Stream(TTypedStream& stream, bool bWrite) {
    StreamField(stream, Name, bWrite, 0);
    StreamField(stream, IP, bWrite, 0);
    StreamField(stream, Port, bWrite, 0);
    StreamField(stream, ConnectionType, bWrite, 0);
    StreamField(stream, Priority, bWrite, 0);
}
