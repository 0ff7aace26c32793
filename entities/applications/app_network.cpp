/*
 * Streams LocalIp and then LocalPort through StreamField in that same order whether reading or
 * writing.
 */
#include "entities/applications/app_network.h"

#include "core/stream_field.h"

bool TAppNetwork::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, LocalIp, bWrite, 0);
    StreamField(stream, LocalPort, bWrite, 0);
    return true;
}
