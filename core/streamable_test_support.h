// Test helpers for streamed objects: byte vectors, hex literals, streams built from bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/memory_stream.h"
#include "core/object_factory.h"
#include "core/streamable.h"
#include "core/typed_stream.h"
#include "platform/base/types.h"

namespace streamable_test {

// A byte vector that tests print as hex.
struct Bytes : std::vector<uint8_t> {
    using std::vector<uint8_t>::vector;
    friend void PrintTo(const Bytes& bytes, std::ostream* out) {
        static const char digits[] = "0123456789ABCDEF";
        for (uint8_t b : bytes) *out << digits[b >> 4] << digits[b & 15] << ' ';
    }
};

// "4F 01 02 00" -> the bytes.
inline Bytes Hex(const std::string& text) {
    std::istringstream in(text);
    Bytes out;
    std::string byte;
    while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes GuidBytes(const GUID& guid) {
    const auto* p = reinterpret_cast<const uint8_t*>(&guid);
    return Bytes(p, p + sizeof guid);
}

inline Bytes PayloadOf(TMemoryStream& stream) {
    return Bytes(stream.GetPayload(), stream.GetPayload() + stream.GetPayloadSize());
}

inline std::unique_ptr<TMemoryStream> StreamOf(const Bytes& payload) {
    auto stream = std::make_unique<TMemoryStream>(static_cast<uint32_t>(payload.size()));
    if (!payload.empty()) stream->Write(payload.data(), static_cast<uint32_t>(payload.size()), nullptr);
    return stream;
}

// The object's own Stream output (no stamp, no class id).
inline Bytes Streamed(const TStreamable& object, uint32_t flags) {
    TMemoryStream bytes(512);
    TTypedStream stream(bytes);
    const_cast<TStreamable&>(object).Stream(stream, true, flags);
    return PayloadOf(bytes);
}

// Reads payload into object with its Stream; true when every byte was consumed.
inline bool ReadInto(TStreamable& object, const Bytes& payload) {
    auto bytes = StreamOf(payload);
    TTypedStream stream(*bytes);
    object.Stream(stream, false, 0);
    return bytes->GetReadPosition() == bytes->GetSize();
}

// The marshalled object: stamp, class id, body.
inline Bytes Marshalled(const TStreamable& object, uint32_t flags) {
    TMemoryStream bytes(512);
    TObjectFactory::WriteObject(object, bytes, flags);
    return PayloadOf(bytes);
}

// A valid date-time of that many ticks, and the eight bytes of a tick count.
inline TDateTime At(int64_t ticks) {
    TDateTime t;
    t.ticks = ticks;
    return t;
}
inline Bytes Ticks(int64_t ticks) {
    const auto* p = reinterpret_cast<const uint8_t*>(&ticks);
    return Bytes(p, p + sizeof ticks);
}

inline constexpr GUID kGuidA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
inline constexpr GUID kGuidB = {0xA1B2C3D4, 0xE5F6, 0x0718, {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}};
inline constexpr GUID kGuidC = {0x00000001, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 1}};

}  // namespace streamable_test
