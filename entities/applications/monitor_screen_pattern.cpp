/*
 * Reads or writes a monitor screen pattern: the decoder and encoder GUIDs, the tile, then one
 * pattern per screen.
 */
#include "entities/applications/monitor_screen_pattern.h"

#include "core/stream_field.h"

bool TMonitorScreenPattern::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, MonitorCurrentDecoder, bWrite, 0);
    StreamField(stream, MonitorCurrentEncoder, bWrite, 0);
    StreamField(stream, MonitorCurrentTile, bWrite, 0);
    // One field per screen, kScreens in all, in index order.
    for (uint32_t& pattern : MonitorCurrentPattern) StreamField(stream, pattern, bWrite, 0);
    return true;
}
