// Internal to platform/com: the owner's side of an object handed to other apartments. A stub holds the
// object's references (its identity and each interface asked for) on behalf of every proxy, marshal and
// table entry made for it, and runs their calls on the object's apartment thread.
//
// Thread rules: Export on the object's apartment thread. Call from any thread. QueryHere and the
// references only on the owner's thread (RunsHere). The last owner of a stub may drop it on any thread.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/apartment_channel.h"
#include "platform/com/proxy.h"

namespace com::detail {

class Stub : public std::enable_shared_from_this<Stub> {
public:
    // A stub for an object of the calling thread's apartment: bound to it when it is single-threaded;
    // free-threaded in the multithreaded apartment or outside any (calls then run on the calling thread).
    // E_INVALIDARG for null, E_OUTOFMEMORY when the apartment's window cannot be made.
    static HRESULT Export(IUnknown* object, std::shared_ptr<Stub>* out);

    Stub(std::shared_ptr<Apartment> apartment, IUnknown* identity)
        : m_apartment(std::move(apartment)), m_identity(identity) {}
    Stub(const Stub&) = delete;
    Stub& operator=(const Stub&) = delete;
    ~Stub();

    // Calls made now, on this thread, run at once.
    bool RunsHere() const;
    // False once the stub's apartment has ended.
    bool IsConnected();
    // Runs body with the object's interface iid on the owner's thread, at once when RunsHere, otherwise
    // queued while the calling thread waits dispatching its messages. The body's answer, or the reason it
    // did not run (RPC_E_DISCONNECTED, RPC_E_SERVERCALL_RETRYLATER, the object's answer to the query).
    HRESULT Call(REFIID iid, CallBody body);
    // REQUIRES: RunsHere. The object queried for iid, with a reference; RPC_E_DISCONNECTED once the
    // stub's apartment has ended.
    HRESULT QueryHere(REFIID iid, void** out);
    // REQUIRES: the apartment's lock. Hands over every reference held; later calls answer
    // RPC_E_DISCONNECTED.
    void Disconnect(std::vector<IUnknown*>& references);

private:
    friend class CallWork;
    HRESULT RunHere(REFIID iid, CallBody body);
    // REQUIRES: RunsHere. The object's interface iid, queried once and kept (no reference for the caller).
    HRESULT InterfaceHere(REFIID iid, void** out);

    const std::shared_ptr<Apartment> m_apartment;  // null: free-threaded
    std::mutex m_lock;
    IUnknown* m_identity;                                 // guarded by m_lock; null once disconnected
    std::vector<std::pair<IID, IUnknown*>> m_interfaces;  // guarded by m_lock
};

}  // namespace com::detail
