// Takes arbitrary bytes as a received memory-stream image, then walks it as typed elements (each reader
// chosen by the tag that comes next) and as a result. A refused image must be the bare header; reads must
// stay within the bytes the header announces; every failure of the walk must be a TVexaException.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory_stream.h"
#include "core/result_base.h"
#include "core/result_factory.h"
#include "core/string_ex.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"
#include "core/typed_value_variable.h"
#include "core/vexa_exception.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Twenty {
    uint8_t bytes[20];
};

// Reads the element whose tag comes next; `wide` picks the width of the tags that have two.
void ReadNext(TTypedStream& stream, uint8_t tag, bool wide) {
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
    switch (tag) {
        case kTagU8: { TTypedValue v(u8); stream.ReadValue(v); break; }
        case kTagU16: { TTypedValue v(u16); stream.ReadValue(v); break; }
        case kTagU32: { TTypedValue v(u32); stream.ReadValue(v); break; }
        case kTagI8: { TTypedValue v(i8); stream.ReadValue(v); break; }
        case kTagI16: { TTypedValue v(i16); stream.ReadValue(v); break; }
        case kTagI32: { TTypedValue v(i32); stream.ReadValue(v); break; }
        case kTagI64: { TTypedValue v(i64); stream.ReadValue(v); break; }
        case kTagGuid: { TTypedValue v(guid); stream.ReadValue(v); break; }
        case kTagAnsiText: {
            TAnsiStringValue v;
            stream.ReadValue(v);
            if (v.GetData()) Check(std::strlen(v.GetData()) <= v.GetSize());
            break;
        }
        case kTagBstr: {
            TBstrValue v;
            stream.ReadValue(v);
            Check(SysStringByteLen(v.GetData()) <= v.GetSize());
            break;
        }
        case kTagByteBuffer: { TByteBufferValue v; stream.ReadValue(v); break; }
        case kTagBool: { TTypedValue v(flag); stream.ReadValue(v); break; }
        case kTagEnum: { TEnumValue v(u32, kTagEnum); stream.ReadValue(v); break; }
        case kTagDouble:
            if (wide) { TTypedValue v(real); stream.ReadValue(v); }
            else { TEnumValue v(u16, kTagDouble); stream.ReadValue(v); }
            break;
        case kTagWideText: {
            TWideStringValue v(text);
            stream.ReadValue(v);
            Check(text.GetLength() <= v.GetSize() / 2);
            break;
        }
        case kTagU64:
            if (wide) { TTypedValue v(u64); stream.ReadValue(v); }
            else { TEnumValue v(twenty, kTagU64); stream.ReadValue(v); }
            break;
        case kTagFloat: { TTypedValue v(f32); stream.ReadValue(v); break; }
        case kTagResultCode: { TEnumValue v(u32, kTagResultCode); stream.ReadValue(v); break; }
        default: { TTypedValue v(u8); stream.ReadValue(v); break; }  // an unknown tag: refused
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const auto n = static_cast<uint32_t>(size);
    TMemoryStream image(size ? data : nullptr, n);
    if (!image.IsValid()) {
        Check(image.GetSize() == TMemoryStream::kHeaderSize && image.GetTag() == 0);
        Check(image.GetRemaining() == 0);
        return 0;
    }
    Check(image.GetSize() >= TMemoryStream::kHeaderSize && image.GetSize() <= n);
    Check(std::memcmp(image.GetData(), data, image.GetSize()) == 0);

    TMemoryStream copy(image);
    Check(copy.GetSize() == image.GetSize() && std::memcmp(copy.GetData(), data, copy.GetSize()) == 0);
    uint8_t chunk[7];
    uint32_t read = 0, total = 0;
    while (copy.Read(chunk, sizeof chunk, &read)) total += read;
    Check(total == image.GetPayloadSize());

    TTypedStream typed(image);
    bool wide = false;
    try {
        while (image.GetRemaining() > 0) {
            const uint32_t before = image.GetReadPosition();
            ReadNext(typed, image.GetData()[before], wide);
            Check(image.GetReadPosition() > before && image.GetReadPosition() <= image.GetSize());
            wide = !wide;
        }
    } catch (const TVexaException&) {
    }

    TMemoryStream again(data, n);
    try {
        TResultBase* result = TResultFactory::ReadResult(again);
        TResultFactory::ReleaseResult(result);
    } catch (const TVexaException&) {
    }
    return 0;
}
