// The registrar component: runs a module's registration scripts (see registration_script.h) with the
// replacements the module sets, from a resource of the module or from a text.
//
// Contract of IRegistrar (created with CoCreateInstance(CLSID_Registrar, null, CLSCTX_INPROC_SERVER,
// IID_IRegistrar, ...); each object keeps its own replacements; one thread at a time):
// - AddReplacement(key, item): %key% becomes item in the scripts run afterwards (a key set again takes
//   the new item). E_INVALIDARG for a null or empty key or a null item.
// - ClearReplacements(): forgets every replacement.
// - ResourceRegister / ResourceUnregister(moduleFile, id, type): loads the module file (through the
//   module loader; it stays as loaded as it was), takes its resource of that type and id as UTF-8 text and
//   runs it in registration or removal mode. HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the module
//   cannot be loaded, HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND) when it has no such resource;
//   otherwise the script's answer.
// - StringRegister / StringUnregister(script): the same for a script given as text.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_Registrar = {
    0x44EC053A, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};
inline constexpr IID IID_IRegistrar = {
    0x44EC053B, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};

struct IRegistrar : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearReplacements() = 0;
    virtual HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR script) = 0;
    virtual HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR script) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR moduleFile, UINT id, LPCOLESTR type) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR moduleFile, UINT id, LPCOLESTR type) = 0;

protected:
    ~IRegistrar() = default;
};
VEXA_INTERFACE_ID(IRegistrar, IID_IRegistrar);

namespace com {

// The registrar's class object, as activation answers it.
HRESULT GetRegistrarClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);

}  // namespace com
