// com::Ref<I>: the owner of one reference to a COM interface, released when the holder goes.
//
// Contract:
// - Ref() holds nothing. Ref(p) takes a new reference on p (AddRef); Attach(p) takes over a reference
//   the caller already owns (no AddRef). Either releases what was held before.
// - Detach() hands the held reference to the caller, who must release it; the holder is then empty.
//   Reset() releases it now. Put() releases it and gives the address an out-argument fills with a new
//   reference (QueryInterface, CoCreateInstance...); PutVoid() is the same as void**.
// - Query(out): QueryInterface for out's interface (com::InterfaceId); E_POINTER when empty, and out is
//   then empty too.
// - Movable (the reference moves with it), not copyable: a second owner takes its own reference with
//   Ref(other.get()).
// - One holder is used by one thread at a time; the reference itself may be released on any thread.
#pragma once

#include <utility>

#include "platform/com/com_object.h"

namespace com {

template <class I>
class Ref {
public:
    Ref() = default;
    explicit Ref(I* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    Ref(Ref&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) Attach(std::exchange(other.m_p, nullptr));
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }

    void Reset() { Attach(nullptr); }
    void Attach(I* p) {
        I* previous = std::exchange(m_p, p);
        if (previous) previous->Release();
    }
    [[nodiscard]] I* Detach() { return std::exchange(m_p, nullptr); }
    I** Put() {
        Reset();
        return &m_p;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    template <class Other>
    HRESULT Query(Ref<Other>& out) const {
        Other** slot = out.Put();
        return m_p ? com::Query(m_p, slot) : E_POINTER;
    }

    I* get() const { return m_p; }
    I* operator->() const { return m_p; }
    I& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    I* m_p = nullptr;
};

}  // namespace com
