/*
 * Marshals one interface into an HGLOBAL stream in Make and unmarshals it once in TakeInto. The
 * destructor releases marshal data that was never taken. TakeInto moves the stream out first, so
 * the destructor then finds nothing.
 */
#include "failover/apartment_hand_over.h"

#include <new>

#include "platform/com/hglobal_stream.h"
#include "platform/com/marshal.h"

namespace {

// Both unmarshalling and releasing read the marshal data from its start, while marshalling leaves
// the position at its end.
HRESULT SeekToStart(IStream* stream) {
    return stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
}

}  // namespace

std::shared_ptr<TApartmentHandOver> TApartmentHandOver::Make(IUnknown* object, REFIID iid) {
    std::shared_ptr<TApartmentHandOver> handOver(new (std::nothrow) TApartmentHandOver);
    if (!handOver || !object) return handOver;
    com::Ref<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()))) return handOver;
    if (FAILED(CoMarshalInterface(stream.get(), iid, object, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL)))
        return handOver;
    handOver->m_stream = std::move(stream);
    return handOver;
}

TApartmentHandOver::~TApartmentHandOver() {
    if (m_stream && SUCCEEDED(SeekToStart(m_stream.get())))
        (void)CoReleaseMarshalData(m_stream.get());  // data already disconnected has nothing left to release
}

HRESULT TApartmentHandOver::TakeInto(REFIID iid, void** out) {
    *out = nullptr;
    if (!m_stream) return E_UNEXPECTED;
    // Moved out so the destructor never releases data that this call consumed.
    com::Ref<IStream> stream = std::move(m_stream);
    HRESULT hr = SeekToStart(stream.get());
    // Normal marshal data is consumed by the unmarshalling, successful or not.
    if (SUCCEEDED(hr)) hr = CoUnmarshalInterface(stream.get(), iid, out);
    return hr;
}
