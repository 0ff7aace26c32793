/*
 * Gives the privilege mask its copy assignment, stream form and equality. Writing sends the bit
 * count and, only when it is above 0, the mask's bytes. Reading first checks that the stream can
 * hold the count's bytes, before any allocation. It then reallocates only when the count changes
 * and copies at most the mask's bytes from the buffer.
 */
#include "entities/applications/user_privileges.h"

#include <algorithm>
#include <cstring>

#include "core/stream_field.h"
#include "core/typed_stream.h"
#include "core/typed_value_variable.h"

namespace {

// A byte buffer's tag and length word.
constexpr uint64_t kBufferHeaderSize = 5;

}  // namespace

TUserPrivileges& TUserPrivileges::operator=(const TUserPrivileges& other) {
    if (&other == this) return *this;
    if (!Allocate(other.bitCount)) return *this;
    if (byteCount) std::memcpy(bytes.get(), other.bytes.get(), byteCount);
    return *this;
}

bool TUserPrivileges::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    uint32_t bits = bitCount;
    StreamField(stream, bits, bWrite, 0);
    if (bWrite) {
        if (bits == 0) return true;
        TByteBufferValue buffer(bytes.get(), byteCount);
        stream.WriteValue(buffer);
        return true;
    }
    // Every writer sends all the mask's bytes: a count the stream cannot hold is hostile.
    const uint64_t needed = (static_cast<uint64_t>(bits) + 7) / 8;
    if (bits != 0) stream.RequireRemaining(needed + kBufferHeaderSize);
    if (bits != bitCount && !Allocate(bits)) TTypedStream::ThrowUnreadable();
    if (bits == 0) return true;
    TByteBufferValue buffer;
    stream.ReadValue(buffer);
    std::copy_n(buffer.GetData(), std::min<uint64_t>(buffer.GetSize(), byteCount), bytes.get());
    return true;
}

bool TUserPrivileges::operator==(const TUserPrivileges& other) const {
    return bitCount == other.bitCount &&
           (byteCount == 0 || std::memcmp(bytes.get(), other.bytes.get(), byteCount) == 0);
}
