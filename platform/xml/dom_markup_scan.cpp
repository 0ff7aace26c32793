/*
 * Finds, ahead of the parser, the first start tag that holds more than a given number of
 * attributes, in whichever code units the document's first bytes call for. DetectMarkupUnits picks
 * the units, and FindCrowdedStartTag wraps the bytes in a matching view: Bytes, Ebcdic, or Wide<2>
 * or Wide<4> with a byte order. The template Scan walks any of these through the same four members
 * (Size, At, Find, Matches/Past), so the markup rules are written once. Scan returns a unit index,
 * and InBytes turns it into a byte offset for the wide views. AsciiHead reuses the same views to
 * show a document's first characters as ASCII.
 */
#include "platform/xml/dom_markup_scan.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace xml::dom {

namespace {

// The not-found value of Past and Scan. Find does not use it: it returns Size() instead, which
// Scan's open + 1 >= n test catches.
constexpr size_t npos = std::string_view::npos;

// The bytes as single units: markup characters are the ASCII bytes themselves. Searched with the C
// library's own functions, the common case.
struct Bytes {
    // The view does not own its bytes. The caller's buffer must outlive it.
    std::string_view bytes;
    size_t Size() const { return bytes.size(); }
    char At(size_t i) const { return bytes[i]; }
    size_t Find(size_t from, char c) const {
        // A start past the end reports "not found" as Size(), the same as a failed search.
        if (from >= bytes.size()) return bytes.size();
        const void* found = std::memchr(bytes.data() + from, c, bytes.size() - from);
        return found ? static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
    }
    bool Matches(size_t at, std::string_view text) const {
        // The length test is written as a subtraction so that at + text.size() cannot wrap.
        return at <= bytes.size() && bytes.size() - at >= text.size() &&
               std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
    }
    size_t Past(size_t from, std::string_view end) const {
        if (from >= bytes.size()) return npos;
        // The returned offset points just past the match. For example, searching from 0 for "-->"
        // in "a-->b" finds the match at 1 and returns 4.
        const void* found = memmem(bytes.data() + from, bytes.size() - from, end.data(), end.size());
        return found ? static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) + end.size()
                     : npos;
    }
};

// Searches of units that are not bytes, one unit at a time.
template <class Units>
struct UnitSearch {
    // Each unit is turned into ASCII by At before it is compared, so a unit outside the table (At
    // gives 0) never matches a markup character.
    bool Matches(size_t at, std::string_view text) const {
        const Units& units = static_cast<const Units&>(*this);
        if (at > units.Size() || units.Size() - at < text.size()) return false;
        for (size_t k = 0; k < text.size(); ++k)
            if (units.At(at + k) != text[k]) return false;
        return true;
    }
    // Each candidate position is the next unit equal to end's first character. Every literal Scan
    // passes is non-empty, so end[0] always exists.
    size_t Past(size_t from, std::string_view end) const {
        const Units& units = static_cast<const Units&>(*this);
        for (size_t at = units.Find(from, end[0]); at < units.Size(); at = units.Find(at + 1, end[0]))
            if (Matches(at, end)) return at + end.size();
        return npos;
    }
};

// EBCDIC's markup characters as ASCII. "[" and "]" vary between code pages: those of the common ones are
// taken. In some, "]" is the byte that is "!" in others: a "]" after "<" opens a declaration too.
char FromEbcdic(unsigned char c) {
    switch (c) {
        case 0x4C:
            return '<';
        case 0x6E:
            return '>';
        case 0x7E:
            return '=';
        case 0x7F:
            return '"';
        case 0x7D:
            return '\'';
        case 0x6F:
            return '?';
        case 0x61:
            return '/';
        case 0x60:
            return '-';
        case 0x4F:
            return '!';
        case 0x4A:
        case 0xAD:
        case 0xBA:
            return '[';
        case 0x5A:
        case 0xBB:
        case 0xBD:
            return ']';
        case 0xC1:
            return 'A';
        case 0xC3:
            return 'C';
        case 0xC4:
            return 'D';
        case 0xE3:
            return 'T';
        default:
            return 0;
    }
}

// Each byte costs a switch lookup, so Find walks unit by unit instead of using memchr.
struct Ebcdic : UnitSearch<Ebcdic> {
    explicit Ebcdic(std::string_view bytes) : bytes(bytes) {}
    std::string_view bytes;
    size_t Size() const { return bytes.size(); }
    char At(size_t i) const { return FromEbcdic(static_cast<unsigned char>(bytes[i])); }
    size_t Find(size_t from, char c) const {
        while (from < bytes.size() && At(from) != c) ++from;
        return from;
    }
};

// Units of 2 or 4 bytes; order[k] is the significance of the unit's k-th byte (0: the lowest).
template <size_t Width>
struct Wide : UnitSearch<Wide<Width>> {
    std::string_view bytes;
    uint8_t order[Width] = {};
    // A trailing partial unit is dropped. For example, 7 bytes at Width 2 give 3 units.
    size_t Size() const { return bytes.size() / Width; }
    // The unit is assembled from its bytes by significance. With order {1, 0} (big-endian), bytes
    // 00 3C give 0x003C. Any unit at or above 0x80 becomes 0, so a character outside ASCII can
    // never pass for markup.
    char At(size_t i) const {
        uint32_t unit = 0;
        for (size_t k = 0; k < Width; ++k)
            unit |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i * Width + k])) << (8 * order[k]);
        return unit < 0x80 ? static_cast<char>(unit) : 0;
    }
    size_t Find(size_t from, char c) const {
        const size_t n = Size();
        while (from < n && At(from) != c) ++from;
        return from;
    }
};

// Returns the unit index of the offending "<", or npos when the document runs out or the markup is
// something this pass does not follow.
template <class Units>
size_t Scan(const Units& units, size_t limit) {
    const size_t n = units.Size();
    size_t i = 0;
    while (i < n) {
        const size_t open = units.Find(i, '<');
        // Find returned Size() when there is no "<", so open + 1 > n and the scan ends. A "<" in
        // the last unit also ends it.
        if (open + 1 >= n) return npos;
        const char next = units.At(open + 1);
        // Past(from, end): just past the first end at or after from, npos when there is none.
        if (next == '?') {
            // When Past finds no end, i becomes npos. Then i < n fails and the loop exits with
            // npos.
            i = units.Past(open + 2, "?>");
        } else if (next == '/') {
            i = units.Past(open + 2, ">");
        } else if (next == '!' || next == ']') {
            if (units.Matches(open + 2, "--"))
                i = units.Past(open + 4, "-->");
            else if (units.Matches(open + 2, "[CDATA["))
                i = units.Past(open + 9, "]]>");
            else
                return npos;
        } else {
            // The start tag branch. Each "=" outside quotes counts one attribute. With limit 3,
            // "<r a='1' b='2' c='3' d='4'>" reaches 4 at d's "=" and returns the index of its "<".
            size_t attributes = 0;
            char quote = 0;
            size_t at = open + 1;
            for (; at < n; ++at) {
                const char c = units.At(at);
                // A "<" inside a tag (even inside a quoted value) stops the scan.
                if (c == '<') return npos;
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++attributes > limit) return open;
                } else if (c == '>') {
                    break;
                }
            }
            // A tag with no ">" ends the scan with npos.
            i = at < n ? at + 1 : npos;
        }
    }
    return npos;
}

}  // namespace

// An empty start list always matches. Bytes shorter than start never do.
bool StartsWithBytes(std::string_view bytes, std::initializer_list<uint8_t> start) {
    if (bytes.size() < start.size()) return false;
    size_t k = 0;
    for (const uint8_t b : start)
        if (static_cast<uint8_t>(bytes[k++]) != b) return false;
    return true;
}

// Without a byte order mark, UTF-16 is recognised only from the exact bytes of its first two
// characters. Any other start falls through to kBytes.
MarkupUnits DetectMarkupUnits(std::string_view bytes) {
    // The parser's own detection, in its order.
    if (StartsWithBytes(bytes, {0x00, 0x00, 0x00, 0x3C}) ||
        StartsWithBytes(bytes, {0x3C, 0x00, 0x00, 0x00}) ||
        StartsWithBytes(bytes, {0x00, 0x00, 0x3C, 0x00}) || StartsWithBytes(bytes, {0x00, 0x3C, 0x00, 0x00}))
        return MarkupUnits::kUcs4;
    if (StartsWithBytes(bytes, {0x4C, 0x6F, 0xA7, 0x94})) return MarkupUnits::kEbcdic;
    if (StartsWithBytes(bytes, {0x3C, 0x00, 0x3F, 0x00}) || StartsWithBytes(bytes, {0xFF, 0xFE}))
        return MarkupUnits::kUtf16Le;
    if (StartsWithBytes(bytes, {0x00, 0x3C, 0x00, 0x3F}) || StartsWithBytes(bytes, {0xFE, 0xFF}))
        return MarkupUnits::kUtf16Be;
    return MarkupUnits::kBytes;
}

namespace {

// The order list must hold exactly Width entries. Each entry is the significance of one byte of a
// unit.
template <size_t Width>
Wide<Width> WideUnits(std::string_view bytes, std::initializer_list<uint8_t> order) {
    Wide<Width> units;
    units.bytes = bytes;
    size_t k = 0;
    for (const uint8_t o : order) units.order[k++] = o;
    return units;
}

// The UCS-4 byte order of a document that starts with "<".
Wide<4> Ucs4Units(std::string_view bytes) {
    if (StartsWithBytes(bytes, {0x00, 0x00, 0x00, 0x3C})) return WideUnits<4>(bytes, {3, 2, 1, 0});
    if (StartsWithBytes(bytes, {0x3C, 0x00, 0x00, 0x00})) return WideUnits<4>(bytes, {0, 1, 2, 3});
    if (StartsWithBytes(bytes, {0x00, 0x00, 0x3C, 0x00})) return WideUnits<4>(bytes, {2, 3, 0, 1});
    // The fourth arrangement is the fallback. Callers reach it only after DetectMarkupUnits
    // matched one of the four UCS-4 patterns.
    return WideUnits<4>(bytes, {1, 0, 3, 2});
}

// A unit's offset as a byte offset.
size_t InBytes(size_t found, size_t width) {
    // Keeps npos as npos, so the scan's not-found result survives the scaling. For example, UTF-16
    // unit 12 becomes byte 24.
    return found == npos ? npos : found * width;
}

// count limits the length of the output, one character per unit. Units that At maps to 0, such as
// NUL and anything outside ASCII, show as "?".
template <class Units>
std::string Head(const Units& units, size_t count) {
    std::string head;
    for (size_t i = 0; i < units.Size() && head.size() < count; ++i) {
        const char c = units.At(i);
        head += c ? c : '?';
    }
    return head;
}

}  // namespace

std::string AsciiHead(std::string_view bytes, size_t count) {
    switch (DetectMarkupUnits(bytes)) {
        case MarkupUnits::kUcs4:
            return Head(Ucs4Units(bytes), count);
        case MarkupUnits::kEbcdic:
            // The EBCDIC view maps only markup characters and a few letters, so no readable head
            // is built.
            return {};
        case MarkupUnits::kUtf16Le: {
            const size_t bom = StartsWithBytes(bytes, {0xFF, 0xFE}) ? 2 : 0;
            // The byte order mark is cut off before the view is built, so it takes no place in the
            // head.
            return Head(WideUnits<2>(bytes.substr(bom), {0, 1}), count);
        }
        case MarkupUnits::kUtf16Be: {
            const size_t bom = StartsWithBytes(bytes, {0xFE, 0xFF}) ? 2 : 0;
            return Head(WideUnits<2>(bytes.substr(bom), {1, 0}), count);
        }
        case MarkupUnits::kBytes:
            break;
    }
    // For bytes, count is counted in bytes, so each byte of a multi-byte UTF-8 character becomes
    // its own "?".
    const size_t bom = StartsWithBytes(bytes, {0xEF, 0xBB, 0xBF}) ? 3 : 0;
    std::string head(bytes.substr(bom, count));
    for (char& c : head)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return head;
}

size_t FindCrowdedStartTag(std::string_view bytes, bool asUtf8, size_t limit) {
    // asUtf8 skips detection, so a UTF-8 text whose first bytes happen to look like UTF-16 or
    // UCS-4 is still scanned byte by byte.
    switch (asUtf8 ? MarkupUnits::kBytes : DetectMarkupUnits(bytes)) {
        case MarkupUnits::kUcs4:
            return InBytes(Scan(Ucs4Units(bytes), limit), 4);
        case MarkupUnits::kEbcdic:
            return Scan(Ebcdic(bytes), limit);
        case MarkupUnits::kUtf16Le:
            // Unlike AsciiHead, any byte order mark is kept here. Its unit is outside ASCII, so
            // Find steps over it, and the offsets returned count from the true start of the bytes.
            return InBytes(Scan(WideUnits<2>(bytes, {0, 1}), limit), 2);
        case MarkupUnits::kUtf16Be:
            return InBytes(Scan(WideUnits<2>(bytes, {1, 0}), limit), 2);
        case MarkupUnits::kBytes:
            break;
    }
    return Scan(Bytes{bytes}, limit);
}

}  // namespace xml::dom
