#include "persistence/upgrade/legacy_name_table.h"

#include <utility>

#include "core/stream_field.h"
#include "persistence/upgrade/legacy_lists.h"

bool TLegacyNameTable::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    if (bWrite) return TPtzMap::Stream(stream, true, flags);
    // Read aside, so that a failure leaves the table whole.
    TPtzMap read(GetCapacity());
    int32_t count = 0;
    StreamField(stream, count, false, 0);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t index = 0;
        TStringEx name;
        StreamField(stream, index, false, 0);
        StreamLegacyAnsiText(stream, name, false);
        (void)read.SetName(index, name);  // an index past the slots is dropped
    }
    TPtzMap::operator=(std::move(read));
    return true;
}
