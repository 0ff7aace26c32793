#include "persistence/layouts/stream_message_value.h"

#include <algorithm>

std::optional<std::vector<uint8_t>> ReadBinaryValue(TConfigStore& store, const WCHAR* folder,
                                                    const WCHAR* name) {
    uint32_t size = 0;
    if (!store.GetValueSize(folder, name, &size)) return std::nullopt;
    // Never an empty buffer: a store may take a null one for a question about the size.
    std::vector<uint8_t> bytes(std::max<uint32_t>(size, 1));
    if (!store.GetBinary(folder, name, bytes.data(), &size) || size > bytes.size()) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

uint32_t WriteStreamMessage(TConfigStore& store, const WCHAR* folder, const WCHAR* name,
                            TMemoryStream& message) {
    return store.SetBinary(folder, name, message.GetData(), message.GetSize());
}
