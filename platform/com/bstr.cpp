/*
 * Implements the BSTR allocator over malloc: each string is one block holding a 4-byte byte
 * length, then the text, then one zero OLECHAR, and callers get a pointer just past the length.
 * AllocateBytes builds every block, while the length readers and SysFreeString step back kPrefix
 * bytes from the BSTR to find it, so they work only on pointers made by these allocation calls.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kPrefix = sizeof(DWORD);
constexpr size_t kTerminator = sizeof(OLECHAR);

BYTE* BlockOf(BSTR text) {
    return reinterpret_cast<BYTE*>(text) - kPrefix;
}

BSTR AllocateBytes(const void* source, size_t byteLength) {
    // Refuses any size whose block would pass the DWORD range, so the stored length always equals
    // byteLength; for example UINT max minus 5 bytes, plus 4 and 2, is one past the limit.
    if (byteLength > std::numeric_limits<DWORD>::max() - kPrefix - kTerminator) return nullptr;
    auto* block = static_cast<BYTE*>(std::malloc(kPrefix + byteLength + kTerminator));
    if (!block) return nullptr;
    const DWORD stored = static_cast<DWORD>(byteLength);
    std::memcpy(block, &stored, kPrefix);
    BYTE* text = block + kPrefix;
    if (source)
        std::memcpy(text, source, byteLength);
    else
        std::memset(text, 0, byteLength);
    // The terminator is written after the exact byte count, so an odd length such as 3 gives the
    // bytes a, b, c and then two zeros.
    std::memset(text + byteLength, 0, kTerminator);
    return reinterpret_cast<BSTR>(text);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    // A null text gives null here, whereas SysAllocStringLen with a null text zero-fills.
    if (!text) return nullptr;
    size_t length = 0;
    while (text[length]) ++length;
    return AllocateBytes(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return AllocateBytes(text, static_cast<size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) {
    return AllocateBytes(bytes, length);
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    DWORD stored;
    std::memcpy(&stored, BlockOf(text), kPrefix);
    return stored;
}

UINT SysStringLen(BSTR text) {
    // Integer division drops an odd trailing byte: a 3-byte string reports 1 character.
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

void SysFreeString(BSTR text) {
    if (text) std::free(BlockOf(text));
}
