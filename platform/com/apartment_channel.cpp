#include "platform/com/apartment_channel.h"

#include <algorithm>
#include <cassert>

#include "platform/com/apartment.h"
#include "platform/com/stub.h"
#include "platform/kernel/clock.h"
#include "platform/user/window.h"

namespace com::detail {
namespace {

constexpr const WCHAR* kWindowClass = u"VexaApartmentWindow";
// The bell: the apartment's window has work queued.
constexpr UINT kRingMessage = WM_USER + 1;

// The calling thread's apartment. t_current is for look-ups (trivially destructible, so valid until the
// thread's very end); t_holder owns it and is first touched only once the apartment's window exists, so
// it is destroyed before the thread's message queue and windows are.
thread_local Apartment* t_current = nullptr;
thread_local bool t_exiting = false;

struct ApartmentHolder {
    std::shared_ptr<Apartment> apartment;
    ~ApartmentHolder() {
        t_exiting = true;
        Apartment::EndCurrent();
    }
};
thread_local ApartmentHolder t_holder;

// The references a stub held, released on the apartment's thread.
class ReleaseWork final : public ApartmentWork {
public:
    explicit ReleaseWork(std::vector<IUnknown*> references) : m_references(std::move(references)) {}
    void Run() override { ReleaseAll(); }
    void Abandon() override { ReleaseAll(); }

private:
    void ReleaseAll() {
        for (IUnknown* reference : std::exchange(m_references, {})) reference->Release();
    }
    std::vector<IUnknown*> m_references;
};

void ReleaseAll(const std::vector<IUnknown*>& references) {
    for (IUnknown* reference : references) reference->Release();
}

}  // namespace

std::shared_ptr<Apartment> Apartment::Current() {
    if (t_current) return t_holder.apartment;
    if (t_exiting || CurrentApartment() != ApartmentKind::kSingleThreaded) return nullptr;
    // Registered once per process; the class outlives every apartment.
    static const ATOM registered = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = &Apartment::WindowProc;
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassW(&windowClass);
    }();
    (void)registered;  // a failed registration shows as a window that cannot be made
    const HWND window =
        CreateWindowExW(0, kWindowClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!window) return nullptr;
    t_holder.apartment = std::make_shared<Apartment>(vexa::user::CurrentThreadId(), window);
    t_current = t_holder.apartment.get();
    return t_holder.apartment;
}

void Apartment::EndCurrent() {
    if (!t_current) return;
    const std::shared_ptr<Apartment> apartment = std::move(t_holder.apartment);
    t_current = nullptr;
    apartment->End();
}

bool Apartment::IsCallingThread() const {
    return m_threadId == vexa::user::CurrentThreadId();
}

HRESULT Apartment::Submit(std::shared_ptr<ApartmentWork> work) {
    std::lock_guard hold(m_lock);
    if (m_ended) return RPC_E_DISCONNECTED;
    m_work.push_back(std::move(work));
    if (!RingLocked()) {
        m_work.pop_back();
        return RPC_E_SERVERCALL_RETRYLATER;
    }
    return S_OK;
}

void Apartment::Attach(Stub& stub) {
    std::lock_guard hold(m_lock);
    if (!m_ended) m_stubs.push_back(&stub);
}

void Apartment::Detach(Stub& stub) {
    std::vector<IUnknown*> references;
    {
        std::lock_guard hold(m_lock);
        std::erase(m_stubs, &stub);
        if (m_ended) return;  // its references went with the apartment
        stub.Disconnect(references);
        if (references.empty()) return;
        if (!IsCallingThread()) {
            // A refused ring leaves the work queued: the next ring or the apartment's end runs it.
            m_work.push_back(std::make_shared<ReleaseWork>(std::move(references)));
            (void)RingLocked();
            return;
        }
    }
    ReleaseAll(references);
}

bool Apartment::RingLocked() {
    if (m_ringPending) return true;
    if (!PostMessageW(m_window, kRingMessage, 0, 0)) return false;
    m_ringPending = true;
    return true;
}

LRESULT CALLBACK Apartment::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRingMessage && t_current && t_current->m_window == window) {
        t_current->RunQueuedWork();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Apartment::RunQueuedWork() {
    assert(IsCallingThread() && "an apartment's work runs on its thread");
    const std::shared_ptr<Apartment> self = t_holder.apartment;  // work may end the apartment
    {
        std::lock_guard hold(m_lock);
        m_ringPending = false;
    }
    for (;;) {
        std::shared_ptr<ApartmentWork> work;
        {
            std::lock_guard hold(m_lock);
            if (m_work.empty()) return;
            work = std::move(m_work.front());
            m_work.pop_front();
            // A work that waits dispatching this thread's messages (a release that ends in a destructor
            // waiting for its thread) runs what is queued behind it through this ring meanwhile; otherwise
            // the ring finds nothing left.
            if (!m_work.empty()) (void)RingLocked();
        }
        work->Run();
    }
}

void Apartment::End() {
    assert(IsCallingThread() && "an apartment ends on its thread");
    std::deque<std::shared_ptr<ApartmentWork>> abandoned;
    std::vector<IUnknown*> references;
    {
        std::lock_guard hold(m_lock);
        if (m_ended) return;
        m_ended = true;
        abandoned.swap(m_work);
        for (Stub* stub : m_stubs) stub->Disconnect(references);
        m_stubs.clear();
    }
    for (const auto& work : abandoned) work->Abandon();
    abandoned.clear();
    ReleaseAll(references);
    DestroyWindow(m_window);
}

bool CallCompletion::TryTake() {
    std::lock_guard hold(m_mutex);
    return m_done;
}

void CallCompletion::Complete(HRESULT result) {
    std::lock_guard hold(m_mutex);
    m_result = result;
    m_done = true;
    NotifyWakeSignals();
}

HRESULT CallCompletion::Wait() {
    bool quit = false;
    int quitCode = 0;
    while (vexa::user::MsgWaitForObject(this, vexa::kernel::kNoDeadline) !=
           vexa::user::WaitOutcome::kObject) {
        MSG msg;
        while (!TryTake() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (quit) PostQuitMessage(quitCode);
    std::lock_guard hold(m_mutex);
    return m_result;
}

}  // namespace com::detail
