// com::Bstr: a BSTR owned by the holder and freed (SysFreeString) when the holder goes.
//
// Contract:
// - Bstr() holds nothing; Bstr(text) holds a copy of text (null for a null text or when memory runs out:
//   test the holder). Attach(b) takes over a BSTR the caller owns, freeing what was held.
// - Detach() hands the BSTR to the caller, who frees it (or passes it on, as an out-argument does).
//   Put() frees what is held and gives the address an out-argument fills.
// - get() is the BSTR itself (null when empty), for in-arguments; Length() its SysStringLen.
// - Movable, not copyable. One thread at a time.
#pragma once

#include <utility>

#include "platform/com/bstr.h"

namespace com {

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const OLECHAR* text) : m_text(SysAllocString(text)) {}
    Bstr(Bstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) Attach(std::exchange(other.m_text, nullptr));
        return *this;
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(m_text); }

    void Attach(BSTR text) { SysFreeString(std::exchange(m_text, text)); }
    [[nodiscard]] BSTR Detach() { return std::exchange(m_text, nullptr); }
    BSTR* Put() {
        Attach(nullptr);
        return &m_text;
    }

    BSTR get() const { return m_text; }
    UINT Length() const { return SysStringLen(m_text); }
    explicit operator bool() const { return m_text != nullptr; }

private:
    BSTR m_text = nullptr;
};

}  // namespace com
