// TDCOMInterfaceBinding: one interface of the directory's DCOM object kept in the process's global
// interface table (core/com/global_interface_table.h), so that whichever apartment calls fetches a pointer
// valid for itself. The DCOM transport and its archiver and player keep their interfaces this way.
//
// Contract:
// - Register(object, iid): a registration held before is revoked first; then one reference to the table
//   holder is taken and object registered under iid. Answers the registration's HRESULT; the table keeps
//   its own reference to object.
// - HoldsTable(): a holder reference is held, from Register (whether or not the registration succeeded)
//   until Revoke. IsRegistered(): the last Register succeeded and nothing was revoked since.
// - Revoke(): revokes the registration and gives the holder reference back; nothing when none is held.
//   The destructor revokes.
// - Fetch(iid, out): the registered interface for the calling apartment (the object itself in its own
//   apartment, a proxy elsewhere), with one reference; the table's HRESULT. Without a holder reference:
//   E_UNEXPECTED and no pointer.
// - Any thread: the calls are serialised by a lock of their own (a transport that disconnects on one
//   thread may unbind its archiver while another thread fetches it). A fetched pointer stays usable after
//   a Revoke; it holds its own reference.
#pragma once

#include <mutex>

#include "core/com/global_interface_table.h"
#include "platform/com/unknown.h"

class TDCOMInterfaceBinding {
public:
    TDCOMInterfaceBinding() = default;
    ~TDCOMInterfaceBinding() { Revoke(); }
    TDCOMInterfaceBinding(const TDCOMInterfaceBinding&) = delete;
    TDCOMInterfaceBinding& operator=(const TDCOMInterfaceBinding&) = delete;

    HRESULT Register(IUnknown* object, REFIID iid);
    void Revoke();
    bool HoldsTable() const;
    bool IsRegistered() const;
    HRESULT Fetch(REFIID iid, void** out);

private:
    void RevokeHeld();  // REQUIRES: m_lock held

    mutable std::mutex m_lock;
    TGlobalInterfaceTable* m_table = nullptr;  // one holder reference while set
    DWORD m_cookie = 0;                        // 0 when nothing is registered
};
