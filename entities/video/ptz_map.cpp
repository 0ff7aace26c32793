/*
 * Implements the name table: slots are addressed by the low byte of an index, and SetName and
 * Clear keep the count of non-empty slots in step, so that Stream can write that count ahead of
 * the named slots.
 */
#include "entities/video/ptz_map.h"

#include <utility>

#include "core/stream_field.h"

namespace {

// Only the low byte is kept, so index 300 reaches slot 44 and 256 reaches slot 0.
uint8_t SlotOf(uint32_t index) {
    return static_cast<uint8_t>(index);
}

bool IsNamed(const TStringEx& name) {
    return name.GetLength() != 0;
}

}  // namespace

bool TPtzMap::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    if (bWrite) {
        int32_t named = static_cast<int32_t>(count);
        // The reader loops exactly this many times, so count must equal the number of named slots
        // written below.
        StreamField(stream, named, true, 0);
        for (uint32_t i = 0; i < names.size(); ++i) {
            if (!IsNamed(names[i])) continue;
            uint8_t index = static_cast<uint8_t>(i);
            StreamField(stream, index, true, 0);
            StreamField(stream, names[i], true, 0);
        }
        return true;
    }
    // Read aside, so that a failure leaves the table whole.
    TPtzMap read(GetCapacity());
    int32_t named = 0;
    StreamField(stream, named, false, 0);
    // A repeated index replaces the earlier name and the count stays right, because SetName counts
    // only changes between empty and named.
    for (uint32_t i = 0; i < static_cast<uint32_t>(named); ++i) {
        uint8_t index = 0;
        TStringEx name;
        StreamField(stream, index, false, 0);
        StreamField(stream, name, false, 0);
        (void)read.SetName(index, name);  // an index past the capacity is dropped
    }
    *this = std::move(read);
    return true;
}

const WCHAR* TPtzMap::GetName(uint32_t index) const {
    const uint8_t slot = SlotOf(index);
    if (slot >= names.size() || !IsNamed(names[slot])) return nullptr;
    return names[slot];
}

bool TPtzMap::SetName(uint32_t index, const WCHAR* name) {
    const uint8_t slot = SlotOf(index);
    if (slot >= names.size()) return false;
    // The count moves only when a slot changes between empty and named; renaming a named slot
    // leaves it as it is.
    const bool wasNamed = IsNamed(names[slot]);
    names[slot] = name;
    const bool named = IsNamed(names[slot]);
    if (named && !wasNamed) ++count;
    if (!named && wasNamed) --count;
    return true;
}

bool TPtzMap::RemoveName(uint32_t index) {
    return SetName(index, nullptr);
}

void TPtzMap::Clear() {
    for (TStringEx& name : names) name = static_cast<const WCHAR*>(nullptr);
    count = 0;
}
