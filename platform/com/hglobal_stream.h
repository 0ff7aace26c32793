// Streams over global memory blocks (platform/kernel/global_memory.h).
//
// Contract:
// - CreateStreamOnHGlobal(block, deleteOnRelease, out): a new IStream (one reference) over the block;
//   the stream's size is the block's and its position 0. A null block makes a new empty one, which the
//   stream then frees. Writes past the end and SetSize resize the block (the handle stays the same). With
//   deleteOnRelease the stream frees the block at its last Release; otherwise the caller frees it, after
//   the stream is gone. E_INVALIDARG for a null out or an unknown block, E_OUTOFMEMORY when memory runs
//   out.
// - The block must not be locked while the stream resizes it (a write that grows it then fails with
//   STG_E_MEDIUMFULL and writes nothing).
#pragma once

#include "platform/com/stream.h"
#include "platform/kernel/global_memory.h"

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* out);
