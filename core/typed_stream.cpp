/*
 * Serialises typed elements as a tag byte, then, for variable kinds only, a little-endian 32-bit
 * length, then the payload. ReadValue checks the tag, then the length against the bytes still
 * unread, before the value sizes or fills its buffer. Every failure throws through
 * ThrowUnreadable.
 */
#include "core/typed_stream.h"

#include "core/memory_stream.h"
#include "core/result.h"
#include "core/typed_value.h"
#include "core/vexa_exception.h"

namespace {

// The module's HRESULT for "the application isn't the same version as the Directory": what the reader
// reports for every element it cannot read.
constexpr HRESULT kUnreadable = VexaHr(0x8004000C);

}  // namespace

TTypedStream& TTypedStream::WriteValue(TTypedValue& value) {
    // The value prepares its write data before its type and size are taken.
    value.BeforeWrite();
    const BYTE tag = value.GetType();
    const uint32_t size = value.GetSize();
    uint32_t written = 0;
    bytes->Write(&tag, 1, &written);
    if (!value.IsFixedSize()) {
        // Little-endian byte by byte, independent of host order: 8 becomes 08 00 00 00.
        const BYTE length[4] = {BYTE(size), BYTE(size >> 8), BYTE(size >> 16), BYTE(size >> 24)};
        bytes->Write(length, 4, &written);
    }
    if (size) bytes->Write(value.GetWriteData(), size, &written);
    return *this;
}

TTypedStream& TTypedStream::ReadValue(TTypedValue& value) {
    BYTE tag = 0;
    uint32_t read = 0;
    // A wrong tag fails after the tag byte has been consumed, before anything of the value is
    // touched.
    if (!bytes->Read(&tag, 1, &read) || read != 1 || tag != value.GetType()) ThrowUnreadable();

    uint32_t size = value.GetSize();
    if (!value.IsFixedSize()) {
        BYTE length[4];
        if (Remaining() < 4) ThrowUnreadable();
        bytes->Read(length, 4, &read);
        size = uint32_t(length[0]) | uint32_t(length[1]) << 8 | uint32_t(length[2]) << 16 |
               uint32_t(length[3]) << 24;
        // The claimed length is compared with the real remaining bytes before SetSize, so a
        // hostile length allocates nothing.
        if (size > Remaining()) ThrowUnreadable();
        value.SetSize(size);
    } else if (size > Remaining()) {
        ThrowUnreadable();
    }
    if (size && (!bytes->Read(value.GetReadBuffer(), size, &read) || read != size)) ThrowUnreadable();
    // AfterRead runs only after the whole payload has arrived.
    value.AfterRead();
    return *this;
}

uint32_t TTypedStream::Remaining() const {
    return bytes->GetRemaining();
}

void TTypedStream::ThrowUnreadable() {
    throw TVexaException(TResult(kUnreadable));
}

// n is 64 bits, so a count above 4 GiB is compared whole rather than truncated.
void TTypedStream::RequireRemaining(uint64_t n) const {
    if (n > Remaining()) ThrowUnreadable();
}
