// Helpers for tests that read and write typed streams: a stream's payload as bytes, and a stream holding
// given payload bytes.
#pragma once

#include <memory>
#include <vector>

#include "core/memory_stream.h"
#include "platform/base/types.h"

namespace typed_stream_test {

using Bytes = std::vector<BYTE>;

inline Bytes PayloadOf(TMemoryStream& stream) {
    return Bytes(stream.GetPayload(), stream.GetPayload() + stream.GetPayloadSize());
}

inline std::unique_ptr<TMemoryStream> StreamOf(const Bytes& payload) {
    auto stream = std::make_unique<TMemoryStream>(static_cast<uint32_t>(payload.size()));
    uint32_t written = 0;
    if (!payload.empty()) stream->Write(payload.data(), static_cast<uint32_t>(payload.size()), &written);
    return stream;
}

}  // namespace typed_stream_test
