/*
 * Implements the Windows conversion calls and the text helpers over two code pages, Windows-1252
 * and UTF-8. Each entry point classifies the code page with PageOf and wraps its destination in a
 * Sink. It then runs a per-unit encoder or decoder over the source and lets Finish turn the Sink's
 * count into the result. Because a Sink counts past its capacity, one pass both answers size
 * queries (capacity 0) and detects a buffer that is too small. The text helpers run the encoder or
 * decoder twice, once to count and once to fill.
 */
#include "platform/base/code_page.h"

#include <cstring>

namespace {

// Bytes 0x80..0x9F of Windows-1252; the unassigned ones map to the C1 control of the same number.
constexpr WCHAR kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

WCHAR From1252(unsigned char b) {
    // Only 0x80..0x9F differ from Latin-1; every other byte is its own code point.
    return (b >= 0x80 && b < 0xA0) ? kHigh1252[b - 0x80] : b;
}

// The byte for a UTF-16 unit, or -1 when Windows-1252 has none.
int To1252(WCHAR c) {
    // Code points that are their own byte return at once, and the rest are searched in kHigh1252,
    // so each mapped unit round-trips with From1252.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (int i = 0; i < 32; ++i)
        if (kHigh1252[i] == c) return 0x80 + i;
    return -1;
}

enum class Page { Ansi, Utf8, Unknown };

Page PageOf(UINT code_page) {
    if (code_page == CP_ACP || code_page == CP_THREAD_ACP || code_page == 1252) return Page::Ansi;
    if (code_page == CP_UTF8) return Page::Utf8;
    return Page::Unknown;
}

// Collects output units, counting them all but storing only while they fit.
template <class T>
struct Sink {
    T* dest;
    size_t size;
    size_t count = 0;
    void Put(T v) {
        if (count < size) dest[count] = v;
        ++count;
    }
    // A size of 0 is a pure count, never an overflow; otherwise a count above size means output
    // was lost.
    bool Overflowed() const { return size != 0 && count > size; }
};

void DecodeUtf8(const unsigned char* s, size_t n, Sink<WCHAR>& out) {
    size_t i = 0;
    while (i < n) {
        const unsigned b = s[i];
        if (b < 0x80) {
            out.Put(static_cast<WCHAR>(b));
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0;
        uint32_t min = 0;
        // Lead bytes C0, C1 and F5..FF fall to the else branch, since they can only start overlong
        // or out-of-range sequences; min later rejects the remaining overlong forms.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            out.Put(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int k = 0;
        // Takes continuation bytes while they last, shifting in 6 bits each; for example, ED A0 80
        // builds 0xD800, which is then rejected as a surrogate.
        for (; k < extra && j < n && (s[j] & 0xC0) == 0x80; ++k, ++j) cp = (cp << 6) | (s[j] & 0x3F);
        if (k < extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.Put(0xFFFD);
            // A bad lead byte, or a lead with no continuation, skips one byte; a sequence cut
            // short or out of range skips everything read and gives one U+FFFD.
            i = (k == 0) ? i + 1 : j;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D =
            // 0xD83D and 0xDC00+0x200 = 0xDE00.
            cp -= 0x10000;
            out.Put(static_cast<WCHAR>(0xD800 + (cp >> 10)));
            out.Put(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.Put(static_cast<WCHAR>(cp));
        }
        i = j;
    }
}

void EncodeUtf8(const WCHAR* s, size_t n, Sink<char>& out) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = s[i];
        // A high surrogate followed by a low one joins into one code point; any other surrogate
        // becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.Put(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.Put(static_cast<char>(0xC0 | (cp >> 6)));
            out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // For example, U+20AC gives 0xE0|0x2 = E2, 0x80|0x02 = 82 and 0x80|0x2C = AC.
            out.Put(static_cast<char>(0xE0 | (cp >> 12)));
            out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.Put(static_cast<char>(0xF0 | (cp >> 18)));
            out.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

template <class T>
int Finish(const Sink<T>& sink) {
    // The count is the needed size on a size query and the written size otherwise; an overflow or
    // a count beyond int gives 0.
    if (sink.Overflowed() || sink.count > 0x7FFFFFFF) return 0;
    return static_cast<int>(sink.count);
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD, LPCSTR source, int source_length, LPWSTR dest, int dest_size) {
    const Page page = PageOf(code_page);
    if (page == Page::Unknown || !source || source_length == 0 || source_length < -1 || dest_size < 0 ||
        (dest_size > 0 && !dest))
        return 0;
    // With -1, n includes the terminator, so it is converted and counted like any other unit.
    const size_t n = source_length == -1 ? std::strlen(source) + 1 : static_cast<size_t>(source_length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    Sink<WCHAR> sink{dest, static_cast<size_t>(dest_size)};
    if (page == Page::Utf8) {
        DecodeUtf8(bytes, n, sink);
    } else {
        for (size_t i = 0; i < n; ++i) sink.Put(From1252(bytes[i]));
    }
    return Finish(sink);
}

int WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR source, int source_length, LPSTR dest, int dest_size,
                        LPCSTR default_char, BOOL* used_default) {
    const Page page = PageOf(code_page);
    // Reset before any check, so a failing call also reports FALSE.
    if (used_default) *used_default = FALSE;
    if (page == Page::Unknown || !source || source_length == 0 || source_length < -1 || dest_size < 0 ||
        (dest_size > 0 && !dest))
        return 0;
    size_t n = static_cast<size_t>(source_length);
    if (source_length == -1) {
        n = 0;
        while (source[n]) ++n;
        ++n;
    }
    Sink<char> sink{dest, static_cast<size_t>(dest_size)};
    if (page == Page::Utf8) {
        EncodeUtf8(source, n, sink);
    } else {
        // default_char and used_default matter only for Windows-1252; UTF-8 encodes every unit.
        const char fallback = default_char ? *default_char : '?';
        for (size_t i = 0; i < n; ++i) {
            const int b = To1252(source[i]);
            if (b < 0 && used_default) *used_default = TRUE;
            sink.Put(b < 0 ? fallback : static_cast<char>(b));
        }
    }
    return Finish(sink);
}

namespace text {

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    // The first pass counts with a zero-size Sink, which stores nothing, so the second pass fills
    // a buffer of exactly that size.
    Sink<char> counter{nullptr, 0};
    EncodeUtf8(s.data(), s.size(), counter);
    out.resize(counter.count);
    Sink<char> sink{out.data(), out.size()};
    EncodeUtf8(s.data(), s.size(), sink);
    return out;
}

std::string Utf16ToUtf8(const WCHAR* s) {
    return s ? Utf16ToUtf8(std::u16string_view(s)) : std::string();
}

std::u16string Utf8ToUtf16(std::string_view s) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    Sink<WCHAR> counter{nullptr, 0};
    DecodeUtf8(bytes, s.size(), counter);
    std::u16string out(counter.count, u'\0');
    Sink<WCHAR> sink{out.data(), out.size()};
    DecodeUtf8(bytes, s.size(), sink);
    return out;
}

}  // namespace text
