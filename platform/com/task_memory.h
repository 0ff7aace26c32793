// COM task memory: the allocator for blocks that cross an interface and are freed by the other side.
//
// Contract:
// - CoTaskMemAlloc(size): a block of at least size bytes aligned for any type, or null when memory runs
//   out. A size of 0 gives a valid block that must be freed too.
// - CoTaskMemFree(block): frees a block from CoTaskMemAlloc; null is accepted and ignored.
// Any thread may allocate and any other thread free.
// Test seam: com::testing::LiveTaskMemoryBlocks() counts the blocks allocated and not yet freed in the
// process, so a test can see that a block handed across an interface was freed.
#pragma once

#include "platform/base/types.h"

LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID block);

namespace com::testing {

long LiveTaskMemoryBlocks();

}  // namespace com::testing
