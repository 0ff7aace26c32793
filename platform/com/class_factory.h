// The standard class factory: makes objects of one class through a creator function.
//
// Contract:
// - com::ClassFactory(creator, serverLock): CreateInstance(outer, iid, out) answers E_POINTER for a null
//   out, otherwise the creator's answer (the creator decides about aggregation and sets *out). LockServer
//   calls serverLock(true/false) when one is given (a server counts it to stay loaded) and answers S_OK;
//   an unlock without a lock is ignored.
// - CreateClassFactory<T>(iid, out): a factory for a class T that is default-constructible and derives
//   from com::Object; it refuses aggregation (CLASS_E_NOAGGREGATION).
#pragma once

#include <atomic>
#include <functional>
#include <new>

#include "platform/com/com_object.h"
#include "platform/com/ref.h"

namespace com {

using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);
using ServerLock = std::function<void(bool lock)>;

class ClassFactory final : public Object<IClassFactory> {
public:
    explicit ClassFactory(Creator creator, ServerLock serverLock = {})
        : m_creator(creator), m_serverLock(std::move(serverLock)) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return m_creator(outer, iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            ++m_locks;
            if (m_serverLock) m_serverLock(true);
        } else {
            unsigned held = m_locks.load();
            while (held > 0 && !m_locks.compare_exchange_weak(held, held - 1)) {
            }
            if (held > 0 && m_serverLock) m_serverLock(false);
        }
        return S_OK;
    }

private:
    Creator m_creator;
    ServerLock m_serverLock;
    std::atomic<unsigned> m_locks{0};
};

// Makes a T, queried for iid; the usual creator of a class that cannot be aggregated.
template <class T>
HRESULT CreatePlainInstance(IUnknown* outer, REFIID iid, void** out) {
    if (outer) return CLASS_E_NOAGGREGATION;
    const Ref<T> object(new (std::nothrow) T());
    if (!object) return E_OUTOFMEMORY;
    return object->QueryInterface(iid, out);
}

// A new factory of T, queried for iid.
template <class T>
HRESULT CreateClassFactory(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    const Ref<ClassFactory> factory(new (std::nothrow) ClassFactory(&CreatePlainInstance<T>));
    if (!factory) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    return factory->QueryInterface(iid, out);
}

}  // namespace com
