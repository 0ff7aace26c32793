/*
 * Tracks heap blocks by over-allocating from malloc and stamping a trailer into the last bytes of
 * each block's usable size. New fills the usable size with a fill pattern, then writes the trailer
 * and counts the bytes; Delete traces, counts, refills and frees. Process-wide atomics supply
 * serials and byte totals. The trailer's location derives from malloc_usable_size rather than the
 * requested size, so it is found again from the pointer alone.
 */
#include "Os/allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Os/debug.h"
#include "platform/base/wide_text.h"

namespace {

constexpr size_t kTrailerSize = sizeof(TNewTrailer);

std::atomic<DWORD> g_nextSerial{1};
std::atomic<uint64_t> g_allocatedBytes{0};
std::atomic<uint64_t> g_freedBytes{0};

unsigned char* TrailerOf(const void* p) {
    // The trailer ends at the usable end, which can lie past size + kTrailerSize. For example,
    // with a usable size of 56 and a 32-byte trailer, the trailer starts at byte 24.
    return static_cast<unsigned char*>(const_cast<void*>(p)) + malloc_usable_size(const_cast<void*>(p)) -
           kTrailerSize;
}

template <class T>
void Put(unsigned char* trailer, size_t offset, T value) {
    std::memcpy(trailer + offset, &value, sizeof(T));
}

}  // namespace

void* New(size_t size, const TCallSite& site) {
    // Rejects sizes whose sum with the trailer would wrap. On 64-bit, SIZE_MAX - 8 plus 32 would
    // otherwise become a tiny request.
    if (size > SIZE_MAX - kTrailerSize) return nullptr;
    void* p = std::malloc(size + kTrailerSize);
    if (!p) return nullptr;
    const size_t usable = malloc_usable_size(p);
    // The fill comes before the trailer is written, so the trailer's padding bytes keep the
    // pattern.
    New_Fill(p, usable, kNewFillPattern);

    // Relaxed order suffices: each caller gets a distinct serial, though serials say nothing about
    // the order between threads.
    const DWORD serial = g_nextSerial.fetch_add(1, std::memory_order_relaxed);
    unsigned char* trailer = TrailerOf(p);
    Put(trailer, offsetof(TNewTrailer, m_nMagic), kNewTrailerMagic);
    Put(trailer, offsetof(TNewTrailer, m_nSerial), serial);
    Put(trailer, offsetof(TNewTrailer, m_szText), site.m_szText);
    Put(trailer, offsetof(TNewTrailer, m_szFile), site.m_szFile);
    Put(trailer, offsetof(TNewTrailer, m_nLine), static_cast<DWORD>(site.m_nLine));
    // Counts the usable size, not the requested size, matching what Delete adds to the freed
    // total.
    g_allocatedBytes.fetch_add(usable, std::memory_order_relaxed);

    DEBUG_TRACE(DebugZone_New, u"New: p(%x) text(%s) file(%s) line(%d) serial(%d) size(%d)\n",
                reinterpret_cast<uintptr_t>(p), site.m_szText, site.m_szFile, site.m_nLine, serial, usable);
    return p;
}

void Delete(void* p, const TCallSite& site) {
    if (!p) return;
    if (Debug_ZoneOn(DebugZone_New)) {
        Debug_LockTrace();
        Debug_Print(u"Delete: p(%x) text(%s) file(%s) line(%d) serial(%d)\n", reinterpret_cast<uintptr_t>(p),
                    site.m_szText, site.m_szFile, site.m_nLine, New_ReadTrailer(p).m_nSerial);
        Debug_UnlockTrace();
    }
    const size_t usable = malloc_usable_size(p);
    g_freedBytes.fetch_add(usable, std::memory_order_relaxed);
    New_Fill(p, usable, kFreedFillPattern);
    std::free(p);
}

WCHAR* New_DupString(const WCHAR* text, const TCallSite& site) {
    const size_t length = text ? crt::wcslen(text) : 0;
    // Keeps (length + 1) * sizeof(WCHAR) within SIZE_MAX - kTrailerSize, so neither the
    // multiplication nor New's own addition wraps.
    if (length > (SIZE_MAX - kTrailerSize) / sizeof(WCHAR) - 1) return nullptr;
    auto* copy = static_cast<WCHAR*>(New((length + 1) * sizeof(WCHAR), site));
    if (!copy) return nullptr;
    // A null or empty text copies nothing and leaves just the terminator.
    if (length) std::memcpy(copy, text, length * sizeof(WCHAR));
    copy[length] = 0;
    return copy;
}

void New_Fill(void* block, size_t size, DWORD pattern) {
    auto* bytes = static_cast<unsigned char*>(block);
    size_t i = 0;
    for (; i + sizeof(DWORD) <= size; i += sizeof(DWORD)) std::memcpy(bytes + i, &pattern, sizeof(DWORD));
    // Each tail byte takes the pattern's low bytes first. With size 11 and 0xbaadbaad, two whole
    // words are followed by ad, ba, ad. On a little-endian machine the memcpy'd words have the
    // same byte order.
    for (size_t k = 0; i < size; ++i, ++k) bytes[i] = static_cast<unsigned char>(pattern >> (8 * k));
}

bool Debug_IsNotFillPattern(DWORD word) {
    return word != kNewFillPattern && word != kFreedFillPattern;
}

size_t New_UsableSize(const void* p) {
    return malloc_usable_size(const_cast<void*>(p));
}

TNewTrailer New_ReadTrailer(const void* p) {
    // The trailer may be unaligned, so each field is copied out byte-wise rather than read through
    // a TNewTrailer pointer.
    const unsigned char* trailer = TrailerOf(p);
    TNewTrailer t{};
    std::memcpy(&t.m_nMagic, trailer + offsetof(TNewTrailer, m_nMagic), sizeof t.m_nMagic);
    std::memcpy(&t.m_nSerial, trailer + offsetof(TNewTrailer, m_nSerial), sizeof t.m_nSerial);
    std::memcpy(&t.m_szText, trailer + offsetof(TNewTrailer, m_szText), sizeof t.m_szText);
    std::memcpy(&t.m_szFile, trailer + offsetof(TNewTrailer, m_szFile), sizeof t.m_szFile);
    std::memcpy(&t.m_nLine, trailer + offsetof(TNewTrailer, m_nLine), sizeof t.m_nLine);
    return t;
}

uint64_t New_AllocatedBytes() {
    return g_allocatedBytes.load(std::memory_order_relaxed);
}
uint64_t New_FreedBytes() {
    return g_freedBytes.load(std::memory_order_relaxed);
}

void New_ReleaseFreePages() {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}
