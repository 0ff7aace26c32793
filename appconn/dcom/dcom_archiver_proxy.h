// TDCOMArchiverProxy: the archive interface of an application connected over DCOM (archiver_proxy.h),
// sending each request through the directory object's IDCOMArchiver. It is part of the DCOM transport
// (dcom_directory_proxy.h), which binds it when it connects and unbinds it when it disconnects.
//
// Contract:
// - The result starts with code 6 (interface not supported); while unbound every request answers it
//   unchanged and sends nothing.
// - Bind(directory object): unbinds, then asks the object for IDCOMArchiver (the result takes that
//   HRESULT) and keeps it in the global interface table (the result takes the registration's HRESULT);
//   bound when that succeeded. Null binds nothing. Answers the result. Unbind: nothing bound.
// - A request fetches the interface for the calling apartment (the result takes the fetch's HRESULT; no
//   call when it fails), writes its blobs in bare form, calls, and takes the method's HRESULT (code 8 for a
//   failure, else code 0: the directory answers 0 or 1). A failed request leaves the proxy bound.
// - NotifyGuid sends a GUID alone. The other operations of TArchiverProxy keep their own behaviour.
// - No lock of its own beyond the binding's: the archiver forwarder serialises the requests.
// - It is part of its transport: deleting it (also through TArchiverProxy) deletes the transport, which
//   destroys it with the rest. One made without an owner deletes only itself.
#pragma once

#include <new>

#include "appconn/dcom/dcom_interface_binding.h"
#include "appconn/interfaces/archiver_proxy.h"
#include "appconn/interfaces/directory_proxy.h"

class TDCOMArchiverProxy final : public TArchiverProxy {
public:
    static constexpr uint32_t kInterfaceNotSupported = 6;

    // owner: the transport this archiver is a member of, or null.
    explicit TDCOMArchiverProxy(TDirectoryProxy* owner = nullptr)
        : TArchiverProxy(kInterfaceNotSupported), m_pOwner(owner) {}
    // Deleting destroys the transport this is part of, or this alone when it has none.
    void operator delete(TDCOMArchiverProxy* self, std::destroying_delete_t) {
        if (TDirectoryProxy* owner = self->m_pOwner) {
            delete owner;  // destroys this member with the rest
            return;
        }
        self->~TDCOMArchiverProxy();
        ::operator delete(self);
    }

    TResult* Bind(IUnknown* directoryObject);
    void Unbind() { m_binding.Revoke(); }
    bool IsBound() const { return m_binding.IsRegistered(); }

    TResult* QueryEvent(const GUID& guid, const TEventQuery& query) override;
    TResult* QueryMotion(const GUID& guid, const TMotionQuery& query) override;
    TResult* QuerySequence(const GUID& guid, const TSequenceQuery& query) override;
    TResult* ExportSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence, bool first,
                            bool second, const TConnectionInfo& connection) override;
    TResult* OpenSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence, bool flag,
                          const TConnectionInfo& connection) override;
    TResult* StreamCommand(const GUID& first, const GUID& second, const TStreamCommand& command) override;
    TResult* QueryMotion2(const GUID& guid, const TMotionQuery& query) override;
    virtual TResult* NotifyGuid(const GUID& guid);

private:
    template <class Call>
    TResult* Request(Call call);

    TDirectoryProxy* const m_pOwner;
    TDCOMInterfaceBinding m_binding;
};
