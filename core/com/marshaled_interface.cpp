#include "core/com/marshaled_interface.h"

#include <new>

#include "platform/com/hglobal_stream.h"
#include "platform/com/marshal.h"

namespace {

// The marshal data is made for a peer that may sit on another machine, and may be unmarshalled by it any
// number of times until released.
constexpr DWORD kContext = MSHCTX_DIFFERENTMACHINE;
constexpr DWORD kFlags = MSHLFLAGS_TABLESTRONG;
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;

HRESULT SeekToStart(IStream* stream) {
    return stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
}

}  // namespace

TMarshaledInterface::~TMarshaledInterface() {
    (void)Release();  // nobody is left to tell
}

bool TMarshaledInterface::Marshal(IUnknown* object) {
    (void)Release();  // data of an object marshalled before may still be held by peers: it is released anyway
    ULONG size = 0;
    m_hr = CoGetMarshalSizeMax(&size, IID_IUnknown, object, kContext, nullptr, kFlags);
    if (FAILED(m_hr)) return false;
    m_size = size;
    m_memory = GlobalAlloc(kBlockFlags, m_size);
    if (!m_memory) {
        m_hr = E_OUTOFMEMORY;
        return false;
    }
    m_hr = CreateStreamOnHGlobal(m_memory, FALSE, m_stream.Put());
    if (FAILED(m_hr)) return false;
    m_hr = CoMarshalInterface(m_stream.get(), IID_IUnknown, object, kContext, nullptr, kFlags);
    if (FAILED(m_hr)) return false;
    m_marshalled = true;
    m_hr = SeekToStart(m_stream.get());
    if (FAILED(m_hr)) return false;
    m_data.reset(new (std::nothrow) BYTE[m_size]);
    if (!m_data) {
        m_hr = E_OUTOFMEMORY;
        return false;
    }
    ULONG read = 0;
    m_hr = m_stream->Read(m_data.get(), m_size, &read);
    if (SUCCEEDED(m_hr) && read != m_size) m_hr = E_UNEXPECTED;
    if (FAILED(m_hr)) {
        m_data.reset();
        return false;
    }
    return true;
}

bool TMarshaledInterface::Release() {
    bool released = true;
    if (m_marshalled) {
        // The copy was read from the stream, which left its position past the data.
        m_hr = SeekToStart(m_stream.get());
        if (SUCCEEDED(m_hr)) m_hr = CoReleaseMarshalData(m_stream.get());
        released = SUCCEEDED(m_hr);
        m_marshalled = false;
    }
    m_stream.Reset();
    if (m_memory) {
        GlobalFree(m_memory);
        m_memory = nullptr;
    }
    m_data.reset();
    m_size = 0;
    return released;
}

HRESULT TMarshaledInterface::Unmarshal(const void* data, DWORD size, IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!data && size > 0) return E_POINTER;
    HGLOBAL memory = GlobalAlloc(kBlockFlags, size);
    if (!memory) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    {
        com::Ref<IStream> stream;
        hr = CreateStreamOnHGlobal(memory, FALSE, stream.Put());
        if (SUCCEEDED(hr)) hr = stream->Write(data, size, nullptr);
        if (SUCCEEDED(hr)) hr = SeekToStart(stream.get());
        if (SUCCEEDED(hr))
            hr = CoUnmarshalInterface(stream.get(), IID_IUnknown, reinterpret_cast<void**>(out));
    }  // the stream goes before its block
    GlobalFree(memory);
    return hr;
}
