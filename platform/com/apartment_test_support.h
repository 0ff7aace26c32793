// Test support for calls between apartments: threads that own a single-threaded apartment and dispatch
// its messages, a pumping wait for the test thread, and a small test interface with its proxy.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/com/apartment.h"
#include "platform/com/com_object.h"
#include "platform/com/hglobal_stream.h"
#include "platform/com/marshal.h"
#include "platform/com/proxy.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace apartment_test {

inline constexpr IID IID_ICounter = {
    0x6B1F0E2A, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
inline constexpr IID IID_INoProxy = {
    0x6B1F0E2B, 0x3C4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};

struct ICounter : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Add(LONG amount, LONG* total) = 0;
    // The thread the call runs on.
    virtual HRESULT STDMETHODCALLTYPE Where(DWORD* threadId) = 0;
    // Adds amount to `other` (an object of the caller) and answers its total.
    virtual HRESULT STDMETHODCALLTYPE AddTo(ICounter* other, LONG amount, LONG* total) = 0;
    // A new counter of this object's apartment.
    virtual HRESULT STDMETHODCALLTYPE MakeSibling(ICounter** sibling) = 0;
    // Runs the test's hook on the object's thread.
    virtual HRESULT STDMETHODCALLTYPE RunHook() = 0;
    // Not an HRESULT: proxies answer their failures cast to it.
    virtual DWORD STDMETHODCALLTYPE Count() = 0;

protected:
    ~ICounter() = default;
};

// An interface the counter has and no proxy row names.
struct INoProxy : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Nothing() = 0;

protected:
    ~INoProxy() = default;
};

}  // namespace apartment_test

VEXA_INTERFACE_ID(apartment_test::ICounter, apartment_test::IID_ICounter);
VEXA_INTERFACE_ID(apartment_test::INoProxy, apartment_test::IID_INoProxy);

namespace apartment_test {

// Set by a test, run by RunHook on the counter's thread.
inline std::function<void()>& Hook() {
    static std::function<void()> hook;
    return hook;
}

// Where counters were destroyed, in order.
inline std::mutex g_destroyedLock;
inline std::vector<DWORD> g_destroyedOn;

inline std::vector<DWORD> DestroyedOn() {
    std::lock_guard hold(g_destroyedLock);
    return g_destroyedOn;
}

class TCounter final : public com::Object<ICounter, INoProxy> {
public:
    HRESULT STDMETHODCALLTYPE Add(LONG amount, LONG* total) override {
        m_total += amount;
        if (total) *total = m_total;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Where(DWORD* threadId) override {
        *threadId = vexa::user::CurrentThreadId();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddTo(ICounter* other, LONG amount, LONG* total) override {
        return other ? other->Add(amount, total) : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE MakeSibling(ICounter** sibling) override { return Make(sibling); }
    HRESULT STDMETHODCALLTYPE RunHook() override {
        if (Hook()) Hook()();
        return S_OK;
    }
    DWORD STDMETHODCALLTYPE Count() override { return static_cast<DWORD>(m_total); }
    HRESULT STDMETHODCALLTYPE Nothing() override { return S_OK; }

    static HRESULT Make(ICounter** out) {
        auto* counter = new TCounter;
        counter->AddRef();
        *out = counter;
        return S_OK;
    }

private:
    ~TCounter() override {
        std::lock_guard hold(g_destroyedLock);
        g_destroyedOn.push_back(vexa::user::CurrentThreadId());
    }
    LONG m_total = 0;  // only ever touched on the counter's own thread
};

class TCounterProxy final : public com::InterfaceProxy<ICounter> {
public:
    using InterfaceProxy::InterfaceProxy;
    HRESULT STDMETHODCALLTYPE Add(LONG amount, LONG* total) override {
        return Forward(&ICounter::Add, amount, total);
    }
    HRESULT STDMETHODCALLTYPE Where(DWORD* threadId) override { return Forward(&ICounter::Where, threadId); }
    HRESULT STDMETHODCALLTYPE AddTo(ICounter* other, LONG amount, LONG* total) override {
        return Forward(&ICounter::AddTo, other, amount, total);
    }
    HRESULT STDMETHODCALLTYPE MakeSibling(ICounter** sibling) override {
        return Forward(&ICounter::MakeSibling, sibling);
    }
    HRESULT STDMETHODCALLTYPE RunHook() override { return Forward(&ICounter::RunHook); }
    DWORD STDMETHODCALLTYPE Count() override { return Forward(&ICounter::Count); }
};

inline constexpr com::ProxyRow kTestProxies[] = {com::MakeProxyRow<ICounter, TCounterProxy>()};

// The test thread's own apartment, with the test proxies registered.
class ApartmentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        com::RegisterProxies(kTestProxies);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        com::UnregisterProxies(kTestProxies);
        Hook() = nullptr;
    }
};

// Dispatches the calling thread's messages until `done` holds (at most 10 s).
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::yield();
    }
    return true;
}

// Runs body on a new thread inside an apartment of its own while the calling thread dispatches its
// messages (for the objects of its apartment that body calls); at most 20 s.
inline void RunInOtherApartment(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread other([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        body();
        CoUninitialize();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::yield();
    }
    other.join();
    EXPECT_TRUE(done.load());
}

// A thread in a single-threaded apartment: runs `start` there, then dispatches its messages until Stop.
// How the thread leaves its apartment is the test's choice: CoUninitialize, or ending without it.
class ApartmentThread {
public:
    enum class Leaving { kUninitialize, kThreadEnd };

    explicit ApartmentThread(std::function<void()> start, Leaving leaving = Leaving::kUninitialize) {
        std::promise<DWORD> started;
        auto id = started.get_future();
        m_thread = std::thread([started = std::move(started), start = std::move(start), leaving]() mutable {
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
            start();
            started.set_value(vexa::user::CurrentThreadId());
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            if (leaving == Leaving::kUninitialize) CoUninitialize();
        });
        m_id = id.get();
    }
    ~ApartmentThread() { Stop(); }

    DWORD Id() const { return m_id; }
    // Ends the message loop and waits for the thread, dispatching the caller's messages meanwhile.
    void Stop() {
        if (!m_thread.joinable()) return;
        PostThreadMessageW(m_id, WM_QUIT, 0, 0);
        m_thread.join();
    }

private:
    std::thread m_thread;
    DWORD m_id = 0;
};

// Marshal data of an interface as bytes.
inline std::vector<BYTE> MarshalToBytes(IUnknown* object, REFIID iid, DWORD flags) {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    EXPECT_EQ(CoMarshalInterface(stream, iid, object, MSHCTX_INPROC, nullptr, flags), S_OK);
    ULONG size = 0;
    EXPECT_EQ(CoGetMarshalSizeMax(&size, iid, object, MSHCTX_INPROC, nullptr, flags), S_OK);
    std::vector<BYTE> bytes(size);
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), size, &read), S_OK);
    EXPECT_EQ(read, size);
    stream->Release();
    return bytes;
}

// A stream holding the bytes, at its start.
inline IStream* StreamOf(const std::vector<BYTE>& bytes) {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    return stream;
}

inline HRESULT Unmarshal(const std::vector<BYTE>& bytes, REFIID iid, void** out) {
    IStream* stream = StreamOf(bytes);
    const HRESULT hr = CoUnmarshalInterface(stream, iid, out);
    stream->Release();
    return hr;
}

inline HRESULT ReleaseData(const std::vector<BYTE>& bytes) {
    IStream* stream = StreamOf(bytes);
    const HRESULT hr = CoReleaseMarshalData(stream);
    stream->Release();
    return hr;
}

}  // namespace apartment_test
