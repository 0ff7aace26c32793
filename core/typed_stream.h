// TTypedStream: writes and reads typed elements (core/typed_value.h) over a memory stream it does not own.
//
// Reading is safe against any input: before anything is allocated or copied, the reader checks that the
// bytes the element needs are in the stream. Every read that cannot complete throws TVexaException (by
// value; catch it by reference) carrying a result with HRESULT 0x8004000C, and leaves the caller's
// variable unchanged:
// - another tag than the value's own (the tag byte is consumed, nothing more), or no tag byte at all;
// - a fixed element, a length word or a payload that is cut short (the tag and length stay consumed).
// Writing does not check the memory stream's answers (it only fails past 4 GiB).
// One thread at a time, with the memory stream.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

class TMemoryStream;
class TTypedValue;

// The four raw bytes that open every object written into a stream (results, streamable objects); also the
// format version of the stored configuration.
inline constexpr uint32_t kObjectStreamStamp = 0x0002014F;

class TTypedStream {
public:
    explicit TTypedStream(TMemoryStream& stream) : bytes(&stream) {}
    virtual ~TTypedStream() = default;

    TTypedStream& WriteValue(TTypedValue& value);
    TTypedStream& ReadValue(TTypedValue& value);

    // The underlying byte stream, for the raw stamp words that precede objects.
    TMemoryStream& GetByteStream() const { return *bytes; }

    // For readers of compound elements: they fail as an element that cannot be read does. ThrowUnreadable
    // for a value the reader refuses; RequireRemaining unless n more bytes remain to be read, so that a
    // count or length from the input is checked before anything is allocated for it.
    [[noreturn]] static void ThrowUnreadable();
    void RequireRemaining(uint64_t n) const;

private:
    uint32_t Remaining() const;

    TMemoryStream* bytes;
};
