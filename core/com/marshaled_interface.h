// TMarshaledInterface: one interface marshalled into bytes that other apartments (on a machine that is
// reached through DCOM: this process here) unmarshal, as often as they like, until the holder releases
// the marshal data. The bytes travel (GetData, GetSize); Unmarshal turns such bytes back into an
// interface pointer for the calling thread.
//
// Contract:
// - Marshal(object): releases what the holder held, then marshals object's IUnknown table-strong for a
//   different machine into a stream on a global memory block and keeps a copy of the bytes. True when
//   every step succeeded; GetResult() is the first failure otherwise (the holder then holds what it got
//   so far, and Release or the destructor frees it).
// - Release(): releases the marshal data (so the bytes unmarshal no more), the stream, the block and the
//   copy; true when the marshal data was released or nothing was held.
// - Unmarshal(data, size, out): *out is an IUnknown usable by the calling thread (marshal.h), or null; the
//   first failing HRESULT (E_OUTOFMEMORY when the block cannot be made, E_POINTER for null data with a
//   size), else S_OK.
// - A holder belongs to one owner and one thread at a time; the bytes may be unmarshalled anywhere in the
//   process.
#pragma once

#include <memory>

#include "platform/base/types.h"
#include "platform/com/ref.h"
#include "platform/com/stream.h"
#include "platform/kernel/global_memory.h"

class TMarshaledInterface {
public:
    TMarshaledInterface() = default;
    TMarshaledInterface(const TMarshaledInterface&) = delete;
    TMarshaledInterface& operator=(const TMarshaledInterface&) = delete;
    virtual ~TMarshaledInterface();

    [[nodiscard]] bool Marshal(IUnknown* object);
    [[nodiscard]] bool Release();
    [[nodiscard]] static HRESULT Unmarshal(const void* data, DWORD size, IUnknown** out);

    // The marshal data's bytes (null before a successful Marshal) and their count.
    const BYTE* GetData() const { return m_data.get(); }
    DWORD GetSize() const { return m_data ? m_size : 0; }
    // The result of the last platform call.
    HRESULT GetResult() const { return m_hr; }

private:
    HRESULT m_hr = S_OK;
    com::Ref<IStream> m_stream;
    bool m_marshalled = false;   // the stream holds marshal data not yet released
    HGLOBAL m_memory = nullptr;  // owned; the stream does not free it
    std::unique_ptr<BYTE[]> m_data;
    DWORD m_size = 0;
};
