#include "core/date_time.h"
#include "core/time_span.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"

namespace {

// Only the ticks travel; a value read back is valid whatever it was when written.
void StreamTicks(TTypedStream& stream, bool bWrite, TTimeStatus& status, int64_t& ticks) {
    TTypedValue value(ticks);
    if (bWrite) {
        stream.WriteValue(value);
    } else {
        stream.ReadValue(value);
        status = TTimeStatus::Valid;
    }
}

}  // namespace

bool TDateTime::Stream(TTypedStream& stream, bool bWrite, DWORD) {
    StreamTicks(stream, bWrite, status, ticks);
    return true;
}

bool TTimeSpan::Stream(TTypedStream& stream, bool bWrite, DWORD) {
    StreamTicks(stream, bWrite, status, ticks);
    return true;
}
