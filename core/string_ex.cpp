/*
 * Implements the UTF-16 string's storage and its text operations. Every replacement goes through
 * Store and every extension through Append; both count a null text as length 0 and either reuse
 * the buffer or allocate exactly the size needed. A stored length of 0 releases the buffer,
 * leaving a null text with capacity 0, while Allocate and the counted constructors create a
 * non-null buffer that holds the empty text. ANSI input is widened with the ANSI code page by
 * FromAnsi and then stored like wide text. Search, trim and number helpers read GetLength, edit
 * the buffer in place and re-store the result.
 */
#include "core/string_ex.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"
#include "platform/kernel/string_resource.h"

namespace {

// Null counts as length 0, which is how a null text and an empty text act as the same string in
// every caller.
size_t Length(const WCHAR* s) {
    return s ? crt::wcslen(s) : 0;
}

// Length of s counted up to n, never reading past a terminator.
template <class C>
size_t BoundedLength(const C* s, size_t n) {
    // For example, u"ab" with n 5 gives 2, because the loop stops at the terminator; a null s
    // gives 0.
    size_t i = 0;
    if (s)
        while (i < n && s[i]) ++i;
    return i;
}

// The ANSI text converted with the ANSI code page; empty for null.
std::unique_ptr<WCHAR[]> FromAnsi(const char* s, size_t bytes) {
    // The buffer holds bytes + 1 characters and make_unique zero-fills it, so the result is
    // terminated at or before index bytes; the conversion gets bytes characters of output room.
    auto wide = std::make_unique<WCHAR[]>(bytes + 1);
    wide[0] = 0;
    if (bytes)
        MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(bytes), wide.get(), static_cast<int>(bytes));
    wide[bytes] = 0;
    return wide;
}

// Room for n characters and the terminator; when n + 1 does not fit 32 bits (a count meaning "all of
// it"), room for the characters really there.
unsigned FirstNCapacity(unsigned n, size_t present) {
    // For example, n 3 gives 4; n 0xFFFFFFFF with 2 characters present gives 3.
    return n < UINT32_MAX ? n + 1 : static_cast<unsigned>(present + 1);
}

}  // namespace

TStringEx::TStringEx(const WCHAR* s) {
    CopyText(*this, s);
}
TStringEx::TStringEx(WCHAR* s) {
    CopyText(*this, s);
}
TStringEx::TStringEx(const char* s) {
    *this = s;
}

TStringEx::TStringEx(const WCHAR* s, unsigned n) {
    // The capacity follows n, not the copied length: (u"ab", 5) gets capacity 6, and (u"abc", 0)
    // gets a non-null buffer of 1 holding the empty text. The unused tail is zeroed.
    const size_t copied = BoundedLength(s, n);
    Allocate(FirstNCapacity(n, copied));
    if (copied) std::memcpy(text, s, copied * sizeof(WCHAR));
    std::memset(text + copied, 0, (capacity - copied) * sizeof(WCHAR));
}

TStringEx::TStringEx(const char* s, unsigned n) {
    // Here n counts ANSI bytes; the bytes found are widened, and that many characters are copied.
    const size_t bytes = BoundedLength(s, n);
    Allocate(FirstNCapacity(n, bytes));
    const auto wide = FromAnsi(s, bytes);
    std::memcpy(text, wide.get(), bytes * sizeof(WCHAR));
    std::memset(text + bytes, 0, (capacity - bytes) * sizeof(WCHAR));
}

TStringEx::TStringEx(const TStringEx& other) {
    // Copying a null or empty source leaves this string released.
    CopyText(*this, other.text);
}

TStringEx::TStringEx(TStringEx&& other) noexcept
    : text(std::exchange(other.text, nullptr)), capacity(std::exchange(other.capacity, 0)) {}

TStringEx::~TStringEx() {
    Empty();
}

TStringEx& TStringEx::operator=(const TStringEx& other) {
    // On self-assignment Store receives this string's own buffer; the capacity is already large
    // enough, so the text is moved in place.
    CopyText(*this, other.text);
    return *this;
}

TStringEx& TStringEx::operator=(TStringEx&& other) noexcept {
    if (this != &other) {
        Empty();
        text = std::exchange(other.text, nullptr);
        capacity = std::exchange(other.capacity, 0);
    }
    return *this;
}

TStringEx& TStringEx::operator=(const WCHAR* s) {
    CopyText(*this, s);
    return *this;
}

TStringEx& TStringEx::operator=(WCHAR* s) {
    CopyText(*this, s);
    return *this;
}

TStringEx& TStringEx::operator=(const char* s) {
    const size_t bytes = s ? std::strlen(s) : 0;
    // A null or empty ANSI text widens to an empty text, which CopyText turns into the released
    // state.
    CopyText(*this, FromAnsi(s, bytes).get());
    return *this;
}

TStringEx& TStringEx::operator+=(const WCHAR* s) {
    Append(*this, s);
    return *this;
}

TStringEx& TStringEx::operator+=(WCHAR* s) {
    Append(*this, s);
    return *this;
}

TStringEx& TStringEx::operator+=(const char* s) {
    const size_t bytes = s ? std::strlen(s) : 0;
    Append(*this, FromAnsi(s, bytes).get());
    return *this;
}

void TStringEx::Empty() {
    delete[] text;
    text = nullptr;
    capacity = 0;
}

void TStringEx::Allocate(unsigned n) {
    // Any old text is dropped; after this GetLength is 0 while GetCapacity is n.
    Empty();
    if (n == 0) return;
    text = new WCHAR[n];
    text[0] = 0;
    capacity = n;
}

unsigned TStringEx::GetLength() const {
    return static_cast<unsigned>(Length(text));
}

bool TStringEx::Equals(const WCHAR* other) const {
    const bool mine = Length(text) == 0;
    const bool theirs = Length(other) == 0;
    // An empty side equals only another empty side, so null against u"" is equal without calling
    // wcscmp.
    if (mine || theirs) return mine && theirs;
    return crt::wcscmp(text, other) == 0;
}

// Stores the n characters at s (which may lie inside this string's buffer).
void TStringEx::Store(const WCHAR* s, size_t n) {
    if (n == 0) {
        Empty();
        return;
    }
    // Grows to exactly n + 1; the new copy is made before the old buffer is freed.
    if (capacity < n + 1) {
        WCHAR* fresh = new WCHAR[n + 1];
        std::memcpy(fresh, s, n * sizeof(WCHAR));
        delete[] text;
        text = fresh;
        capacity = static_cast<uint32_t>(n + 1);
    } else {
        // memmove because callers such as TrimLeft pass a source inside this buffer whose range
        // overlaps the target.
        std::memmove(text, s, n * sizeof(WCHAR));
    }
    text[n] = 0;
}

void TStringEx::Copy(TStringEx& dst, const TStringEx& src) {
    CopyText(dst, src.text);
}

void TStringEx::CopyText(TStringEx& dst, const WCHAR* s) {
    dst.Store(s, Length(s));
}

void TStringEx::Append(TStringEx& dst, const WCHAR* s) {
    const size_t added = Length(s);
    // Appending nothing leaves both the text and the capacity as they were.
    if (added == 0) return;
    const size_t length = dst.GetLength();
    // Exact growth: "ab" (capacity 3) plus "cd" needs 2 + 2 + 1 = 5.
    const size_t needed = length + added + 1;
    if (dst.capacity < needed) {
        // The old buffer stays alive until the copy is done, so s may lie inside it.
        WCHAR* fresh = new WCHAR[needed];
        if (length) std::memcpy(fresh, dst.text, length * sizeof(WCHAR));
        std::memcpy(fresh + length, s, added * sizeof(WCHAR));
        delete[] dst.text;
        dst.text = fresh;
        dst.capacity = static_cast<uint32_t>(needed);
    } else {
        // A self-append here copies [0, length) to [length, 2·length); those ranges do not
        // overlap.
        std::memmove(dst.text + length, s, added * sizeof(WCHAR));
    }
    dst.text[length + added] = 0;
}

void TStringEx::Append(TStringEx& dst, const TStringEx& src) {
    Append(dst, src.text);
}

bool TStringEx::LoadString(UINT id, HINSTANCE module) {
    WCHAR buffer[256];
    // LoadStringW returns the character count without the terminator, so 256 slots hold at most
    // 255 characters.
    const int got = LoadStringW(module, id, buffer, 256);
    if (got <= 0) return false;
    // A count of 255 fills the buffer, so the text may have been cut. The long path reloads it,
    // even when the resource has exactly 255 characters.
    if (got >= 255) return LoadLongString(id, module);
    CopyText(*this, buffer);
    return true;
}

bool TStringEx::LoadLongString(UINT id, HINSTANCE module) {
    int got = 0;
    std::unique_ptr<WCHAR[]> buffer;
    // A count of size − 1 means the buffer was full, so it grows by 256. For a 2000-character text
    // the sizes 512 to 1792 each return size − 1, and 2048 returns 2000.
    for (int size = 512;; size += 256) {
        buffer = std::make_unique<WCHAR[]>(size);
        got = LoadStringW(module, id, buffer.get(), size);
        if (got != size - 1) break;
    }
    // A missing resource returns before CopyText, so the string keeps its text.
    if (got < 1) return false;
    CopyText(*this, buffer.get());
    return true;
}

void TStringEx::Delete(int start, unsigned count) {
    const size_t length = GetLength();
    // A start equal to the length passes this check, but the removed count below comes out as 0.
    if (start < 0 || static_cast<size_t>(start) > length) return;
    const size_t from = static_cast<size_t>(start);
    // The removal is clipped to the characters after start: "abcdef" with 4 and 10 removes 2 and
    // leaves "abcd".
    const size_t removed = count < length - from ? count : length - from;
    if (removed == 0) return;
    // Removing everything releases the buffer instead of keeping an empty text.
    if (length - removed == 0) {
        Empty();
        return;
    }
    // The +1 also moves the terminator.
    std::memmove(text + from, text + from + removed, (length - from - removed + 1) * sizeof(WCHAR));
}

int TStringEx::Find(const TStringEx& s, const WCHAR* sub, unsigned start) {
    const size_t length = s.GetLength();
    if (length == 0 || !sub) return -1;
    const size_t n = crt::wcslen(sub);
    // A start past the text returns before wcsstr is handed a pointer beyond it. An empty sub is
    // found at start: ("abc", "", 1) gives 1.
    if (n > length || start > length) return -1;
    const WCHAR* at = crt::wcsstr(s.text + start, sub);
    // The index counts from the beginning of the text, not from start.
    return at ? static_cast<int>(at - s.text) : -1;
}

int TStringEx::ReverseFind(const TStringEx& s, const WCHAR* sub) {
    const size_t length = s.GetLength();
    if (length == 0 || !sub) return -1;
    const size_t n = crt::wcslen(sub);
    if (n > length) return -1;
    // Scans downward from the last place a match fits: "aaaa" with "aa" tries 2 first. An empty
    // sub (n 0) matches at once at length, so "abc" gives 3.
    for (size_t i = length - n + 1; i-- > 0;)
        if (crt::wcsncmp(s.text + i, sub, n) == 0) return static_cast<int>(i);
    return -1;
}

int TStringEx::Count(const TStringEx& s, const WCHAR* sub, unsigned start) {
    const size_t length = s.GetLength();
    if (length == 0 || !sub || !*sub) return 0;
    const size_t n = crt::wcslen(sub);
    if (n > length) return 0;
    int count = 0;
    // Steps by one character, so overlapping matches count: "aaaa" with "aa" gives 3. A start past
    // the end runs no iteration.
    for (size_t i = start; i + n <= length; ++i)
        if (crt::wcsncmp(s.text + i, sub, n) == 0) ++count;
    return count;
}

TStringEx TStringEx::Left(const TStringEx& s, unsigned n) {
    return Mid(s, 0, n);
}

TStringEx TStringEx::Right(const TStringEx& s, unsigned n) {
    const unsigned length = s.GetLength();
    // If n reaches the whole length, the result is a copy of s; otherwise it starts at length − n.
    return n >= length ? s : Mid(s, length - n, n);
}

TStringEx TStringEx::Mid(const TStringEx& s, unsigned start, unsigned n) {
    TStringEx result;
    const size_t length = s.GetLength();
    if (start >= length) return result;
    // The count is clipped to the characters left, so n 0xFFFFFFFF takes the rest of the text.
    result.Store(s.text + start, n < length - start ? n : length - start);
    return result;
}

void TStringEx::RemoveAll(TStringEx& s, const WCHAR* sub) {
    if (!sub || !*sub) return;
    const size_t n = crt::wcslen(sub);
    // Rescanning from 0 after each deletion also removes matches that the deletion creates: "aabb"
    // with "ab" becomes "ab" and then "".
    for (;;) {
        const int at = Find(s, sub, 0);
        if (at < 0) return;
        s.Delete(at, static_cast<unsigned>(n));
    }
}

void TStringEx::ReplaceAll(TStringEx& s, const WCHAR* find, const WCHAR* repl) {
    // With no match, s is left untouched and keeps its buffer.
    if (!find || !*find || Find(s, find, 0) < 0) return;
    const size_t n = crt::wcslen(find);
    TStringEx result;
    const WCHAR* rest = s.text;
    // The scan continues in the old text past each match, so inserted text is never searched: "aa"
    // with "a" replaced by "aa" gives "aaaa". A null repl appends nothing.
    for (const WCHAR* at; *rest && (at = crt::wcsstr(rest, find)) != nullptr; rest = at + n) {
        // When the match begins at rest, the piece before it is empty.
        TStringEx before(rest, static_cast<unsigned>(at - rest));
        Append(result, before);
        Append(result, repl);
    }
    Append(result, rest);
    // rest points into s's old buffer, so the final append above must run before this move.
    s = std::move(result);
}

void TStringEx::TrimLeft(TStringEx& s, WCHAR ch) {
    const size_t length = s.GetLength();
    size_t skip = 0;
    while (skip < length && s.text[skip] == ch) ++skip;
    // Store moves the remaining characters to the front; trimming every character stores 0 and
    // releases the buffer.
    if (skip) s.Store(s.text + skip, length - skip);
}

void TStringEx::TrimRight(TStringEx& s, WCHAR ch) {
    size_t length = s.GetLength();
    const size_t before = length;
    while (length > 0 && s.text[length - 1] == ch) --length;
    if (length != before) s.Store(s.text, length);
}

void TStringEx::TrimSpaces(TStringEx& s) {
    const size_t length = s.GetLength();
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        // A space is skipped when nothing has been written yet or the last written character is a
        // space, so runs collapse: "  a   b  " becomes "a b " here. This works in place because
        // out never passes i.
        if (s.text[i] == u' ' && (out == 0 || s.text[out - 1] == u' ')) continue;
        s.text[out++] = s.text[i];
    }
    // After collapsing, at most one trailing space is left, and this drops it.
    if (out > 0 && s.text[out - 1] == u' ') --out;
    // Re-storing writes the terminator; an all-space text gives out 0 and is released.
    if (length) s.Store(s.text, out);
}

bool TStringEx::KeepDigits(TStringEx& s, bool* changed) {
    if (changed) *changed = false;
    const size_t length = s.GetLength();
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        const WCHAR c = s.text[i];
        // A '-' is kept only at index 0: "-12a3" gives "-123" and "1-2" gives "12".
        if (crt::iswdigit(c) || (c == u'-' && i == 0))
            s.text[out++] = c;
        else if (changed)
            *changed = true;
    }
    // When nothing is kept (null, "abc"), the text becomes "0" and counts as changed. A lone "-"
    // is kept unchanged.
    if (out == 0) {
        CopyText(s, u"0");
        if (changed) *changed = true;
    } else {
        s.Store(s.text, out);
    }
    return true;
}

bool TStringEx::HexToBytes(const TStringEx& s, BYTE* out, int& size) {
    // A trailing odd character is ignored: "0A1Bz" holds 2 pairs.
    const int n = static_cast<int>(s.GetLength() / 2);
    // When size is too small, the function returns false with size unchanged and nothing written.
    if (size < n) return false;
    size = n;
    for (int i = 0; i < n; ++i) {
        const WCHAR pair[3] = {s.text[2 * i], s.text[2 * i + 1], 0};
        // Only the first character is checked, and wcstoul reads the leading hex digits of the
        // pair: "1z" gives 0x01, while "-1" and " 1" give 0.
        out[i] = crt::iswxdigit(pair[0]) ? static_cast<BYTE>(crt::wcstoul(pair, nullptr, 16)) : 0;
    }
    return true;
}

bool TStringEx::BytesToHex(const BYTE* data, int count, TStringEx& out) {
    // out is emptied first, so a null data or a count of 0 leaves it released.
    out.Empty();
    for (int i = 0; data && i < count; ++i) {
        WCHAR digits[3];
        // Each byte becomes two uppercase digits: 0x0A gives "0A".
        FormatText(digits, 3, u"%02X", data[i]);
        Append(out, digits);
    }
    return true;
}

uint32_t TStringEx::HexToUint(const TStringEx& s, uint32_t& out) {
    // An empty text returns 0 and leaves out untouched.
    if (s.GetLength() == 0) return 0;
    WCHAR* end = nullptr;
    // wcstoul with base 16 skips leading whitespace and accepts a 0x prefix: "0x1F" gives 31.
    const uint32_t value = crt::wcstoul(s.text, &end, 16);
    // When no digits are read, out is left unchanged. A parsed 0 also returns 0 but does set out,
    // so only out tells the two cases apart.
    if (end == s.text) return 0;
    out = value;
    return value;
}

bool TStringEx::LoadHexNumber(UINT id, uint32_t& out, HINSTANCE module) {
    TStringEx loaded;
    if (!loaded.LoadString(id, module)) return false;
    // Returns true even when the loaded text held no number; out is then unchanged.
    HexToUint(loaded, out);
    return true;
}

int TStringEx::CompareEmpty(const TStringEx& s, const WCHAR* other) {
    const bool mine = s.GetLength() == 0;
    const bool theirs = Length(other) == 0;
    // An empty text sorts before any non-empty one.
    if (mine && theirs) return 0;
    if (mine) return -1;
    if (theirs) return 1;
    return crt::wcscmp(s.text, other);
}
