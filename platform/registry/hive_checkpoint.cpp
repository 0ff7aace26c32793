#include "platform/registry/hive_checkpoint.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/registry/hive.h"

namespace registry {
namespace {

std::atomic<uint64_t> g_period_ms{kCheckpointPeriodMs};

struct Checkpointer {
    std::mutex mutex;
    std::condition_variable wake;
    uint64_t run = 0;  // a thread runs while this is the number it was started with
    // Owned by the process that started it; a child of fork has no such thread and forgets the object.
    std::thread* thread = nullptr;
    uint64_t generation = 0;
};

// Never destroyed: changes may be committed while the process exits.
Checkpointer& State() {
    static Checkpointer* state = new Checkpointer;
    return *state;
}

void Loop(uint64_t run) {
    Checkpointer& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    const auto stopped = [&] { return state.run != run; };
    while (!state.wake.wait_for(lock, std::chrono::milliseconds(g_period_ms.load()), stopped)) {
        lock.unlock();
        for (const std::shared_ptr<Hive>& hive : Hive::All()) hive->CheckpointIfChanged();
        lock.lock();
    }
}

}  // namespace

void ScheduleCheckpoints() {
    Checkpointer& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.thread && state.generation == ForkGeneration()) return;
    state.generation = ForkGeneration();
    state.thread = new std::thread(&Loop, ++state.run);
}

void StopCheckpoints() {
    Checkpointer& state = State();
    std::thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.thread || state.generation != ForkGeneration()) {
            state.thread = nullptr;
            return;
        }
        thread = state.thread;
        state.thread = nullptr;
        ++state.run;
    }
    state.wake.notify_all();
    thread->join();
    delete thread;
}

}  // namespace registry

namespace registry {

void SetCheckpointPeriod(uint64_t ms) {
    g_period_ms.store(ms);
    StopCheckpoints();
}

}  // namespace registry
