// Posting and running messages through active objects: a batch posted to the thread-based object and
// waited for, one synchronous call at a time, and a batch posted to a window-bound object and dispatched by
// the posting thread itself.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <semaphore>

#include "Os/active_object_imp.h"
#include "Os/active_object_message.h"
#include "Os/debug.h"
#include "Os/wnd_active_object.h"
#include "platform/user/message.h"

namespace {

// Counts its runs; the last of a batch lets the benchmark thread go on.
class CountMessage final : public TActiveObjectMessage {
public:
    CountMessage(std::atomic<long>& runs, std::binary_semaphore* done) : m_Runs(runs), m_Done(done) {}
    void Execute() override {
        m_Runs.fetch_add(1, std::memory_order_relaxed);
        if (m_Done) m_Done->release();
    }

protected:
    bool ExecuteWithArguments(const std::type_info&, void*, const std::type_info&, void*) override {
        return false;
    }

private:
    std::atomic<long>& m_Runs;
    std::binary_semaphore* m_Done;
};

// The threads' start and end traces would drown the report.
void Quiet() {
    Debug_ConsoleOutput = false;
}

void BM_PostAndRunBatch(benchmark::State& state) {
    Quiet();
    const long batch = state.range(0);
    TActiveObjectImp<500> object;
    if (!object.Start(u"bench_active_object")) return state.SkipWithError("the thread did not start");
    std::atomic<long> runs{0};
    std::binary_semaphore done{0};
    // Results are checked once, by the run count below.
    for (auto _ : state) {
        for (long i = 1; i <= batch; ++i)
            (void)object.Post(std::make_unique<CountMessage>(runs, i == batch ? &done : nullptr), INFINITE);
        done.acquire();
    }
    (void)object.Stop(false, INFINITE);
    state.SetItemsProcessed(state.iterations() * batch);
    if (runs.load() != state.iterations() * batch) state.SkipWithError("a posted message did not run");
}
BENCHMARK(BM_PostAndRunBatch)->Arg(1)->Arg(64)->Arg(500)->UseRealTime();

void BM_SendRoundTrip(benchmark::State& state) {
    Quiet();
    TActiveObjectImp<500> object;
    if (!object.Start(u"bench_active_object")) return state.SkipWithError("the thread did not start");
    std::atomic<long> runs{0};
    // Results are checked once, by the run count below.
    for (auto _ : state) (void)object.Send(std::make_unique<CountMessage>(runs, nullptr));
    (void)object.Stop(false, INFINITE);
    state.SetItemsProcessed(state.iterations());
    if (runs.load() != state.iterations()) state.SkipWithError("a synchronous call did not run");
}
BENCHMARK(BM_SendRoundTrip)->UseRealTime();

void BM_WindowBoundPostAndDispatch(benchmark::State& state) {
    const long batch = state.range(0);
    CWndActiveObjImp object;
    if (!object.Create(u"bench_active_object")) return state.SkipWithError("the window was not made");
    std::atomic<long> runs{0};
    // Results are checked once, by the run count below.
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i) (void)object.Post(std::make_unique<CountMessage>(runs, nullptr), 0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    (void)object.Stop(false, 0);
    state.SetItemsProcessed(state.iterations() * batch);
    if (runs.load() != state.iterations() * batch) state.SkipWithError("a posted request did not run");
}
BENCHMARK(BM_WindowBoundPostAndDispatch)->Arg(1)->Arg(64);

}  // namespace
