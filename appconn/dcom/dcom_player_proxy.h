// TDCOMPlayerProxy: the player interface of an application connected over DCOM (player_proxy.h), sending
// each archive result through the directory object's IDCOMPlayer. It is part of the DCOM transport
// (dcom_directory_proxy.h), which binds it when it connects and unbinds it when it disconnects.
//
// Contract:
// - The result starts with code 0. IsAvailable: bound (IDCOMPlayer kept in the global interface table).
// - Bind(directory object): unbinds, then asks the object for IDCOMPlayer (the result takes that HRESULT)
//   and keeps it in the global interface table (the result takes the registration's HRESULT). Null binds
//   nothing. Answers the result's HRESULT. Unbind: nothing bound.
// - A result operation sends nothing, the result unchanged, while unavailable or when the list or result
//   object to send is null. Otherwise it fetches the interface for the calling apartment (the result takes
//   the fetch's HRESULT; no call when it fails), writes its blobs (lists and connections bare, result
//   objects in factory form), calls, and takes the method's HRESULT (code 8 for a failure, else code 0).
//   A call that fails (TResult::IsFailure) unbinds the proxy: it stays unavailable until the next Bind.
// - No lock of its own beyond the binding's: the player forwarder serialises the calls.
// - It is part of its transport: deleting it (also through TPlayerProxy) deletes the transport, which
//   destroys it with the rest. One made without an owner deletes only itself.
#pragma once

#include <new>

#include "appconn/dcom/dcom_interface_binding.h"
#include "appconn/interfaces/directory_proxy.h"
#include "appconn/interfaces/player_proxy.h"

class TDCOMPlayerProxy final : public TPlayerProxy {
public:
    // owner: the transport this player is a member of, or null.
    explicit TDCOMPlayerProxy(TDirectoryProxy* owner = nullptr) : TPlayerProxy(0), m_pOwner(owner) {}
    // Deleting destroys the transport this is part of, or this alone when it has none.
    void operator delete(TDCOMPlayerProxy* self, std::destroying_delete_t) {
        if (TDirectoryProxy* owner = self->m_pOwner) {
            delete owner;  // destroys this member with the rest
            return;
        }
        self->~TDCOMPlayerProxy();
        ::operator delete(self);
    }

    HRESULT Bind(IUnknown* directoryObject);
    void Unbind() { m_binding.Revoke(); }

    bool IsAvailable() override { return m_binding.IsRegistered(); }
    TResult* QueryEventResult(const GUID& first, const GUID& second, const TEventActionRecordList* events,
                              uint32_t value) override;
    TResult* OpenSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                const TResultBase* outcome, const TConnectionInfo& connection) override;
    TResult* QuerySequenceResult(const GUID& first, const GUID& second, const TVideoSequenceList* sequences,
                                 uint32_t value) override;
    TResult* SequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                               const TResultBase* outcome) override;
    TResult* ExportSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                  const TResultBase* outcome, const TConnectionInfo& connection) override;
    TResult* ExportSequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                     const TResultBase* outcome) override;

private:
    template <class Call>
    TResult* Send(bool hasPayload, Call call);

    TDirectoryProxy* const m_pOwner;
    TDCOMInterfaceBinding m_binding;
};
