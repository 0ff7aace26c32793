/*
 * Implements IStream over a global memory block, with the read-write position kept in the stream
 * rather than in the block. Read and Write lock the block only for the copy and unlock it at once.
 * Write and SetSize resize the block with GlobalReAlloc and zero-fill any growth, so a gap left by
 * seeking past the end reads as zeros. CreateStreamOnHGlobal checks or makes the block and decides
 * whether the stream frees it when destroyed.
 */
#include "platform/com/hglobal_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/com_object.h"

namespace {

class HGlobalStream final : public com::Object<IStream> {
public:
    HGlobalStream(HGLOBAL block, bool deleteOnRelease) : m_block(block), m_deleteOnRelease(deleteOnRelease) {}

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
        // Zeroed first, so the caller sees 0 when the pointer check fails.
        if (read) *read = 0;
        if (!buffer && count > 0) return STG_E_INVALIDPOINTER;
        const SIZE_T size = GlobalSize(m_block);
        // A position past the end, which Seek allows, leaves nothing to read: with size 8,
        // position 5 and count 8, 3 bytes are copied; at position 9, 0 bytes are copied and the
        // answer is still S_OK.
        const SIZE_T available = m_position < size ? size - m_position : 0;
        const ULONG copied = static_cast<ULONG>(std::min<SIZE_T>(count, available));
        if (copied > 0) {
            const auto* bytes = static_cast<const BYTE*>(GlobalLock(m_block));
            std::memcpy(buffer, bytes + m_position, copied);
            GlobalUnlock(m_block);
            m_position += copied;
        }
        if (read) *read = copied;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* bytes, ULONG count, ULONG* written) override {
        if (written) *written = 0;
        // A zero-length write succeeds even with a null pointer and leaves the block and the
        // position unchanged.
        if (count == 0) return S_OK;
        if (!bytes) return STG_E_INVALIDPOINTER;
        const SIZE_T end = m_position + count;
        // Only grows the block, never shrinks it: at position 7 in a 5-byte block, count 1 gives
        // end 8, and bytes 5 and 6 come out zero.
        if (end > GlobalSize(m_block) && !GlobalReAlloc(m_block, end, GMEM_MOVEABLE | GMEM_ZEROINIT))
            return STG_E_MEDIUMFULL;
        auto* target = static_cast<BYTE*>(GlobalLock(m_block));
        std::memcpy(target + m_position, bytes, count);
        GlobalUnlock(m_block);
        m_position = end;
        if (written) *written = count;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        LONGLONG base = 0;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<LONGLONG>(m_position);
                break;
            case STREAM_SEEK_END:
                base = static_cast<LONGLONG>(GlobalSize(m_block));
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target = 0;
        // A sum that overflows or lands before the start is refused and leaves the position
        // unchanged; a target past the end is accepted.
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
        m_position = static_cast<SIZE_T>(target);
        if (newPosition) newPosition->QuadPart = m_position;
        return S_OK;
    }

    // Only the size changes; the position stays, so it may now lie past the end, where Read gives
    // 0 bytes.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
        if (!GlobalReAlloc(m_block, static_cast<SIZE_T>(size.QuadPart), GMEM_MOVEABLE | GMEM_ZEROINIT))
            return STG_E_MEDIUMFULL;
        return S_OK;
    }

private:
    // Private, so the stream cannot be deleted or placed on the stack directly; the block is freed
    // only when the stream owns it.
    ~HGlobalStream() override {
        if (m_deleteOnRelease) GlobalFree(m_block);
    }

    HGLOBAL m_block;
    bool m_deleteOnRelease;
    SIZE_T m_position = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, LPSTREAM* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // A block made here is always owned by the stream, whatever deleteOnRelease says.
    const bool allocated = block == nullptr;
    if (allocated) {
        block = GlobalAlloc(GHND, 0);
        if (!block) return E_OUTOFMEMORY;
    } else if (GlobalSize(block) == 0 && !GlobalReAlloc(block, 0, GMEM_MOVEABLE)) {
        return E_INVALIDARG;  // an unknown handle: a known empty block resizes to 0 without trouble
    }
    auto* stream = new (std::nothrow) HGlobalStream(block, allocated || deleteOnRelease != FALSE);
    if (!stream) {
        // Frees only a block made here; a caller's block stays with the caller.
        if (allocated) GlobalFree(block);
        return E_OUTOFMEMORY;
    }
    stream->AddRef();
    *out = stream;
    return S_OK;
}
