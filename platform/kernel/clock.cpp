#include "platform/kernel/clock.h"

#include <atomic>
#include <ctime>

namespace {

// UINT64_MAX marks "not frozen"; a frozen clock never reaches that value in practice.
constexpr ULONGLONG kReal = ~0ull;
std::atomic<ULONGLONG> g_fake{kReal};

ULONGLONG RealTickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

}  // namespace

ULONGLONG GetTickCount64() {
    ULONGLONG fake = g_fake.load(std::memory_order_acquire);
    return fake != kReal ? fake : RealTickCount64();
}

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

namespace vexa::kernel {

uint64_t DeadlineAfter(DWORD timeoutMs) {
    if (timeoutMs == INFINITE) return kNoDeadline;
    if (timeoutMs == 0) return GetTickCount64();
    // The clock counts whole milliseconds: one more keeps a wait from ending before its time-out.
    return GetTickCount64() + timeoutMs + 1;
}

DWORD RemainingMs(uint64_t deadline) {
    if (deadline == kNoDeadline) return INFINITE;
    const uint64_t now = GetTickCount64();
    if (now >= deadline) return 0;
    return deadline - now >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(deadline - now);
}

}  // namespace vexa::kernel

namespace test_clock {

void SetFakeTickCount(ULONGLONG ms) {
    g_fake.store(ms == kReal ? kReal - 1 : ms, std::memory_order_release);
}

void AdvanceFakeTickCount(ULONGLONG ms) {
    ULONGLONG current = g_fake.load(std::memory_order_acquire);
    ULONGLONG next;
    do {
        next = (current != kReal ? current : RealTickCount64()) + ms;
        if (next == kReal) --next;
    } while (!g_fake.compare_exchange_weak(current, next, std::memory_order_acq_rel));
}

void UseRealTickCount() {
    g_fake.store(kReal, std::memory_order_release);
}

}  // namespace test_clock
