/*
 * Tests the thread layer: join and wait results, tracing and name copying, the body's COM
 * apartment, refused starts, priority mapping, and the message-pumping wait. Gate blocks a body
 * until the test opens it and then signals that the body is done, so a test can keep a thread
 * alive as long as it needs. PriorityProbe adds the body's kernel id, and Sender and Quitter drive
 * the pump from another thread.
 */
#include "Os/posix/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>

#include "Os/semaphore.h"
#include "Os/trace_capture.h"
#include "platform/com/apartment.h"
#include "platform/user/test_window.h"

namespace {

// A body that runs until its test opens the gate, and says when it is done with the gate.
struct Gate {
    TSemaphore release = TSemaphore_New(0, 1);
    TSemaphore finished = TSemaphore_New(0, 1);
    ~Gate() {
        TSemaphore_Delete(release);
        TSemaphore_Delete(finished);
    }
    static void Body(void* arg) {
        auto* gate = static_cast<Gate*>(arg);
        // Blocks until Open; signalling finished afterwards lets a test know the body is done even
        // after its handle is closed.
        EXPECT_TRUE(TSemaphore_Wait(gate->release, INFINITE));
        TSemaphore_Signal(gate->finished, 1);
    }
    void Open() { TSemaphore_Signal(release, 1); }
};

void Nothing(void*) {}

TEST(ThreadTest, JoinOfAnEndedThreadReturnsTrueAtOnce) {
    TThread h = TThread_Create(u"Ended", &Nothing, 0, nullptr);
    ASSERT_TRUE(TThread_IsValid(h));
    ASSERT_TRUE(TThread_Wait(h, INFINITE));  // ended; the handle is still open
    EXPECT_TRUE(TThread_Wait(h, 0));
    EXPECT_TRUE(TThread_Join(h, 0));
}

TEST(ThreadTest, JoinOfARunningThreadTimesOutClosesTheHandleAndLeavesItRunning) {
    Gate gate;
    TThread h = TThread_Create(u"Running", &Gate::Body, 0, &gate);
    ASSERT_TRUE(TThread_IsValid(h));
    // The body is blocked on the closed gate, so the 20 ms wait times out and the handle stays
    // open.
    EXPECT_FALSE(TThread_Wait(h, 20));
    EXPECT_FALSE(TThread_Join(h, 0));  // h is closed now
    // The detached thread still runs, and ends when let.
    gate.Open();
    // A detached thread is never joined, so the test waits on finished before gate goes out of
    // scope and deletes its semaphores.
    EXPECT_TRUE(TSemaphore_Wait(gate.finished, 10'000));
}

TEST(ThreadTest, NameIsCopiedAndStartAndEndAreTraced) {
    TraceCapture capture;
    WCHAR name[] = u"Worker";
    TThread h = TThread_Create(name, &Nothing, 0, nullptr);
    // Clears the caller's buffer before the thread has surely traced its name; the trace must
    // still show "Worker", which shows the name was copied.
    std::memset(name, 0, sizeof(name));
    ASSERT_TRUE(TThread_Join(h, INFINITE));
    const std::u16string all = TraceCapture::Text();
    EXPECT_NE(all.find(u") Worker\n"), std::u16string::npos) << "TThread_Main: Start (<id>) Worker";
    EXPECT_NE(all.find(u"TThread_Main: Start ("), std::u16string::npos);
    EXPECT_NE(all.find(u"TThread_Main: End ("), std::u16string::npos);
}

TEST(ThreadTest, TheBodyRunsInsideASingleThreadedApartment) {
    static HRESULT entered;
    static HRESULT otherModel;
    auto body = [](void*) {
        entered = CoInitialize(nullptr);  // S_FALSE: the thread module has already entered one
        if (SUCCEEDED(entered)) CoUninitialize();
        // Asking for a multithreaded apartment is refused with RPC_E_CHANGED_MODE because the
        // thread is already in a single-threaded one.
        otherModel = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    };
    TThread h = TThread_Create(u"Apartment", body, 0, nullptr);
    ASSERT_TRUE(TThread_Join(h, INFINITE));
    EXPECT_EQ(entered, S_FALSE);
    EXPECT_EQ(otherModel, RPC_E_CHANGED_MODE);
}

TEST(ThreadTest, AThreadThatCannotStartIsReportedAndNeverRuns) {
    std::atomic<bool> ran{false};
    vexa::os::testing::FailThreadStarts(1);
    TThread h = TThread_Create(
        u"Refused", [](void* arg) { static_cast<std::atomic<bool>*>(arg)->store(true); }, 0, &ran);
    EXPECT_EQ(h, TTHREAD_INVALID);
    EXPECT_FALSE(TThread_IsValid(h));
    EXPECT_FALSE(TThread_IsValid(nullptr));
    // An invalid handle counts as a thread already gone for Join, but as a failure for
    // WaitWithPump and SetPriority.
    EXPECT_TRUE(TThread_Join(h, INFINITE));  // the thread is gone already
    EXPECT_FALSE(TThread_WaitWithPump(h, 0));
    EXPECT_FALSE(TThread_SetPriority(h, 4));

    TThread next = TThread_Create(
        u"Started", [](void* arg) { static_cast<std::atomic<bool>*>(arg)->store(true); }, 1 << 24, &ran);
    ASSERT_TRUE(TThread_Join(next, INFINITE));
    EXPECT_TRUE(ran);
}

struct PriorityProbe {
    Gate gate;
    std::atomic<pid_t> tid{0};
    static void Body(void* arg) {
        auto* probe = static_cast<PriorityProbe*>(arg);
        probe->tid = gettid();
        Gate::Body(&probe->gate);
    }
};

TEST(ThreadTest, PriorityLevelsBecomeNiceValues) {
    PriorityProbe probe;
    TThread h = TThread_Create(u"Priority", &PriorityProbe::Body, 0, &probe);
    while (probe.tid == 0) TThread_Sleep(1);
    const struct {
        DWORD level;
        int nice;
    } lowering[] = {{0, 0}, {8, 0}, {4, 0}, {5, 1}, {6, 2}, {7, 15}};
    for (const auto& c : lowering) {
        SCOPED_TRACE(c.level);
        EXPECT_TRUE(TThread_SetPriority(h, c.level));
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(probe.tid)), c.nice);
    }
    probe.gate.Open();
    EXPECT_TRUE(TThread_Join(h, INFINITE));
}

struct Sender {
    HWND target;
    LRESULT reply = 0;
    DWORD senderThread = 0;
    static void Body(void* arg) {
        auto* self = static_cast<Sender*>(arg);
        self->senderThread = TThread_GetCurrentId();
        PostMessageW(self->target, WM_USER, 0, 0);
        self->reply = SendMessageW(self->target, WM_USER + 1, 0, 0);
    }
};

TEST(ThreadWaitWithPumpTest, ServesTheWindowsOfTheWaitingThreadUntilTheThreadEnds) {
    RecordingWindow window;
    window.onMessage = [](UINT message, WPARAM, LPARAM) -> LRESULT {
        return message == WM_USER + 1 ? 99 : 0;
    };
    Sender sender{window.hwnd()};
    TThread h = TThread_Create(u"Sender", &Sender::Body, 0, &sender);
    EXPECT_TRUE(TThread_WaitWithPump(h, 10'000));
    EXPECT_TRUE(TThread_Join(h, 0));
    EXPECT_EQ(sender.reply, 99);
    // Both ran on this thread (a sent message may overtake the posted one: sent messages come first).
    auto messages = window.Messages();
    ASSERT_EQ(messages.size(), 3u);
    // The sum 2 * WM_USER + 1 holds for either order of the two messages.
    EXPECT_EQ(messages[1].message + messages[2].message, 2 * WM_USER + 1);
    EXPECT_EQ(messages[1].threadId, TThread_GetCurrentId());
    EXPECT_EQ(messages[2].threadId, TThread_GetCurrentId());
    EXPECT_NE(sender.senderThread, TThread_GetCurrentId());
}

struct Quitter {
    explicit Quitter(DWORD waiterId) : waiter(waiterId) {}
    DWORD waiter;
    Gate gate;
    static void Body(void* arg) {
        auto* self = static_cast<Quitter*>(arg);
        PostThreadMessageW(self->waiter, WM_QUIT, 0, 0);
        Gate::Body(&self->gate);
    }
};

TEST(ThreadWaitWithPumpTest, QuitEndsTheWaitWhileTheThreadRuns) {
    MSG msg;
    // The PM_NOREMOVE peek makes sure this thread has a message queue before its id goes to
    // Quitter, so the posted quit is not lost.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    Quitter quitter(TThread_GetCurrentId());
    TThread h = TThread_Create(u"Quitter", &Quitter::Body, 0, &quitter);
    // The quit ends the pumping wait with false while the thread is still blocked on its gate.
    EXPECT_FALSE(TThread_WaitWithPump(h, 10'000));
    EXPECT_FALSE(TThread_Wait(h, 0));
    // GetMessageW returns FALSE for WM_QUIT, which shows the wait posted the quit again.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE) << "the quit is left for the outer loop";
    quitter.gate.Open();
    EXPECT_TRUE(TThread_Join(h, INFINITE));
}

TEST(ThreadWaitWithPumpTest, TimesOutAtItsDeadline) {
    Gate gate;
    TThread h = TThread_Create(u"Slow", &Gate::Body, 0, &gate);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(TThread_WaitWithPump(h, 30));
    // The wait must not end before its 30 ms deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    gate.Open();
    EXPECT_TRUE(TThread_Join(h, INFINITE));
}

}  // namespace
