// The tracked allocator of the procedural Os layer: New, Delete and New_DupString over the C heap.
//
// Contract:
// - New(size, site): a block of at least size bytes, or null when the heap cannot supply it. The whole usable
//   size of the block is filled with the word 0xf00bf00b, then the last sizeof(TNewTrailer) bytes take the
//   trailer naming the allocation (magic, serial, call-site text, file, line). The call site's texts must
//   outlive the block (string literals, as the macros below pass).
// - Delete(p, site): fills the whole block with 0xbaadbaad and frees it; null does nothing. p must come from
//   New or New_DupString and not be freed already.
// - New_DupString(text, site): a New'd copy of the UTF-16 text with its terminator (a null text copies as
//   the empty text).
// - Serials start at 1 and grow by one per block; the allocated and freed byte counts add the usable sizes.
//   All three are atomic: any thread may allocate and free.
// - NEW_OBJECT_AT(T, init, args...): New's a T at the caller's site, labelled "New(sizeof(T))", and calls
//   init(block, args...) on it; null, init not called, when the heap cannot supply it.
// - With the "New" zone at level 1 or more each call traces "New: ..." / "Delete: ..." lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/base/types.h"

// The call-site record each call hands over: the text of the calling statement, its file and its line.
struct TCallSite {
    const char* m_szText;
    const char* m_szFile;
    INT m_nLine;
};

// The trailer in the last bytes of every block. Pointer-sized fields are pointer-sized, so on 64-bit the
// trailer is 32 bytes (text at 8, file at 16, line at 24, four bytes of padding that keep the fill pattern).
// It may sit at any alignment; it is read and written byte-wise.
struct TNewTrailer {
    DWORD m_nMagic;
    DWORD m_nSerial;
    const char* m_szText;
    const char* m_szFile;
    DWORD m_nLine;
};

inline constexpr DWORD kNewFillPattern = 0xf00bf00b;
inline constexpr DWORD kFreedFillPattern = 0xbaadbaad;
inline constexpr DWORD kNewTrailerMagic = 0x89abcdef;

void* New(size_t size, const TCallSite& site);
void Delete(void* p, const TCallSite& site);
WCHAR* New_DupString(const WCHAR* text, const TCallSite& site);

// True when the word is neither fill pattern (a check that a field was written).
bool Debug_IsNotFillPattern(DWORD word);

// The fill New and Delete use: whole 32-bit words of the pattern from the start, then the 1 to 3 remaining
// bytes take the pattern's bytes from its low end.
void New_Fill(void* block, size_t size, DWORD pattern);

// Inspection of live blocks and of the counters, for checks and tests.
size_t New_UsableSize(const void* p);
TNewTrailer New_ReadTrailer(const void* p);
uint64_t New_AllocatedBytes();
uint64_t New_FreedBytes();

// Gives the C heap's free pages back to the system. For after a burst that left much of the heap free:
// each thread's arena keeps what it freed otherwise.
void New_ReleaseFreePages();

#define NEW_AT(text, size) New((size), TCallSite{(text), __FILE__, __LINE__})
#define DELETE_AT(text, p) Delete((p), TCallSite{(text), __FILE__, __LINE__})
#define NEW_DUPSTRING_AT(text, s) New_DupString((s), TCallSite{(text), __FILE__, __LINE__})
#define NEW_OBJECT_AT(T, init, ...) \
    New_Object<T>(TCallSite{"New(sizeof(" #T "))", __FILE__, __LINE__}, (init), __VA_ARGS__)

template <class T, class Init, class... Args>
T* New_Object(const TCallSite& site, Init init, Args&&... args) {
    auto* self = static_cast<T*>(New(sizeof(T), site));
    if (self) init(self, std::forward<Args>(args)...);
    return self;
}
