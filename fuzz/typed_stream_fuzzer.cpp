// Reads arbitrary bytes as typed elements and as a result. Input: one byte n, then n bytes that choose the
// kind of each element to read, then the stream's payload. Every failure must be a TVexaException.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/guid.h"
#include "core/memory_stream.h"
#include "core/result_base.h"
#include "core/result_factory.h"
#include "core/string_ex.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"
#include "core/typed_value_variable.h"
#include "core/vexa_exception.h"

namespace {

struct Twenty {
    uint8_t bytes[20];
};

void ReadOne(TTypedStream& stream, uint8_t kind) {
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    int8_t i8;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    GUID guid;
    bool flag;
    double real;
    uint64_t u64;
    float f32;
    Twenty twenty;
    TStringEx text;
    switch (kind % 20) {
        case 0: { TTypedValue v(u8); stream.ReadValue(v); break; }
        case 1: { TTypedValue v(u16); stream.ReadValue(v); break; }
        case 2: { TTypedValue v(u32); stream.ReadValue(v); break; }
        case 3: { TTypedValue v(i8); stream.ReadValue(v); break; }
        case 4: { TTypedValue v(i16); stream.ReadValue(v); break; }
        case 5: { TTypedValue v(i32); stream.ReadValue(v); break; }
        case 6: { TTypedValue v(i64); stream.ReadValue(v); break; }
        case 7: { TTypedValue v(guid); stream.ReadValue(v); break; }
        case 8: { TAnsiStringValue v; stream.ReadValue(v); break; }
        case 9: { TBstrValue v; stream.ReadValue(v); break; }
        case 10: { TByteBufferValue v; stream.ReadValue(v); break; }
        case 11: { TTypedValue v(flag); stream.ReadValue(v); break; }
        case 12: { TEnumValue v(u32, kTagEnum); stream.ReadValue(v); break; }
        case 13: { TTypedValue v(real); stream.ReadValue(v); break; }
        case 14: { TEnumValue v(u16, kTagDouble); stream.ReadValue(v); break; }
        case 15: { TWideStringValue v(text); stream.ReadValue(v); text.GetLength(); break; }
        case 16: { TTypedValue v(u64); stream.ReadValue(v); break; }
        case 17: { TEnumValue v(twenty, kTagU64); stream.ReadValue(v); break; }
        case 18: { TTypedValue v(f32); stream.ReadValue(v); break; }
        default: { TGuid g; g.Stream(stream, false, 0); g.ToString(); break; }
    }
}

std::unique_ptr<TMemoryStream> StreamOf(const uint8_t* bytes, size_t size) {
    auto stream = std::make_unique<TMemoryStream>(0);
    uint32_t written = 0;
    if (size) stream->Write(bytes, static_cast<uint32_t>(size), &written);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const size_t scriptLength = data[0] < size - 1 ? data[0] : size - 1;
    const uint8_t* script = data + 1;
    const uint8_t* payload = script + scriptLength;
    const size_t payloadSize = size - 1 - scriptLength;

    auto stream = StreamOf(payload, payloadSize);
    TTypedStream typed(*stream);
    try {
        for (size_t i = 0; i < scriptLength; ++i) ReadOne(typed, script[i]);
    } catch (const TVexaException&) {
    }

    auto again = StreamOf(payload, payloadSize);
    try {
        TResultBase* result = TResultFactory::ReadResult(*again);
        TResultFactory::ReleaseResult(result);
    } catch (const TVexaException&) {
    }
    return 0;
}
