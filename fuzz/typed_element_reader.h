// One typed element read by the reader of its kind, for the fuzz targets of the typed stream.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/string_ex.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"
#include "core/typed_value_variable.h"

namespace fuzz {

// Raises a trap when the condition is false, so the fuzzer reports the input as a crash.
inline void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Reads one element with the reader of `tag`; `wide` picks the width of the tags that have two (8-byte
// double or two-byte pair under 14, 8-byte u64 or 20-byte value under 16). An unknown tag gets a reader
// that refuses it. Throws what the stream throws.
inline void ReadElement(TTypedStream& stream, uint8_t tag, bool wide) {
    // Storage of exactly 20 bytes, handed to TEnumValue when kTagU64 is read narrow; its contents
    // are never inspected.
    struct Twenty {
        uint8_t bytes[20];
    };
    // Each case hands its reader one of these locals, so what is read lands in storage outside the
    // case's block; only the text and the string readers' results are checked afterwards.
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
        case kTagU8: {
            TTypedValue v(u8);
            stream.ReadValue(v);
            break;
        }
        case kTagU16: {
            TTypedValue v(u16);
            stream.ReadValue(v);
            break;
        }
        case kTagU32: {
            TTypedValue v(u32);
            stream.ReadValue(v);
            break;
        }
        case kTagI8: {
            TTypedValue v(i8);
            stream.ReadValue(v);
            break;
        }
        case kTagI16: {
            TTypedValue v(i16);
            stream.ReadValue(v);
            break;
        }
        case kTagI32: {
            TTypedValue v(i32);
            stream.ReadValue(v);
            break;
        }
        case kTagI64: {
            TTypedValue v(i64);
            stream.ReadValue(v);
            break;
        }
        case kTagGuid: {
            TTypedValue v(guid);
            stream.ReadValue(v);
            break;
        }
        case kTagAnsiText: {
            TAnsiStringValue v;
            stream.ReadValue(v);
            // The text must end within the size the reader reports; strlen runs past the buffer
            // otherwise, which a sanitizer catches. A null data pointer is skipped because strlen
            // cannot take it.
            if (v.GetData()) Check(std::strlen(v.GetData()) <= v.GetSize());
            break;
        }
        case kTagBstr: {
            TBstrValue v;
            stream.ReadValue(v);
            // SysStringByteLen answers 0 for a null BSTR, so no null test is needed; otherwise the
            // byte length kept with the string must not exceed the reported size.
            Check(SysStringByteLen(v.GetData()) <= v.GetSize());
            break;
        }
        case kTagByteBuffer: {
            TByteBufferValue v;
            stream.ReadValue(v);
            break;
        }
        case kTagBool: {
            TTypedValue v(flag);
            stream.ReadValue(v);
            break;
        }
        case kTagEnum: {
            TEnumValue v(u32, kTagEnum);
            stream.ReadValue(v);
            break;
        }
        // The same tag drives two readers: an 8-byte double when wide, otherwise a two-byte
        // TEnumValue tagged kTagDouble.
        case kTagDouble:
            if (wide) {
                TTypedValue v(real);
                stream.ReadValue(v);
            } else {
                TEnumValue v(u16, kTagDouble);
                stream.ReadValue(v);
            }
            break;
        case kTagWideText: {
            TWideStringValue v(text);
            stream.ReadValue(v);
            // GetLength counts UTF-16 characters and GetSize bytes, two per character: a size of
            // 10 allows at most 5 characters.
            Check(text.GetLength() <= v.GetSize() / 2);
            break;
        }
        case kTagU64:
            if (wide) {
                TTypedValue v(u64);
                stream.ReadValue(v);
            } else {
                TEnumValue v(twenty, kTagU64);
                stream.ReadValue(v);
            }
            break;
        case kTagFloat: {
            TTypedValue v(f32);
            stream.ReadValue(v);
            break;
        }
        case kTagResultCode: {
            TEnumValue v(u32, kTagResultCode);
            stream.ReadValue(v);
            break;
        }
        // Tags without a case are read by the same one-byte TTypedValue reader as kTagU8.
        default: {
            TTypedValue v(u8);
            stream.ReadValue(v);
            break;
        }
    }
}

}  // namespace fuzz
