// Marshalling interface pointers into bytes that other apartments of this process turn back into
// pointers they may call (proxy.h says what a proxy does).
//
// The bytes name an entry of a process-wide table, which holds the object (through its stub) until the
// data is released; they carry a random mark of the process, so bytes of another process or another run
// are refused. Calls between processes or machines are not reproduced: any destination context is
// accepted, and the bytes work in this process only.
//
// Contract:
// - CoGetMarshalSizeMax(size, iid, object, context, reserved, flags): the size of the marshal data, which
//   is fixed. E_INVALIDARG for a null size or object.
// - CoMarshalInterface(stream, iid, object, context, reserved, flags): writes the marshal data for object's
//   interface iid at the stream's position. The object belongs to the calling thread's apartment, or is a
//   proxy (the data then names the proxy's own object). MSHLFLAGS_NORMAL data is unmarshalled once;
//   MSHLFLAGS_TABLESTRONG data any number of times, and it keeps the object alive until
//   CoReleaseMarshalData. Weak table data is not offered (E_INVALIDARG). CO_E_NOTINITIALIZED outside an
//   apartment; the object's own answer when it lacks iid; E_INVALIDARG for null arguments.
// - CoUnmarshalInterface(stream, iid, out): reads marshal data at the stream's position and answers an
//   interface pointer for iid that the calling thread may use: the object itself in the object's own
//   apartment (or when it is free-threaded), otherwise a new proxy. RPC_E_INVALID_OBJREF for bytes that
//   are not marshal data of this process; RPC_E_DISCONNECTED when the data was released (or, for normal
//   data, already unmarshalled) or the object's apartment has ended; CO_E_NOTINITIALIZED outside an
//   apartment. *out is null on failure; E_POINTER for a null out.
// - CoReleaseMarshalData(stream): reads marshal data at the stream's position and releases it, letting go
//   of the object (on its own thread). RPC_E_INVALID_OBJREF for bytes that are not marshal data,
//   RPC_E_DISCONNECTED when it was already released or unmarshalled.
// Any thread may call these, and data may be unmarshalled or released on any thread.
#pragma once

#include "platform/com/proxy.h"
#include "platform/com/stream.h"

#define MSHCTX_LOCAL 0u
#define MSHCTX_NOSHAREDMEM 1u
#define MSHCTX_DIFFERENTMACHINE 2u
#define MSHCTX_INPROC 3u

#define MSHLFLAGS_NORMAL 0u
#define MSHLFLAGS_TABLESTRONG 1u
#define MSHLFLAGS_TABLEWEAK 2u

HRESULT CoGetMarshalSizeMax(ULONG* size, REFIID iid, LPUNKNOWN object, DWORD context, LPVOID reserved,
                            DWORD flags);
HRESULT CoMarshalInterface(LPSTREAM stream, REFIID iid, LPUNKNOWN object, DWORD context, LPVOID reserved,
                           DWORD flags);
HRESULT CoUnmarshalInterface(LPSTREAM stream, REFIID iid, LPVOID* out);
HRESULT CoReleaseMarshalData(LPSTREAM stream);
