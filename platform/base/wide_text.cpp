/*
 * Implements the crt UTF-16 text calls on zero-terminated WCHAR texts without consulting the C
 * library's locale. Copying, searching and comparing walk the texts unit by unit; case folding and
 * the character classes recognise ASCII only. wcstoul and wcstol share ScanInteger, which reads
 * spaces, sign, prefix and digits once and leaves each caller to clamp the magnitude to its own
 * 32-bit range. wcstod copies the leading ASCII units into a narrow string and parses them with
 * std::from_chars, so the point is always '.'.
 */
#include "platform/base/wide_text.h"

#include <charconv>
#include <climits>
#include <string>

namespace crt {

size_t wcslen(const WCHAR* s) {
    const WCHAR* p = s;
    while (*p) ++p;
    return static_cast<size_t>(p - s);
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

// Appends at most n units and then always a zero, so dst needs n + 1 units free past its current
// end.
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n) {
    WCHAR* d = dst + wcslen(dst);
    size_t i = 0;
    for (; i < n && src[i]; ++i) d[i] = src[i];
    d[i] = 0;
    return dst;
}

// ASCII-only lower-casing for the case-insensitive comparisons; every other unit compares as it
// is.
static int Fold(WCHAR c) {
    return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c;
}

// SIZE_MAX stands for no limit: the loop in wcsncmp ends at the first difference or at the shared
// terminator.
int wcscmp(const WCHAR* a, const WCHAR* b) {
    return wcsncmp(a, b, SIZE_MAX);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (!a[i]) break;
    }
    return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    return _wcsnicmp(a, b, SIZE_MAX);
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int x = Fold(a[i]);
        const int y = Fold(b[i]);
        // Folded units differ by at most 65535, so the difference fits in int and its sign gives
        // the order.
        if (x != y) return x - y;
        if (!x) break;
    }
    return 0;
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        // Testing c before the end lets a search for zero return the terminator itself.
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}
WCHAR* wcschr(WCHAR* s, WCHAR c) {
    return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c));
}

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (!*s) return found;
    }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) {
    return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c));
}

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub) {
    // An empty sub matches at the start of s.
    if (!*sub) return s;
    const size_t n = wcslen(sub);
    for (; *s; ++s)
        if (*s == *sub && wcsncmp(s, sub, n) == 0) return s;
    return nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub) {
    return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), sub));
}

size_t wcsspn(const WCHAR* s, const WCHAR* set) {
    size_t i = 0;
    while (s[i] && wcschr(set, s[i])) ++i;
    return i;
}

size_t wcscspn(const WCHAR* s, const WCHAR* set) {
    size_t i = 0;
    while (s[i] && !wcschr(set, s[i])) ++i;
    return i;
}

const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set) {
    s += wcscspn(s, set);
    return *s ? s : nullptr;
}
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set) {
    return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(s), set));
}

// A null s resumes from *state. If only delimiters remain, *state is left on the terminator so
// later calls keep returning null; a token ending at a delimiter is cut with a zero there and the
// scan resumes after it.
WCHAR* wcstok(WCHAR* s, const WCHAR* delim, WCHAR** state) {
    if (!s) s = *state;
    if (!s) return nullptr;
    s += wcsspn(s, delim);
    if (!*s) {
        *state = s;
        return nullptr;
    }
    WCHAR* end = s + wcscspn(s, delim);
    if (*end) {
        *end = 0;
        *state = end + 1;
    } else {
        *state = end;
    }
    return s;
}

// Letters count from 10 for bases up to 36; 99 marks a non-digit and is never below any accepted
// base.
static int DigitValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

// Shared scanner of wcstoul/wcstol: the magnitude (saturated past 2^32), the sign and where it stopped.
struct Scanned {
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    const WCHAR* end = nullptr;
};

static Scanned ScanInteger(const WCHAR* s, int base) {
    Scanned r;
    r.end = s;
    // An unsupported base reads nothing: magnitude zero with end at s.
    if (base < 0 || base == 1 || base > 36) return r;
    const WCHAR* p = s;
    while (iswspace(*p)) ++p;
    if (*p == u'+' || *p == u'-') r.negative = *p++ == u'-';
    // The prefix is taken only when a hex digit follows, so with base 0 the text 0x reads as octal
    // 0 with end on the x.
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == u'0' ? 8 : 10;
    }
    const WCHAR* first = p;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        r.magnitude = r.magnitude * base + d;
        // Capping at 2^32 keeps the next multiply within 64 bits (2^32 * 36 + 35 fits) and stays
        // above both callers' limits.
        if (r.magnitude > 0xFFFFFFFFull) {
            r.overflow = true;
            r.magnitude = 0x100000000ull;
        }
    }
    // When no digit followed, end stays at s even if spaces or a sign were skipped.
    if (p != first) r.end = p;
    return r;
}

ULONG wcstoul(const WCHAR* s, WCHAR** end, int base) {
    const Scanned r = ScanInteger(s, base);
    if (end) *end = const_cast<WCHAR*>(r.end);
    if (r.overflow) return 0xFFFFFFFFu;
    const ULONG v = static_cast<ULONG>(r.magnitude);
    // A negative text wraps modulo 2^32: -5 gives 4294967291.
    return r.negative ? static_cast<ULONG>(0u - v) : v;
}

LONG wcstol(const WCHAR* s, WCHAR** end, int base) {
    const Scanned r = ScanInteger(s, base);
    if (end) *end = const_cast<WCHAR*>(r.end);
    // A magnitude of exactly 2^31 with a minus sign is INT32_MIN itself; anything larger,
    // including the capped overflow, also gives INT32_MIN.
    if (r.negative)
        return r.magnitude > 0x80000000ull ? INT32_MIN
                                           : static_cast<LONG>(-static_cast<int64_t>(r.magnitude));
    return r.magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<LONG>(r.magnitude);
}

double wcstod(const WCHAR* s, WCHAR** end) {
    const WCHAR* p = s;
    while (iswspace(*p)) ++p;
    std::string narrow;
    const WCHAR* q = p;
    // from_chars accepts no '+', so it is skipped here; at most 512 ASCII units are copied.
    if (*q == u'+') ++q;
    for (; *q && *q < 0x80 && narrow.size() < 512; ++q) narrow.push_back(static_cast<char>(*q));
    double value = 0;
    const auto [stop, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    const size_t used = static_cast<size_t>(stop - narrow.data());
    if (used == 0) {
        if (end) *end = const_cast<WCHAR*>(s);
        return 0;
    }
    // q ends after the last copied unit; stepping back by the copied size and forward by used puts
    // end just after the parsed number.
    if (end) *end = const_cast<WCHAR*>(q - narrow.size() + used);
    // A text out of double's range yields 0 while end still moves past it.
    if (ec == std::errc::result_out_of_range) return 0;
    return value;
}

int _wtoi(const WCHAR* s) {
    return wcstol(s, nullptr, 10);
}
LONG _wtol(const WCHAR* s) {
    return wcstol(s, nullptr, 10);
}

WCHAR towupper(WCHAR c) {
    return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - (u'a' - u'A')) : c;
}
WCHAR towlower(WCHAR c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + (u'a' - u'A')) : c;
}

WCHAR* _wcsupr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p) *p = towupper(*p);
    return s;
}

WCHAR* _wcslwr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p) *p = towlower(*p);
    return s;
}

bool iswdigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}
bool iswxdigit(WCHAR c) {
    return DigitValue(c) < 16;
}
bool iswspace(WCHAR c) {
    // The space and the control units 0x09 to 0x0D, tab through carriage return.
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}
bool iswalpha(WCHAR c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool iswalnum(WCHAR c) {
    return iswalpha(c) || iswdigit(c);
}

}  // namespace crt
