/*
 * Implements the owner's side of an exported object. Export takes the object's identity reference
 * and, when the calling thread is in a single-threaded apartment, binds the stub to that
 * apartment. Call either runs a body at once or queues a CallWork to the apartment and waits on
 * its completion; both paths end in RunHere, which gets the interface through InterfaceHere's
 * cache. References leave the stub only through Disconnect, which empties it so that later calls
 * answer RPC_E_DISCONNECTED.
 */
#include "platform/com/stub.h"

#include <cassert>

#include "platform/com/apartment.h"

namespace com::detail {

// One call queued to the owner's thread; the caller waits on its completion.
class CallWork final : public ApartmentWork {
public:
    CallWork(std::shared_ptr<Stub> stub, REFIID iid, CallBody body)
        : m_stub(std::move(stub)), m_iid(iid), m_body(body) {}
    void Run() override { completion.Complete(m_stub->RunHere(m_iid, m_body)); }
    // Completing on abandon wakes the waiting caller with RPC_E_DISCONNECTED instead of leaving it
    // blocked.
    void Abandon() override { completion.Complete(RPC_E_DISCONNECTED); }

    CallCompletion completion;

private:
    // Keeps the stub alive until the queued call runs or is abandoned.
    const std::shared_ptr<Stub> m_stub;
    const IID m_iid;
    const CallBody m_body;
};

HRESULT Stub::Export(IUnknown* object, std::shared_ptr<Stub>* out) {
    // Cleared first, so every failure leaves *out null.
    out->reset();
    if (!object) return E_INVALIDARG;
    std::shared_ptr<Apartment> apartment;
    if (CurrentApartment() == ApartmentKind::kSingleThreaded) {
        apartment = Apartment::Current();
        if (!apartment) return E_OUTOFMEMORY;
    }
    IUnknown* identity = nullptr;
    // The reference this query returns becomes m_identity and is let go only through Disconnect.
    const HRESULT hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    if (FAILED(hr)) return hr;
    auto stub = std::make_shared<Stub>(apartment, identity);
    if (apartment) apartment->Attach(*stub);
    *out = std::move(stub);
    return S_OK;
}

Stub::~Stub() {
    if (m_apartment) {
        m_apartment->Detach(*this);
        return;
    }
    std::vector<IUnknown*> references;
    // A free-threaded stub gathers its references under the lock, then releases them after
    // Disconnect has dropped it.
    Disconnect(references);
    for (IUnknown* reference : references) reference->Release();
}

bool Stub::RunsHere() const {
    return !m_apartment || m_apartment->IsCallingThread();
}

bool Stub::IsConnected() {
    std::lock_guard hold(m_lock);
    return m_identity != nullptr;
}

HRESULT Stub::Call(REFIID iid, CallBody body) {
    // A free-threaded stub always runs here, so the queued path is only reached with m_apartment
    // set.
    if (RunsHere()) return RunHere(iid, body);
    auto work = std::make_shared<CallWork>(shared_from_this(), iid, body);
    const HRESULT hr = m_apartment->Submit(work);
    if (FAILED(hr)) return hr;
    return work->completion.Wait();
}

HRESULT Stub::RunHere(REFIID iid, CallBody body) {
    void* target = nullptr;
    const HRESULT hr = InterfaceHere(iid, &target);
    if (FAILED(hr)) return hr;
    return body.invoke(body.context, target);
}

HRESULT Stub::QueryHere(REFIID iid, void** out) {
    *out = nullptr;
    void* found = nullptr;
    const HRESULT hr = InterfaceHere(iid, &found);
    if (FAILED(hr)) return hr;
    static_cast<IUnknown*>(found)->AddRef();
    *out = found;
    return S_OK;
}

HRESULT Stub::InterfaceHere(REFIID iid, void** out) {
    assert(RunsHere() && "an object is asked for its interfaces on its own thread");
    IUnknown* identity = nullptr;
    {
        std::lock_guard hold(m_lock);
        if (!m_identity) return RPC_E_DISCONNECTED;
        if (iid == IID_IUnknown) {
            *out = m_identity;
            return S_OK;
        }
        for (const auto& [known, pointer] : m_interfaces) {
            if (known == iid) {
                *out = pointer;
                return S_OK;
            }
        }
        identity = m_identity;
    }
    // The object is asked outside the lock: its QueryInterface is its own code.
    void* found = nullptr;
    const HRESULT hr = identity->QueryInterface(iid, &found);
    if (FAILED(hr)) return hr;
    std::lock_guard hold(m_lock);
    // Disconnect may have run while the lock was dropped, so the state is checked again and the
    // new reference is released rather than cached.
    if (!m_identity) {
        static_cast<IUnknown*>(found)->Release();
        return RPC_E_DISCONNECTED;
    }
    // The cache keeps the reference QueryInterface returned; callers of InterfaceHere get the
    // pointer without one of their own.
    m_interfaces.emplace_back(iid, static_cast<IUnknown*>(found));
    *out = found;
    return S_OK;
}

void Stub::Disconnect(std::vector<IUnknown*>& references) {
    std::lock_guard hold(m_lock);
    if (m_identity) references.push_back(m_identity);
    m_identity = nullptr;
    for (const auto& entry : m_interfaces) references.push_back(entry.second);
    m_interfaces.clear();
}

}  // namespace com::detail
