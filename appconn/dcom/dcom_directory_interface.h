// The directory's DCOM object as an application reaches it: its class, activated on the directory's host,
// and IDCOMDirectory, the 17 directory operations. The same object also serves IDCOMArchiver and
// IDCOMPlayer (dcom_callback_interfaces.h), through which an application sends archive requests and results.
//
// The slot order below is the peers' and part of the protocol. A blob is a byte pointer and its size and
// holds one complete memory-stream image (callback_blob.h); every method answers an HRESULT. GetEntity's
// answer blob is allocated by the object with CoTaskMemAlloc and freed by the caller with CoTaskMemFree.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_DCOMDirectory = {
    0xE6748EC3, 0x47B8, 0x4C00, {0x88, 0x65, 0xC2, 0x6D, 0xEB, 0x4C, 0xEC, 0x0F}};
inline constexpr IID IID_IDCOMDirectory = {
    0xD02E74D3, 0x83BC, 0x4D9B, {0x9C, 0x8B, 0x6E, 0x81, 0xC5, 0xC0, 0x48, 0xB7}};

struct IDCOMDirectory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterApplication(const BYTE* config, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterApplication(GUID application) = 0;
    virtual HRESULT STDMETHODCALLTYPE Login(GUID application, const BYTE* login, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE Method108(GUID application) = 0;
    virtual HRESULT STDMETHODCALLTYPE Method105(GUID application, const BYTE* entities, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE Method106(GUID application, const BYTE* argument, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE TestConnection(GUID application, const BYTE* probe, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE Method10A(GUID application, const BYTE* argument, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE Method109(const BYTE* event, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendCommand(GUID application, const BYTE* command, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateApplication(GUID application, const BYTE* entity, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEntity(GUID entity, BYTE** answer, DWORD* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE PushNewEntity(GUID application, const BYTE* entity, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE Method110(GUID first, GUID second) = 0;
    virtual HRESULT STDMETHODCALLTYPE Method111(GUID first, GUID second, GUID third) = 0;
    virtual HRESULT STDMETHODCALLTYPE Method112(GUID first, GUID second, GUID third) = 0;
    virtual HRESULT STDMETHODCALLTYPE PushEntity(GUID application, const BYTE* entity, DWORD size) = 0;

protected:
    ~IDCOMDirectory() = default;
};

VEXA_INTERFACE_ID(IDCOMDirectory, IID_IDCOMDirectory);
