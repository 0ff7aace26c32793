/*
 * Throws the unreadable-input exception, and raises it when a stream holds fewer bytes than a read
 * needs.
 */
#include "appconn/record_elements.h"

#include "core/memory_stream.h"
#include "core/result.h"
#include "core/vexa_exception.h"

void ThrowUnreadable() { throw TVexaException(TResult(VexaHr(0x8004000C))); }

void RequireRemaining(TTypedStream& stream, uint64_t n) {
    if (n > stream.GetByteStream().GetRemaining()) ThrowUnreadable();
}
