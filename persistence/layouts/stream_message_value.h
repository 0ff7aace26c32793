// Member objects stored as one Bin value that holds a complete memory-stream message: the 8-byte header
// (total length, tag 0) and the typed-value stream the object's Stream writes (flags 0). The motion mask
// and the PTZ name tables are kept this way.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/memory_stream.h"
#include "core/typed_stream.h"
#include "core/vexa_exception.h"
#include "persistence/store/config_store.h"

// The bytes of the Bin value name of folder; none when its size or its bytes cannot be read.
std::optional<std::vector<uint8_t>> ReadBinaryValue(TConfigStore& store, const WCHAR* folder,
                                                    const WCHAR* name);
// Stores the message in stream as the Bin value name of folder.
uint32_t WriteStreamMessage(TConfigStore& store, const WCHAR* folder, const WCHAR* name,
                            TMemoryStream& message);

// Writes object's stream message as the value.
template <class T>
uint32_t SetStreamMessage(TConfigStore& store, const WCHAR* folder, const WCHAR* name, const T& object) {
    TMemoryStream message(0x200);
    TTypedStream stream(message);
    // Writing only reads the object.
    if (!const_cast<T&>(object).Stream(stream, true, 0)) return 0;
    return WriteStreamMessage(store, folder, name, message);
}

// Reads the value into object: what streams in from it, or a default T when the bytes are not a message
// of T (cut, malformed, or a grid or count the bytes cannot hold); true either way. False, object
// unchanged, when the value cannot be read.
template <class T>
bool GetStreamMessage(TConfigStore& store, const WCHAR* folder, const WCHAR* name, T& object) {
    const std::optional<std::vector<uint8_t>> bytes = ReadBinaryValue(store, folder, name);
    if (!bytes) return false;
    TMemoryStream message(bytes->data(), static_cast<uint32_t>(bytes->size()));
    TTypedStream stream(message);
    T read;
    try {
        if (!message.IsValid() || !read.Stream(stream, false, 0)) read = T();
    } catch (const TVexaException&) {
        read = T();
    }
    object = read;
    return true;
}
