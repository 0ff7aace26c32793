/*
 * Backs HGLOBAL handles with heap Block records whose address is the handle, kept in one
 * mutex-guarded set of live blocks. Every call looks its handle up in that set before touching it,
 * so freed or foreign handles get ERROR_INVALID_HANDLE instead of being dereferenced. Resize does
 * all byte allocation, both for a new block in GlobalAlloc and for GlobalReAlloc; GlobalFree drops
 * the block from the set under the lock and releases its memory after.
 */
#include "platform/kernel/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/kernel/last_error.h"

namespace {

// What a handle points at.
struct Block {
    BYTE* bytes = nullptr;
    SIZE_T size = 0;
    // Count of GlobalLock calls not yet undone; while above 0 GlobalReAlloc refuses, because
    // realloc could move bytes a locker still points at.
    unsigned locks = 0;
};

struct LiveBlocks {
    std::mutex lock;
    std::unordered_set<Block*> blocks;
};

// Never destroyed: blocks may be freed while the process exits.
LiveBlocks& Live() {
    static LiveBlocks& live = *new LiveBlocks;
    return live;
}

// Resizes the bytes of a block; false (nothing changed) when memory runs out.
bool Resize(Block* block, SIZE_T size, bool zero) {
    BYTE* bytes = nullptr;
    if (size > 0) {
        // realloc on a null block->bytes acts as malloc, which is how a new Block gets its first
        // bytes; on failure the old bytes and size stay as they were.
        bytes = static_cast<BYTE*>(std::realloc(block->bytes, size));
        if (!bytes) return false;
        // Only the grown tail is zeroed: growing from 4 to 8 bytes clears bytes 4 to 7 and keeps
        // bytes 0 to 3.
        if (zero && size > block->size) std::memset(bytes + block->size, 0, size - block->size);
    } else {
        // A size of 0 frees the bytes and leaves bytes null, which GlobalLock then answers with
        // null.
        std::free(block->bytes);
    }
    block->bytes = bytes;
    block->size = size;
    return true;
}

// REQUIRES: the live blocks' lock. The block of a handle, or null (last error set) for an unknown one.
Block* FindLocked(LiveBlocks& live, HGLOBAL handle) {
    auto* block = reinterpret_cast<Block*>(handle);
    if (live.blocks.count(block)) return block;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size) {
    if (!(flags & GMEM_MOVEABLE) || (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* block = new (std::nothrow) Block;
    if (!block || !Resize(block, size, (flags & GMEM_ZEROINIT) != 0)) {
        delete block;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    LiveBlocks& live = Live();
    std::lock_guard hold(live.lock);
    live.blocks.insert(block);
    return reinterpret_cast<HGLOBAL>(block);
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T size, UINT flags) {
    LiveBlocks& live = Live();
    std::lock_guard hold(live.lock);
    Block* block = FindLocked(live, handle);
    if (!block) return nullptr;
    if (block->locks > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!Resize(block, size, (flags & GMEM_ZEROINIT) != 0)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return handle;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    if (!handle) return nullptr;
    Block* block = nullptr;
    {
        LiveBlocks& live = Live();
        std::lock_guard hold(live.lock);
        block = FindLocked(live, handle);
        if (!block) return handle;
        live.blocks.erase(block);
    }
    // Freed outside the lock: once erased from the set, no other call can find the block.
    std::free(block->bytes);
    delete block;
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL handle) {
    LiveBlocks& live = Live();
    std::lock_guard hold(live.lock);
    Block* block = FindLocked(live, handle);
    if (!block) return nullptr;
    if (block->size == 0) return nullptr;
    ++block->locks;
    return block->bytes;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    LiveBlocks& live = Live();
    std::lock_guard hold(live.lock);
    Block* block = FindLocked(live, handle);
    if (!block) return FALSE;
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->locks > 0) return TRUE;
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
    LiveBlocks& live = Live();
    std::lock_guard hold(live.lock);
    Block* block = FindLocked(live, handle);
    if (!block) return 0;
    return block->size;
}
