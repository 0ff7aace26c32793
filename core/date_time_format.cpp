/*
 * Writes a broken-down tm as wide text by a strftime-like format, with fixed English day and month
 * names and %x as mm/dd/yy. Writer appends into the caller's buffer and keeps counting past its
 * capacity, so that an overflow ends as the empty text. Directive expands one directive and
 * recurses for the composite ones (%c, %x, %X). FormatWithDirectives first substitutes the numeric
 * directives in the buffer through TDateTime::ReplaceDirective and then runs FormatCalendarTime
 * over a copy of the result. FormatInvalid, FindText and ReplaceDirective serve TDateTime::Format.
 */
#include "core/date_time_format.h"

#include <cstdint>
#include <vector>

#include "core/date_time.h"
#include "platform/base/format.h"
#include "platform/base/wide_text.h"

namespace {

constexpr const char16_t* kDayNames[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                          u"Thursday", u"Friday", u"Saturday"};
constexpr const char16_t* kMonthNames[12] = {u"January",   u"February", u"March",    u"April",
                                             u"May",       u"June",     u"July",     u"August",
                                             u"September", u"October",  u"November", u"December"};

class Writer {
public:
    Writer(WCHAR* out, size_t size) : out_(out), size_(size) {}
    // One slot stays free for the terminator: with size 4 three characters are stored, and the
    // fourth Put only sets the overflow flag.
    void Put(WCHAR c) {
        if (used_ + 1 < size_)
            out_[used_] = c;
        else
            overflow_ = true;
        ++used_;
    }
    void Put(const WCHAR* s, size_t n) {
        // Stops at a terminator, so a count beyond the text's length (64 for full names) writes
        // the whole text.
        for (size_t i = 0; i < n && s[i]; ++i) Put(s[i]);
    }
    void Number(int64_t value, int width, bool trimZeros) {
        WCHAR digits[32];
        // "%0*lld" pads to width: 7 with width 2 gives "07", while trimZeros passes width 1 and
        // gives "7".
        FormatText(digits, 32, u"%0*lld", trimZeros ? 1 : width, value);
        Put(digits, 32);
    }
    // After an overflow the buffer gets the empty text and 0 is returned; otherwise used_ is below
    // size_ and the terminator fits.
    size_t Finish() {
        if (size_ == 0) return 0;
        if (overflow_) {
            out_[0] = 0;
            return 0;
        }
        out_[used_] = 0;
        return used_;
    }

private:
    WCHAR* out_;
    size_t size_;
    size_t used_ = 0;
    bool overflow_ = false;
};

int64_t FloorMod(int64_t a, int64_t b) {
    // Gives a non-negative remainder: for year -5, %y prints 95.
    return ((a % b) + b) % b;
}

void Directive(Writer& w, WCHAR spec, bool alt, const tm& t) {
    // Abbreviated names are the first three letters, e.g. "Wed".
    auto name = [&](const WCHAR* full, bool abbreviated) { w.Put(full, abbreviated ? 3 : 64); };
    // Hours 0 and 12 both map to 12, and 13 maps to 1.
    int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    switch (spec) {
        case u'a':
        case u'A':
            if (t.tm_wday >= 0 && t.tm_wday < 7) name(kDayNames[t.tm_wday], spec == u'a');
            break;
        case u'b':
        case u'B':
            if (t.tm_mon >= 0 && t.tm_mon < 12) name(kMonthNames[t.tm_mon], spec == u'b');
            break;
        case u'c':
            Directive(w, u'x', alt, t);
            w.Put(u' ');
            Directive(w, u'X', alt, t);
            break;
        case u'x':
            Directive(w, u'm', alt, t), w.Put(u'/'), Directive(w, u'd', alt, t), w.Put(u'/'),
                Directive(w, u'y', alt, t);
            break;
        case u'X':  // '#' does not apply to the time
            Directive(w, u'H', false, t), w.Put(u':'), Directive(w, u'M', false, t), w.Put(u':');
            Directive(w, u'S', false, t);
            break;
        case u'd':
            w.Number(t.tm_mday, 2, alt);
            break;
        case u'H':
            w.Number(t.tm_hour, 2, alt);
            break;
        case u'I':
            w.Number(hour12, 2, alt);
            break;
        case u'j':
            w.Number(t.tm_yday + 1, 3, alt);
            break;
        case u'm':
            w.Number(t.tm_mon + 1, 2, alt);
            break;
        case u'M':
            w.Number(t.tm_min, 2, alt);
            break;
        case u'S':
            w.Number(t.tm_sec, 2, alt);
            break;
        case u'p':
            w.Put(t.tm_hour < 12 ? u"AM" : u"PM", 2);
            break;
        case u'U':
            // Weeks start on Sunday, and days before the first Sunday fall in week 0: a Monday Jan
            // 1 (yday 0, wday 1) gives 6/7 = 0, and the Sunday Jan 7 (yday 6, wday 0) gives 13/7 =
            // 1.
            w.Number((t.tm_yday + 7 - t.tm_wday) / 7, 2, alt);
            break;
        case u'W':
            // (wday + 6) % 7 makes Monday 0, so here weeks start on Monday.
            w.Number((t.tm_yday + 7 - (t.tm_wday + 6) % 7) / 7, 2, alt);
            break;
        case u'w':
            w.Number(t.tm_wday, 1, alt);
            break;
        case u'y':
            w.Number(FloorMod(int64_t{t.tm_year} + 1900, 100), 2, alt);
            break;
        case u'Y':
            w.Number(int64_t{t.tm_year} + 1900, 1, alt);
            break;
        case u'%':
            w.Put(u'%');
            break;
        // An unknown directive is written back as it was, e.g. "%#q" stays "%#q".
        default:
            w.Put(u'%');
            if (alt) w.Put(u'#');
            w.Put(spec);
    }
}

}  // namespace

size_t FormatCalendarTime(WCHAR* out, size_t size, const WCHAR* format, const tm& time) {
    Writer w(out, size);
    for (const WCHAR* p = format; *p; ++p) {
        if (*p != u'%') {
            w.Put(*p);
            continue;
        }
        bool alt = p[1] == u'#';
        const WCHAR* spec = p + (alt ? 2 : 1);
        // A trailing "%" or "%#" is copied literally and ends the text.
        if (!*spec) {
            w.Put(p, alt ? 2 : 1);
            break;
        }
        Directive(w, *spec, alt, time);
        // p points at the directive's letter, so the loop's ++p steps past it.
        p = spec;
    }
    return w.Finish();
}

WCHAR* FormatWithDirectives(WCHAR* buffer, int size, const WCHAR* format, const TDirectiveValue* values,
                            size_t count, const tm& time) {
    size_t length = crt::wcslen(format);
    // A format too long for the buffer gives the empty text, yet the buffer is still returned.
    if (length >= static_cast<size_t>(size)) {
        buffer[0] = 0;
        return buffer;
    }
    crt::wcscpy(buffer, format);
    for (size_t i = 0; i < count; ++i) {
        WCHAR number[32];
        FormatText(number, 32, values[i].printAs, values[i].value);
        // When a replacement would not fit, the directive stays in place and later reaches
        // Directive's default case, which writes it literally (e.g. "%s").
        TDateTime::ReplaceDirective(buffer, size, values[i].directive, number);
    }
    // Copied because FormatCalendarTime writes into the very buffer it would read.
    std::vector<WCHAR> copy(buffer, buffer + crt::wcslen(buffer) + 1);
    FormatCalendarTime(buffer, static_cast<size_t>(size), copy.data(), time);
    return buffer;
}

WCHAR* FormatInvalid(WCHAR* buffer, int size) {
    static constexpr WCHAR kInvalid[] = u"Invalid datetime";
    int i = 0;
    // Cut to fit: size 8 gives "Invalid" plus the terminator.
    for (; i + 1 < size && kInvalid[i]; ++i) buffer[i] = kInvalid[i];
    buffer[i] = 0;
    return buffer;
}

int TDateTime::FindText(const WCHAR* text, const WCHAR* pattern, int start) {
    if (!text || !pattern || start < 0) return -1;
    size_t length = crt::wcslen(text);
    // A start equal to the length is allowed and searches the empty tail.
    if (static_cast<size_t>(start) > length) return -1;
    const WCHAR* found = crt::wcsstr(text + start, pattern);
    return found ? static_cast<int>(found - text) : -1;
}

bool TDateTime::ReplaceDirective(WCHAR* buffer, int size, const WCHAR* directive, const WCHAR* replacement) {
    if (!buffer || !directive || !replacement || size < 1) return false;
    size_t from = crt::wcslen(directive), to = crt::wcslen(replacement), length = crt::wcslen(buffer);
    if (from == 0) return false;
    size_t occurrences = 0;
    // Counts non-overlapping matches by stepping past each one, the same matches the copy loop
    // below replaces.
    for (int at = FindText(buffer, directive, 0); at >= 0;
         at = FindText(buffer, directive, at + static_cast<int>(from)))
        ++occurrences;
    if (occurrences == 0) return false;
    // For "%s.%s" with "007": 5 - 4 + 6 = 7 characters, which needs a size of at least 8.
    size_t result = length - occurrences * from + occurrences * to;
    if (result + 1 > static_cast<size_t>(size)) return false;
    // Built apart from the buffer because a replacement longer than the directive would overwrite
    // text not yet read.
    std::vector<WCHAR> out;
    out.reserve(result + 1);
    for (size_t i = 0; i < length;) {
        if (crt::wcsncmp(buffer + i, directive, from) == 0) {
            out.insert(out.end(), replacement, replacement + to);
            i += from;
        } else {
            out.push_back(buffer[i++]);
        }
    }
    out.push_back(0);
    std::copy(out.begin(), out.end(), buffer);
    return true;
}
