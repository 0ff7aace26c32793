// Named hosts: our stand-in for COM servers on other machines. A stand-in server (the directory stand-in,
// a test) registers class objects under a host name in this same process; CoCreateInstanceEx on that name
// (remote_activation.h) finds them. Nothing crosses a process boundary.
//
// Contract:
// - Host names compare without case. A null or empty name is the local machine.
// - HostClassObject::Register(host, clsid, classObject): makes classObject the class object of clsid on
//   host, holding one reference to it until Revoke (or the holder's end). S_OK; E_INVALIDARG for a null
//   class object; CO_E_OBJISREG when the host already has a class object for clsid or this holder already
//   holds a registration (nothing changes then).
// - A host is known while at least one class object is registered on it.
// - SetHostDown(host, down): a down host answers every activation as an unknown one does (the server is
//   unavailable) until it is set up again; its registrations stay. The switch outlives the registrations
//   (a host may be set down before its server registers). The local machine is never down: the call is
//   ignored for it.
// - The class objects are called on the activating thread, in its apartment: a stand-in server's class
//   object and the objects it makes must allow calls from any thread.
// Any thread may call these.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/ref.h"
#include "platform/com/unknown.h"

namespace com {

class HostClassObject {
public:
    HostClassObject() = default;
    ~HostClassObject() { Revoke(); }
    HostClassObject(HostClassObject&& other) noexcept : m_cookie(other.m_cookie) { other.m_cookie = 0; }
    HostClassObject& operator=(HostClassObject&& other) noexcept;
    HostClassObject(const HostClassObject&) = delete;
    HostClassObject& operator=(const HostClassObject&) = delete;

    [[nodiscard]] HRESULT Register(LPCWSTR host, REFCLSID clsid, IUnknown* classObject);
    // Gives the class object back; nothing when none is held.
    void Revoke();

private:
    DWORD m_cookie = 0;
};

void SetHostDown(LPCWSTR host, bool down);

namespace detail {

bool IsLocalMachine(LPCWSTR host);

// The class object of clsid on host: S_OK; HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) for a named host
// that is unknown or down; REGDB_E_CLASSNOTREG when the host (or the local machine) has no class object for
// clsid. `out` is empty on failure.
HRESULT FindHostClassObject(LPCWSTR host, REFCLSID clsid, Ref<IUnknown>& out);

}  // namespace detail
}  // namespace com
