/*
 * Compares and streams TConnectionInfo's five fields. The same Stream call both writes and reads,
 * so its statement order is the wire order in both directions.
 */
#include "entities/values/connection_info.h"

#include "core/stream_field.h"

bool TConnectionInfo::operator!=(const TConnectionInfo& other) const {
    return IpAddress != other.IpAddress || Port != other.Port || SecondPort != other.SecondPort ||
           ConnectionType != other.ConnectionType || Guid != other.Guid;
}

bool TConnectionInfo::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, ConnectionType, bWrite, 0);
    StreamField(stream, IpAddress, bWrite, 0);
    StreamField(stream, Port, bWrite, 0);
    StreamField(stream, SecondPort, bWrite, 0);
    StreamField(stream, Guid, bWrite, 0);
    return true;
}
