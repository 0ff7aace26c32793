// TOpaqueBytes: bytes that a class carries without looking inside (an application's Interface): they
// travel as one byte-buffer element (tag 11), an empty value as length 0. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/typed_stream.h"
#include "core/typed_value_variable.h"

struct TOpaqueBytes {
    // Reading replaces the bytes; a length beyond the stream throws the stream's exception and changes
    // nothing. Flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t) {
        if (bWrite) {
            TByteBufferValue element(Bytes.data(), static_cast<uint32_t>(Bytes.size()));
            stream.WriteValue(element);
            return true;
        }
        TByteBufferValue element;
        stream.ReadValue(element);
        Bytes.assign(element.GetData(), element.GetData() + element.GetSize());
        return true;
    }

    bool operator==(const TOpaqueBytes&) const = default;

    std::vector<uint8_t> Bytes;
};
