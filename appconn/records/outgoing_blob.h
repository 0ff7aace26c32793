// TOutgoingBlob: a blob argument of a DCOM call as a sender builds it: one memory-stream image (512 bytes
// to start, growing as needed) handed over whole, as (Data(), Size()), its size being the image's total
// length. The payload forms are those of callback_blob.h.
#pragma once

#include "appconn/records/callback_blob.h"
#include "core/memory_stream.h"
#include "platform/base/types.h"

class TOutgoingBlob {
public:
    // write(TMemoryStream&) appends the payload.
    template <class Write>
    explicit TOutgoingBlob(Write write) : m_bytes(kInitialCapacity) {
        write(m_bytes);
    }
    TOutgoingBlob(const TOutgoingBlob&) = delete;
    TOutgoingBlob& operator=(const TOutgoingBlob&) = delete;

    template <class Object>
    static TOutgoingBlob Bare(const Object& object) {
        return TOutgoingBlob([&](TMemoryStream& bytes) { WriteBareBlob(bytes, object); });
    }
    template <class Object>
    static TOutgoingBlob Stamped(const Object& object) {
        return TOutgoingBlob([&](TMemoryStream& bytes) { WriteStampedBlob(bytes, object); });
    }

    const BYTE* Data() { return m_bytes.GetData(); }
    DWORD Size() const { return m_bytes.GetSize(); }

private:
    static constexpr uint32_t kInitialCapacity = 512;

    TMemoryStream m_bytes;
};
