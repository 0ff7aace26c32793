// Global memory blocks: the movable blocks that streams on global memory and marshal data live in.
//
// Contract:
// - GlobalAlloc(flags, size): a movable block of size bytes (GMEM_MOVEABLE is required; GMEM_ZEROINIT
//   zeroes it, otherwise its bytes are unspecified). A size of 0 gives a valid empty block. Null, with the
//   last error set, when memory runs out (ERROR_NOT_ENOUGH_MEMORY) or the flags ask for anything else
//   (ERROR_INVALID_PARAMETER): a fixed block, whose handle would be its address, is not offered.
// - GlobalLock(block): the block's bytes, valid until the matching GlobalUnlock; locks nest. Null for an
//   empty block (nothing to point at) or an unknown handle (ERROR_INVALID_HANDLE).
// - GlobalUnlock(block): gives back one lock; TRUE while locks remain, FALSE when none remains (last error
//   ERROR_SUCCESS) or the block was not locked (ERROR_NOT_LOCKED).
// - GlobalSize(block): its size in bytes; 0 for an unknown handle (ERROR_INVALID_HANDLE).
// - GlobalReAlloc(block, size, flags): changes the size, keeping the bytes that fit (GMEM_ZEROINIT zeroes
//   the new ones); the handle stays the same. Null, the block unchanged, while it is locked
//   (ERROR_INVALID_PARAMETER: moving it would leave its lockers pointing at freed memory), when memory
//   runs out, or for an unknown handle.
// - GlobalFree(block): frees it (locked or not); null on success, the handle itself for an unknown handle
//   (ERROR_INVALID_HANDLE), so a double free is reported instead of corrupting memory. Null is accepted.
// Handles are checked against the live blocks; any thread may use a block, one at a time.
#pragma once

#include "platform/base/types.h"

// As on Windows, the handle type that resources share (platform/com/module_resource.h).
using HGLOBAL = HANDLE;

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T size, UINT flags);
HGLOBAL GlobalFree(HGLOBAL block);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
