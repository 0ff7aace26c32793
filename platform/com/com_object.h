// A base for reference-counted COM objects with an interface map.
//
// Contract:
// - com::Object<I1, I2, ...> implements IUnknown for a class that derives from it and implements the
//   methods of I1, I2, ...: QueryInterface answers each Ik for its own IID (com::InterfaceId) and IUnknown
//   through I1, so the identity of the object is I1's pointer. The count starts at 0; the creator takes the
//   first reference (usually through QueryInterface). Release at 0 deletes the object.
// - The count is atomic: references may be taken and given back on any thread. Which thread may call the
//   methods is the object's own rule.
// - Objects are created with new (com::Object deletes with delete) and destroyed only through Release.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"

namespace com {

template <class First, class... Rest>
class Object : public First, public Rest... {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        void* found = nullptr;
        if (iid == IID_IUnknown || iid == InterfaceId<First>::value) {
            found = static_cast<First*>(this);
        } else {
            ((found == nullptr && iid == InterfaceId<Rest>::value ? (void)(found = static_cast<Rest*>(this))
                                                                  : (void)0),
             ...);
        }
        *out = found;
        if (!found) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Object() = default;

private:
    std::atomic<ULONG> m_references{0};
};

// Queries an interface by its type: *out is the interface with a reference, or null.
template <class Interface>
HRESULT Query(IUnknown* object, Interface** out) {
    return object->QueryInterface(InterfaceId<Interface>::value, reinterpret_cast<void**>(out));
}

}  // namespace com
