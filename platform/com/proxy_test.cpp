// Calls through proxies: they run on the object's thread while the caller keeps dispatching its own
// messages, interface arguments cross as proxies, and the end of the object's apartment disconnects them.
#include "platform/com/proxy.h"

#include "platform/com/apartment_test_support.h"
#include "platform/kernel/clock.h"
#include "platform/user/message_wait.h"

namespace apartment_test {
namespace {

using CrossApartmentCalls = ApartmentFixture;

// A proxy in the test thread of a counter owned by another apartment thread, and the table data it was
// unmarshalled from.
struct RemoteCounter {
    explicit RemoteCounter(ApartmentThread::Leaving leaving = ApartmentThread::Leaving::kUninitialize)
        : owner([this] { Export(); }, leaving) {
        EXPECT_EQ(Unmarshal(bytes, IID_ICounter, reinterpret_cast<void**>(&proxy)), S_OK);
    }
    ~RemoteCounter() {
        if (proxy) proxy->Release();
        (void)ReleaseData(bytes);  // after the owner's end too: the entry is then merely forgotten
    }
    void Export() {
        ICounter* counter = nullptr;
        TCounter::Make(&counter);
        bytes = MarshalToBytes(counter, IID_ICounter, MSHLFLAGS_TABLESTRONG);
        counter->Release();
    }
    std::vector<BYTE> bytes;
    ApartmentThread owner;
    ICounter* proxy = nullptr;
};

TEST_F(CrossApartmentCalls, RunOnTheOwnersThreadAndAnswerItsResults) {
    RemoteCounter remote;
    EXPECT_NE(remote.owner.Id(), vexa::user::CurrentThreadId());
    DWORD where = 0;
    ASSERT_EQ(remote.proxy->Where(&where), S_OK);
    EXPECT_EQ(where, remote.owner.Id());
    LONG total = 0;
    EXPECT_EQ(remote.proxy->Add(40, &total), S_OK);
    EXPECT_EQ(remote.proxy->Add(2, &total), S_OK);
    EXPECT_EQ(total, 42);
    // A method that answers no HRESULT answers as it is.
    EXPECT_EQ(remote.proxy->Count(), 42u);

    // The proxy's identity is its own; an interface without a proxy row cannot be reached.
    IUnknown* identity = nullptr;
    ASSERT_EQ(remote.proxy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    ICounter* again = nullptr;
    ASSERT_EQ(identity->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, remote.proxy);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(identity->QueryInterface(IID_INoProxy, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(identity->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
    again->Release();
    identity->Release();
}

TEST_F(CrossApartmentCalls, ACallBackIntoTheCallersApartmentDoesNotDeadlock) {
    RemoteCounter remote;
    ICounter* mine = nullptr;
    TCounter::Make(&mine);
    // The owner gets a proxy of `mine` and calls it while this thread waits for AddTo to return.
    LONG total = 0;
    ASSERT_EQ(remote.proxy->AddTo(mine, 7, &total), S_OK);
    EXPECT_EQ(total, 7);
    EXPECT_EQ(mine->Count(), 7u);
    // Nested the other way too: the owner calls back, and that call back calls the owner again.
    Hook() = nullptr;
    ICounter* sibling = nullptr;
    ASSERT_EQ(remote.proxy->MakeSibling(&sibling), S_OK);
    ASSERT_EQ(sibling->AddTo(remote.proxy, 5, &total), S_OK);
    EXPECT_EQ(total, 5);
    sibling->Release();
    mine->Release();
}

TEST_F(CrossApartmentCalls, InterfaceArgumentsCrossAsProxies) {
    RemoteCounter remote;
    // [out]: the sibling lives in the owner's apartment and reaches this thread as a proxy.
    ICounter* sibling = nullptr;
    ASSERT_EQ(remote.proxy->MakeSibling(&sibling), S_OK);
    ASSERT_NE(sibling, nullptr);
    DWORD where = 0;
    EXPECT_EQ(sibling->Where(&where), S_OK);
    EXPECT_EQ(where, remote.owner.Id());

    // [in]: what the owner receives for an object of this thread is a proxy running calls here.
    ICounter* mine = nullptr;
    TCounter::Make(&mine);
    DWORD calledOn = 0;
    Hook() = [&] {};
    LONG total = 0;
    ASSERT_EQ(remote.proxy->AddTo(mine, 1, &total), S_OK);
    ASSERT_EQ(mine->Where(&calledOn), S_OK);
    EXPECT_EQ(calledOn, vexa::user::CurrentThreadId());
    // A proxy handed back to its object's apartment is the object again, not a proxy of a proxy.
    EXPECT_EQ(remote.proxy->AddTo(sibling, 3, &total), S_OK);
    EXPECT_EQ(sibling->Count(), 3u);
    EXPECT_EQ(remote.proxy->AddTo(nullptr, 1, &total), E_POINTER);
    sibling->Release();
    mine->Release();
}

std::atomic<bool> g_callerSawItsMessage{false};

LRESULT CALLBACK CallerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 7) g_callerSawItsMessage.store(true);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(CrossApartmentCalls, TheCallerDispatchesItsMessagesWhileWaiting) {
    RemoteCounter remote;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &CallerWindowProc;
    windowClass.lpszClassName = u"CrossApartmentCallsCaller";
    RegisterClassW(&windowClass);
    const HWND mine =
        CreateWindowExW(0, windowClass.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mine, nullptr);
    // The owner posts to this thread's window and waits until this thread, itself waiting for the call,
    // has dispatched it.
    bool dispatched = false;
    Hook() = [&] {
        PostMessageW(mine, WM_USER + 7, 0, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!g_callerSawItsMessage.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        dispatched = g_callerSawItsMessage.load();
    };
    // A quit that arrives meanwhile is kept for this thread's own loop.
    PostQuitMessage(3);
    EXPECT_EQ(remote.proxy->RunHook(), S_OK);
    EXPECT_TRUE(dispatched);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    DestroyWindow(mine);
}

TEST_F(CrossApartmentCalls, DisconnectedOnceTheOwnersApartmentHasEnded) {
    struct Case {
        const char* name;
        ApartmentThread::Leaving leaving;
    };
    const Case cases[] = {
        {"the owner leaves its apartment", ApartmentThread::Leaving::kUninitialize},
        {"the owner's thread ends inside its apartment", ApartmentThread::Leaving::kThreadEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> strong;
        RemoteCounter remote(c.leaving);
        ICounter* sibling = nullptr;
        ASSERT_EQ(remote.proxy->MakeSibling(&sibling), S_OK);
        Hook() = [&] {
            ICounter* counter = nullptr;
            TCounter::Make(&counter);
            strong = MarshalToBytes(counter, IID_ICounter, MSHLFLAGS_TABLESTRONG);
            counter->Release();
        };
        ASSERT_EQ(remote.proxy->RunHook(), S_OK);
        const size_t destroyedBefore = DestroyedOn().size();
        remote.owner.Stop();

        // Every object the apartment handed out went with it, on its own thread.
        const std::vector<DWORD> destroyed = DestroyedOn();
        ASSERT_EQ(destroyed.size(), destroyedBefore + 3);
        for (size_t i = destroyedBefore; i < destroyed.size(); ++i)
            EXPECT_EQ(destroyed[i], remote.owner.Id());
        LONG total = 0;
        EXPECT_EQ(remote.proxy->Add(1, &total), RPC_E_DISCONNECTED);
        EXPECT_EQ(sibling->Count(), static_cast<DWORD>(RPC_E_DISCONNECTED));
        IUnknown* identity = nullptr;
        ASSERT_EQ(sibling->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        void* other = nullptr;
        EXPECT_EQ(identity->QueryInterface(IID_ICounter, &other), S_OK);  // made before: no call needed
        static_cast<IUnknown*>(other)->Release();
        identity->Release();
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(Unmarshal(strong, IID_IUnknown, &out), RPC_E_DISCONNECTED);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(ReleaseData(strong), S_OK);
        sibling->Release();
    }
}

TEST_F(CrossApartmentCalls, ACallQueuedWhenTheApartmentEndsIsAnswered) {
    std::promise<std::vector<BYTE>> marshalled;
    std::promise<void> idle;
    auto bytes = marshalled.get_future();
    auto owned = idle.get_future();
    std::thread owner([&marshalled, &idle] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ICounter* counter = nullptr;
        TCounter::Make(&counter);
        marshalled.set_value(MarshalToBytes(counter, IID_ICounter, MSHLFLAGS_NORMAL));
        counter->Release();
        // The unmarshalling asks the object for ICounter: that call is dispatched.
        MSG msg;
        ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
        DispatchMessageW(&msg);
        idle.set_value();
        // The next call arrives as input; the owner leaves its apartment without dispatching it.
        ASSERT_EQ(vexa::user::MsgWaitForObject(nullptr, vexa::kernel::kNoDeadline),
                  vexa::user::WaitOutcome::kInput);
        CoUninitialize();
    });
    ICounter* proxy = nullptr;
    ASSERT_EQ(Unmarshal(bytes.get(), IID_ICounter, reinterpret_cast<void**>(&proxy)), S_OK);
    owned.get();
    LONG total = 0;
    EXPECT_EQ(proxy->Add(1, &total), RPC_E_DISCONNECTED);
    EXPECT_EQ(total, 0);
    owner.join();
    EXPECT_EQ(proxy->Add(1, &total), RPC_E_DISCONNECTED);
    proxy->Release();
}

TEST_F(CrossApartmentCalls, AnOwnerWhoseQueueRefusesMessagesAnswersRetryLater) {
    RemoteCounter remote;
    vexa::user::testing::SetPostRefusal([](const MSG&) { return true; });
    LONG total = 0;
    EXPECT_EQ(remote.proxy->Add(1, &total), RPC_E_SERVERCALL_RETRYLATER);
    vexa::user::testing::SetPostRefusal({});
    EXPECT_EQ(remote.proxy->Add(1, &total), S_OK);
    EXPECT_EQ(total, 1);  // the refused call never ran
}

TEST_F(CrossApartmentCalls, ManyThreadsCallOneObject) {
    RemoteCounter remote;
    constexpr int kThreads = 4;
    constexpr int kCalls = 50;
    std::vector<std::thread> callers;
    std::atomic<int> wrongThread{0};
    std::atomic<int> failed{0};
    for (int i = 0; i < kThreads; ++i) {
        callers.emplace_back([&] {
            ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            ICounter* proxy = nullptr;
            // Each caller has its own proxy, unmarshalled from table data made by the owner.
            if (FAILED(Unmarshal(remote.bytes, IID_ICounter, reinterpret_cast<void**>(&proxy)))) ++failed;
            for (int call = 0; proxy && call < kCalls; ++call) {
                LONG total = 0;
                DWORD where = 0;
                if (FAILED(proxy->Add(1, &total)) || FAILED(proxy->Where(&where))) ++failed;
                if (where != remote.owner.Id()) ++wrongThread;
            }
            if (proxy) proxy->Release();
            CoUninitialize();
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(remote.proxy->Count(), static_cast<DWORD>(kThreads * kCalls));
}

}  // namespace
}  // namespace apartment_test
