/*
 * Marshals a stream command; the GUID goes first, before the kind, unlike the members' order.
 */
#include "appconn/records/stream_command.h"

#include "appconn/records/record_elements.h"

bool TStreamCommand::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Guid, bWrite, 0);
    StreamField(stream, Kind, bWrite, 0);
    StreamTag3(stream, Flag, bWrite);
    StreamTag3(stream, Value, bWrite);
    StreamField(stream, LongValue, bWrite, 0);
    return true;
}
