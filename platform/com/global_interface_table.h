// The global interface table: interface pointers registered once and fetched, by cookie, by any apartment
// of the process as pointers it may call (proxy.h says what a proxy does).
//
// Contract:
// - CoCreateInstance(CLSID_StdGlobalInterfaceTable, null, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
//   out) gives the process's one table (every creation answers the same object).
// - RegisterInterfaceInGlobal(object, iid, cookie): keeps object's interface iid (the object belongs to the
//   calling thread's apartment, or is a proxy) until it is revoked, and answers a cookie that is never 0
//   and never reused. CO_E_NOTINITIALIZED outside an apartment, the object's own answer when it lacks iid,
//   E_INVALIDARG for a null object or cookie (*cookie is 0 on failure).
// - GetInterfaceFromGlobal(cookie, iid, out): an interface pointer for iid that the calling thread may
//   use: the object itself in its own apartment (or when it is free-threaded), otherwise a new proxy.
//   E_INVALIDARG for a cookie that was never given or was revoked; RPC_E_DISCONNECTED once the object's
//   apartment has ended; CO_E_NOTINITIALIZED outside an apartment; *out is null on failure.
// - RevokeInterfaceFromGlobal(cookie): forgets the entry and lets go of the object (on its own thread);
//   E_INVALIDARG for an unknown cookie.
// Any thread may call the table.
#pragma once

#include "platform/com/proxy.h"

inline constexpr CLSID CLSID_StdGlobalInterfaceTable = {
    0x00000323, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IGlobalInterfaceTable = {
    0x00000146, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IGlobalInterfaceTable : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* object, REFIID iid,
                                                                DWORD* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** out) = 0;

protected:
    ~IGlobalInterfaceTable() = default;
};
VEXA_INTERFACE_ID(IGlobalInterfaceTable, IID_IGlobalInterfaceTable);

namespace com {

// The class object of the built-in class CLSID_StdGlobalInterfaceTable (activation.cpp's table).
HRESULT GetGlobalInterfaceTableClassObject(REFCLSID clsid, REFIID iid, void** out);

}  // namespace com
