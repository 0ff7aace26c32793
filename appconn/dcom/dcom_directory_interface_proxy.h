// The proxy of IDCOMDirectory: what another apartment holds for a directory object (the global interface
// table hands it out), each call run on the object's apartment thread (platform/com/proxy.h). Blobs and the
// answer's out-arguments pass as they are: the caller waits. Registered with the callback proxies
// (dcom_callback_proxies.h).
#pragma once

#include "appconn/dcom/dcom_directory_interface.h"
#include "platform/com/proxy.h"

// Each override passes its member pointer and its arguments, in the interface's order, to Forward
// and returns the HRESULT Forward gives. This class checks and changes no argument, so a null blob
// pointer or a zero size reaches the object just as the caller passed it. Overrides are matched by
// name, so the slot order that counts is the one in IDCOMDirectory, not the order here.
class TDCOMDirectoryInterfaceProxy final : public com::InterfaceProxy<IDCOMDirectory> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE RegisterApplication(const BYTE* config, DWORD size) override {
        return Forward(&IDCOMDirectory::RegisterApplication, config, size);
    }
    HRESULT STDMETHODCALLTYPE UnregisterApplication(GUID application) override {
        return Forward(&IDCOMDirectory::UnregisterApplication, application);
    }
    HRESULT STDMETHODCALLTYPE Login(GUID application, const BYTE* login, DWORD size) override {
        return Forward(&IDCOMDirectory::Login, application, login, size);
    }
    // Method108, Method110, Method111 and Method112 carry only GUIDs, passed by value, with no
    // blob.
    HRESULT STDMETHODCALLTYPE Method108(GUID application) override {
        return Forward(&IDCOMDirectory::Method108, application);
    }
    HRESULT STDMETHODCALLTYPE Method105(GUID application, const BYTE* entities, DWORD size) override {
        return Forward(&IDCOMDirectory::Method105, application, entities, size);
    }
    HRESULT STDMETHODCALLTYPE Method106(GUID application, const BYTE* argument, DWORD size) override {
        return Forward(&IDCOMDirectory::Method106, application, argument, size);
    }
    HRESULT STDMETHODCALLTYPE TestConnection(GUID application, const BYTE* probe, DWORD size) override {
        return Forward(&IDCOMDirectory::TestConnection, application, probe, size);
    }
    HRESULT STDMETHODCALLTYPE Method10A(GUID application, const BYTE* argument, DWORD size) override {
        return Forward(&IDCOMDirectory::Method10A, application, argument, size);
    }
    // The one call without an application GUID: when an event record's GUID is null,
    // TDCOMDirectoryProxy::Method109 writes the application GUID into that record before it builds
    // this blob.
    HRESULT STDMETHODCALLTYPE Method109(const BYTE* event, DWORD size) override {
        return Forward(&IDCOMDirectory::Method109, event, size);
    }
    HRESULT STDMETHODCALLTYPE SendCommand(GUID application, const BYTE* command, DWORD size) override {
        return Forward(&IDCOMDirectory::SendCommand, application, command, size);
    }
    HRESULT STDMETHODCALLTYPE UpdateApplication(GUID application, const BYTE* entity, DWORD size) override {
        return Forward(&IDCOMDirectory::UpdateApplication, application, entity, size);
    }
    // Both pointers are the caller's out-arguments. The object fills answer with a CoTaskMemAlloc
    // block and size with its byte count. The caller frees the block with CoTaskMemFree, whatever
    // the HRESULT; TDCOMDirectoryProxy::GetEntity does this through its unique_ptr.
    HRESULT STDMETHODCALLTYPE GetEntity(GUID entity, BYTE** answer, DWORD* size) override {
        return Forward(&IDCOMDirectory::GetEntity, entity, answer, size);
    }
    HRESULT STDMETHODCALLTYPE PushNewEntity(GUID application, const BYTE* entity, DWORD size) override {
        return Forward(&IDCOMDirectory::PushNewEntity, application, entity, size);
    }
    HRESULT STDMETHODCALLTYPE Method110(GUID first, GUID second) override {
        return Forward(&IDCOMDirectory::Method110, first, second);
    }
    HRESULT STDMETHODCALLTYPE Method111(GUID first, GUID second, GUID third) override {
        return Forward(&IDCOMDirectory::Method111, first, second, third);
    }
    HRESULT STDMETHODCALLTYPE Method112(GUID first, GUID second, GUID third) override {
        return Forward(&IDCOMDirectory::Method112, first, second, third);
    }
    // PushEntity and PushNewEntity have the same shape and differ only in their slot; the caller
    // chooses each blob's flags (timestamps for PushEntity, the caller's flags for PushNewEntity).
    HRESULT STDMETHODCALLTYPE PushEntity(GUID application, const BYTE* entity, DWORD size) override {
        return Forward(&IDCOMDirectory::PushEntity, application, entity, size);
    }
};
