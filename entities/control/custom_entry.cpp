/*
 * Streams an entry's Id, deleted mark and Description, and compares two entries.
 */
#include "entities/control/custom_entry.h"

#include "core/stream_field.h"

bool TCustomEntry::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Id, bWrite, 0);
    // Any nonzero mark writes as true; reading stores back 1 or 0.
    bool deleted = Deleted != 0;
    StreamField(stream, deleted, bWrite, 0);
    if (!bWrite) Deleted = deleted ? 1 : 0;
    StreamField(stream, Description, bWrite, 0);
    return true;
}

bool TCustomEntry::Equals(const TCustomEntry& other) const {
    return Id == other.Id && Description.Equals(other.Description);
}
