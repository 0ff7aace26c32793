// Proxies: interface pointers that run every call on the apartment that owns the object.
//
// A proxy stands for an object of a single-threaded apartment in other apartments (marshalling, the global
// interface table and interface arguments of proxied calls make them). A call through it from another
// thread is queued to the owner's thread, which runs it while it dispatches its messages; the calling
// thread waits and dispatches its own messages meanwhile, so the object may call back into the caller's
// apartment without a deadlock. A call from the owner's own thread runs at once.
//
// Contract of a proxy, whatever its interface:
// - Any thread may call it (it is not bound to the apartment it was made for). Calls from one thread run on
//   the owner's thread in the order they were made; calls of several threads interleave as they arrive.
// - A call answers RPC_E_DISCONNECTED, running nothing, once the owner's apartment has ended (its thread
//   left it or ended), and RPC_E_SERVERCALL_RETRYLATER when the owner's message queue takes no message.
//   A method whose answer is not an HRESULT answers those codes cast to its type.
// - While waiting, the caller dispatches its messages (posted and sent ones, timers, the calls of other
//   apartments); a quit message that arrives meanwhile is kept and posted again once the call is done.
//   The wait has no time limit, as the calls of COM have none; it ends when the call has run or the
//   owner's apartment ends.
// - Arguments are handed over as they are: pointers to the caller's memory stay valid because the caller
//   waits. Interface pointers are the exception: an [in] interface (a parameter `I*` with I derived from
//   IUnknown) reaches the object as a proxy into the caller's apartment, and an [out] interface (`I**`)
//   reaches the caller as a proxy into the object's apartment, so neither side ever calls an object of
//   another apartment directly.
// - QueryInterface for IUnknown answers the proxy's identity; for another interface it asks the object
//   (a call like any other) and needs a proxy row for that interface: without one it answers E_NOINTERFACE.
//   Two proxies made for the same object do not share an identity.
// - The last Release lets go of the object's reference on the owner's thread.
//
// Adding the proxy of an interface I (one class and one table row):
//   class TIProxy final : public com::InterfaceProxy<I> {
//   public:
//       using InterfaceProxy::InterfaceProxy;
//       HRESULT STDMETHODCALLTYPE Method(BSTR name, DWORD* value) override {
//           return Forward(&I::Method, name, value);
//       }
//       ... one line per method, in any order ...
//   };
//   constexpr com::ProxyRow kMyProxies[] = {com::MakeProxyRow<I, TIProxy>(), ...};
//   com::RegisterProxies(kMyProxies);     // once, before the first proxy of I is needed
// I needs its IID declared with VEXA_INTERFACE_ID. A library that is unloaded takes its rows back with
// com::UnregisterProxies first.
#pragma once

#include <new>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/unknown.h"

namespace com {

namespace detail {

class ProxyManager;

// A call to run on the owner's thread: invoke(context, interface pointer of the object).
struct CallBody {
    HRESULT (*invoke)(void* context, void* target);
    void* context;
};

template <class F>
CallBody MakeCallBody(F& f) {
    return CallBody{[](void* context, void* target) { return (*static_cast<F*>(context))(target); }, &f};
}

ULONG AddRefProxy(ProxyManager& manager);
ULONG ReleaseProxy(ProxyManager& manager);
HRESULT QueryProxy(ProxyManager& manager, REFIID iid, void** out);
// True when a call made now, from this thread, would run at once (the owner's thread).
bool CallsRunHere(ProxyManager& manager);
// Runs body with the object's interface iid on the owner's thread; the transport's answer (S_OK once the
// body has run, the body's own answer otherwise when it failed).
HRESULT CallOnOwner(ProxyManager& manager, REFIID iid, CallBody body);
// An interface pointer of the calling thread's apartment made callable from any thread (a proxy, or the
// object itself when it is free-threaded or already a proxy), with one reference; null stays null.
HRESULT MakeCallableAnywhere(IUnknown* object, REFIID iid, void** out);

// Base of every interface proxy: owned by its proxy manager.
class InterfaceProxyBase {
public:
    InterfaceProxyBase(const InterfaceProxyBase&) = delete;
    InterfaceProxyBase& operator=(const InterfaceProxyBase&) = delete;
    virtual ~InterfaceProxyBase() = default;
    // The interface pointer handed out.
    virtual void* Pointer() = 0;

protected:
    explicit InterfaceProxyBase(ProxyManager& manager) : m_manager(manager) {}
    ProxyManager& m_manager;
};

template <class P>
inline constexpr bool kIsInterface = std::is_class_v<P>&& std::is_base_of_v<IUnknown, P>;

// How one argument crosses: plain values and pointers to data pass as they are.
template <class P>
class CallArgument {
public:
    explicit CallArgument(P value) : m_value(value) {}
    HRESULT Prepare() { return S_OK; }
    P Get() { return m_value; }
    HRESULT Finish() { return S_OK; }

private:
    P m_value;
};

// [in] interface: the object receives a proxy into the caller's apartment.
template <class I>
requires kIsInterface<I>
class CallArgument<I*> {
public:
    explicit CallArgument(I* value) : m_value(value) {}
    CallArgument(const CallArgument&) = delete;
    CallArgument& operator=(const CallArgument&) = delete;
    ~CallArgument() {
        if (m_callable) m_callable->Release();
    }
    HRESULT Prepare() {
        return MakeCallableAnywhere(m_value, InterfaceId<I>::value, reinterpret_cast<void**>(&m_callable));
    }
    I* Get() { return m_callable; }
    HRESULT Finish() { return S_OK; }

private:
    I* m_value;
    I* m_callable = nullptr;
};

// [out] interface: the caller receives a proxy into the object's apartment.
template <class I>
requires kIsInterface<I>
class CallArgument<I**> {
public:
    explicit CallArgument(I** slot) : m_slot(slot) {}
    HRESULT Prepare() { return S_OK; }
    I** Get() { return m_slot; }
    HRESULT Finish() {
        if (!m_slot || !*m_slot) return S_OK;
        I* local = *m_slot;
        *m_slot = nullptr;
        const HRESULT hr =
            MakeCallableAnywhere(local, InterfaceId<I>::value, reinterpret_cast<void**>(m_slot));
        local->Release();
        return hr;
    }

private:
    I** m_slot;
};

}  // namespace detail

// The base of the proxy of interface I: IUnknown goes to the proxy's identity, every other method is one
// Forward line.
template <class I>
class InterfaceProxy : public I, public detail::InterfaceProxyBase {
public:
    explicit InterfaceProxy(detail::ProxyManager& manager) : detail::InterfaceProxyBase(manager) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return detail::QueryProxy(m_manager, iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return detail::AddRefProxy(m_manager); }
    ULONG STDMETHODCALLTYPE Release() override { return detail::ReleaseProxy(m_manager); }
    void* Pointer() override { return static_cast<I*>(this); }

protected:
    // Runs `method` with `args` on the object, on its apartment's thread (see the contract above).
    template <class R, class... Params, class... Args>
    R Forward(R (STDMETHODCALLTYPE I::*method)(Params...), Args&&... args) {
        static_assert(sizeof...(Params) == sizeof...(Args), "one argument per parameter");
        static_assert(std::is_convertible_v<HRESULT, R> || std::is_convertible_v<R, HRESULT>,
                      "a proxied method answers a 32-bit code");
        if (detail::CallsRunHere(m_manager)) {
            R answer{};
            auto direct = [&](void* target) {
                answer = (static_cast<I*>(target)->*method)(std::forward<Args>(args)...);
                return S_OK;
            };
            const HRESULT hr =
                detail::CallOnOwner(m_manager, InterfaceId<I>::value, detail::MakeCallBody(direct));
            return FAILED(hr) ? static_cast<R>(hr) : answer;
        }
        std::tuple<detail::CallArgument<Params>...> arguments(static_cast<Params>(args)...);
        HRESULT hr = std::apply([](auto&... a) { return FirstFailure(a.Prepare()...); }, arguments);
        if (FAILED(hr)) return static_cast<R>(hr);
        R answer{};
        auto crossing = [&](void* target) {
            answer = std::apply([&](auto&... a) { return (static_cast<I*>(target)->*method)(a.Get()...); },
                                arguments);
            return std::apply([](auto&... a) { return FirstFailure(a.Finish()...); }, arguments);
        };
        hr = detail::CallOnOwner(m_manager, InterfaceId<I>::value, detail::MakeCallBody(crossing));
        return FAILED(hr) ? static_cast<R>(hr) : answer;
    }

private:
    template <class... Results>
    static HRESULT FirstFailure(Results... results) {
        HRESULT first = S_OK;
        ((first = SUCCEEDED(first) ? results : first), ...);
        return first;
    }
};

// One row of a proxy table: the interface and how to make its proxy.
struct ProxyRow {
    const IID* iid;
    detail::InterfaceProxyBase* (*make)(detail::ProxyManager& manager);
};

template <class I, class Proxy>
constexpr ProxyRow MakeProxyRow() {
    static_assert(std::is_base_of_v<InterfaceProxy<I>, Proxy>, "a proxy of I derives from InterfaceProxy<I>");
    return ProxyRow{&InterfaceId<I>::value, [](detail::ProxyManager& manager) -> detail::InterfaceProxyBase* {
                        return new (std::nothrow) Proxy(manager);
                    }};
}

// Adds the rows of a table (kept by address: the table must outlive its registration). The first row
// registered for an IID is the one used. Any thread.
void RegisterProxies(std::span<const ProxyRow> rows);
// Takes back the rows of a table registered before; proxies already made stay as they are.
void UnregisterProxies(std::span<const ProxyRow> rows);

}  // namespace com
