/*
 * Hands out malloc blocks, turning size 0 into 1 so that a valid block comes back, and keeps an
 * atomic count of live blocks for tests.
 */
#include "platform/com/task_memory.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> g_liveBlocks{0};

}  // namespace

LPVOID CoTaskMemAlloc(SIZE_T size) {
    LPVOID block = std::malloc(size ? size : 1);
    if (block) ++g_liveBlocks;
    return block;
}

void CoTaskMemFree(LPVOID block) {
    if (!block) return;
    --g_liveBlocks;
    std::free(block);
}

long com::testing::LiveTaskMemoryBlocks() {
    return g_liveBlocks.load();
}
