// Reads arbitrary bytes as every old binary form the schema upgrade reads: as an object blob into the
// custom lists, the event/action map and the Event2Action list, and as a plain blob into a name table.
// Whatever parses must write and parse again to the same bytes; a name table must write the current form,
// which the current PTZ map reads back with the same names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/memory_stream.h"
#include "core/typed_stream.h"
#include "entities/devices/event2action_list.h"
#include "entities/video/ptz_map.h"
#include "persistence/upgrade/legacy_blob.h"
#include "persistence/upgrade/legacy_lists.h"
#include "persistence/upgrade/legacy_name_table.h"

namespace {

// The object as an object blob (version word 0).
std::vector<uint8_t> ObjectBlob(TStreamable& object) {
    TMemoryStream message(64);
    const uint32_t version = 0;
    (void)message.Write(&version, sizeof version, nullptr);
    TTypedStream stream(message);
    if (!object.Stream(stream, true, 0)) std::abort();
    return std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetSize());
}

template <class T>
void ReadObject(const uint8_t* data, size_t size) {
    T object;
    if (!ParseObjectBlob(data, static_cast<uint32_t>(size), object)) return;
    const std::vector<uint8_t> first = ObjectBlob(object);
    T again;
    if (!ParseObjectBlob(first.data(), static_cast<uint32_t>(first.size()), again)) std::abort();
    if (ObjectBlob(again) != first) std::abort();
}

void ReadNameTable(const uint8_t* data, size_t size, uint32_t slots) {
    TLegacyNameTable table(slots);
    if (!ParsePlainBlob(data, static_cast<uint32_t>(size), table)) return;
    TMemoryStream message(64);
    TTypedStream stream(message);
    if (!table.Stream(stream, true, 0)) std::abort();
    TPtzMap current(slots);
    if (!ParsePlainBlob(message.GetData(), message.GetSize(), current)) std::abort();
    if (current.GetCount() != table.GetCount()) std::abort();
    for (uint32_t i = 0; i < slots; ++i) {
        const WCHAR* a = table.GetName(i);
        const WCHAR* b = current.GetName(i);
        if (!a != !b || (a && TStringEx(a).Equals(b) == false)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    ReadObject<TLegacyCustomEventList>(data, size);
    ReadObject<TLegacyEventActionMap>(data, size);
    ReadObject<TEvent2ActionList>(data, size);
    ReadNameTable(data, size, 100);
    ReadNameTable(data, size, 5);
    return 0;
}
