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

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

namespace test_clock {

void SetFakeTickCount(ULONGLONG ms) { g_fake.store(ms == kReal ? kReal - 1 : ms, std::memory_order_release); }

void AdvanceFakeTickCount(ULONGLONG ms) {
    ULONGLONG current = g_fake.load(std::memory_order_acquire);
    ULONGLONG next;
    do {
        next = (current != kReal ? current : RealTickCount64()) + ms;
        if (next == kReal) --next;
    } while (!g_fake.compare_exchange_weak(current, next, std::memory_order_acq_rel));
}

void UseRealTickCount() { g_fake.store(kReal, std::memory_order_release); }

}  // namespace test_clock
