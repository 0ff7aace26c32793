/*
 * Formats printf-style into a UTF-16 buffer from an array of tagged FormatArg values.
 * FormatTextArgs copies plain text through an Output that truncates silently. At each '%',
 * ParseSpec fills a Spec, pulling any '*' values from the shared Arguments cursor before the
 * conversion's own argument is taken. The conversion character picks FormatString, FormatChar,
 * FormatPointer, FormatDouble or FormatInteger. The numeric ones build a sign or prefix, leading
 * zeros and digits, and hand them to EmitNumber, which places the padding.
 */
#include "platform/base/format.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/base/code_page.h"

namespace {

class Output {
public:
    // One slot is held back for the terminator; Finish writes at m_count, so capacity must be at
    // least 1, which FormatTextArgs checks.
    Output(WCHAR* out, size_t capacity) : m_out(out), m_limit(capacity ? capacity - 1 : 0) {}

    void Put(WCHAR c) {
        if (m_count < m_limit) m_out[m_count++] = c;
    }
    void Repeat(WCHAR c, size_t n) {
        for (size_t i = 0; i < n && m_count < m_limit; ++i) m_out[m_count++] = c;
    }
    void Finish() { m_out[m_count] = 0; }
    size_t count() const { return m_count; }

private:
    WCHAR* m_out;
    size_t m_limit;
    size_t m_count = 0;
};

struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    int width = 0;
    int precision = -1;
    unsigned lengthBytes = 0;  // 0: the argument's own width
    WCHAR conversion = 0;
};

class Arguments {
public:
    // args must hold count + 1 entries; FormatText appends the None entry that Next returns past
    // the end.
    Arguments(const FormatArg* args, size_t count) : m_args(args), m_count(count) {}
    // Past the end: an argument of kind None (the array ends with one).
    const FormatArg& Next() { return m_next < m_count ? m_args[m_next++] : m_args[m_count]; }

private:
    const FormatArg* m_args;
    size_t m_count;
    size_t m_next = 0;
};

// A double saturates at plus or minus 9.2e18, and NaN gives 0; a pointer gives its address; texts
// and None give 0; integer and character kinds return bits(), already extended to 64 bits.
int64_t AsInteger(const FormatArg& a) {
    switch (a.kind()) {
        case FormatArg::Kind::Double: {
            const double d = a.number();
            if (std::isnan(d)) return 0;
            if (d >= 9.2e18) return INT64_MAX;
            if (d <= -9.2e18) return INT64_MIN;
            return static_cast<int64_t>(d);
        }
        case FormatArg::Kind::Pointer:
            return static_cast<int64_t>(reinterpret_cast<uintptr_t>(a.pointer()));
        case FormatArg::Kind::WideText:
        case FormatArg::Kind::NarrowText:
        case FormatArg::Kind::None:
            return 0;
        default:
            return static_cast<int64_t>(a.bits());
    }
}

// Characters and short types report 4 because FormatArg stores them promoted to int, and None
// counts as 4; doubles, pointers and texts count as 8.
unsigned WidthOf(const FormatArg& a) {
    switch (a.kind()) {
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
        case FormatArg::Kind::WideChar:
        case FormatArg::Kind::NarrowChar:
            return a.bytes();
        case FormatArg::Kind::None:
            return 4;
        default:
            return 8;
    }
}

void Pad(Output& out, const Spec& spec, size_t length) {
    if (spec.width > 0 && static_cast<size_t>(spec.width) > length) out.Repeat(u' ', spec.width - length);
}

// Emits [sign/prefix][zeros][body] within the field width.
void EmitNumber(Output& out, const Spec& spec, std::string_view prefix, size_t zeros, std::string_view body,
                bool zeroPad) {
    const size_t length = prefix.size() + zeros + body.size();
    // For example, %+05d of 42 has prefix "+", body "42", length 3 and fill 2, giving "+0042";
    // adding '-' gives "+42  " instead.
    size_t fill = spec.width > 0 && static_cast<size_t>(spec.width) > length ? spec.width - length : 0;
    if (!spec.left && !zeroPad) out.Repeat(u' ', fill);
    for (char c : prefix) out.Put(static_cast<WCHAR>(c));
    // Zero fill goes after the sign or 0x and only when right-justified, so '-' overrides '0'.
    if (zeroPad && !spec.left) out.Repeat(u'0', fill);
    out.Repeat(u'0', zeros);
    for (char c : body) out.Put(static_cast<WCHAR>(c));
    if (spec.left) out.Repeat(u' ', fill);
}

void FormatInteger(Output& out, const Spec& spec, const FormatArg& arg) {
    unsigned bytes = WidthOf(arg);
    // A length prefix can narrow the argument but never widen it, so a 64-bit value under %d keeps
    // all 64 bits.
    if (spec.lengthBytes && spec.lengthBytes < bytes) bytes = spec.lengthBytes;
    const uint64_t mask = bytes >= 8 ? ~0ull : ((1ull << (bytes * 8)) - 1);
    // Masking reinterprets the stored 64-bit value: LONG -1 becomes 0xFFFFFFFF, which %u prints as
    // 4294967295.
    const uint64_t raw = static_cast<uint64_t>(AsInteger(arg)) & mask;
    const bool isSigned = spec.conversion == u'd' || spec.conversion == u'i';

    bool negative = false;
    uint64_t magnitude = raw;
    // For example, %hhd of 200 has bytes 1 and raw 0xC8, whose top bit is set; the magnitude is
    // (~0xC8+1)&0xFF = 0x38, printed as "-56".
    if (isSigned && bytes < 8 && (raw >> (bytes * 8 - 1)) & 1) {
        negative = true;
        magnitude = (~raw + 1) & mask;
    } else if (isSigned && bytes >= 8 && static_cast<int64_t>(raw) < 0) {
        negative = true;
        magnitude = 0 - raw;
    }

    int base = 10;
    if (spec.conversion == u'x' || spec.conversion == u'X' || spec.conversion == u'p') base = 16;
    if (spec.conversion == u'o') base = 8;
    char digits[32];
    size_t n = 0;
    // A zero with precision 0 prints no digits, as C requires for %.0d.
    if (!(magnitude == 0 && spec.precision == 0)) {
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude, base);
        n = static_cast<size_t>(end - digits);
    }
    if (spec.conversion == u'X' || spec.conversion == u'p')
        for (size_t i = 0; i < n; ++i)
            if (digits[i] >= 'a') digits[i] = static_cast<char>(digits[i] - 'a' + 'A');

    std::string prefix;
    if (negative)
        prefix = "-";
    else if (isSigned && spec.plus)
        prefix = "+";
    else if (isSigned && spec.space)
        prefix = " ";
    if (spec.alt && base == 16 && magnitude != 0 && spec.conversion != u'p')
        prefix += spec.conversion == u'X' ? "0X" : "0x";
    size_t zeros = spec.precision > 0 && static_cast<size_t>(spec.precision) > n ? spec.precision - n : 0;
    // '#' with %o forces one leading 0 unless precision zeros already lead or the digits start
    // with one.
    if (spec.alt && base == 8 && zeros == 0 && (n == 0 || digits[0] != '0')) zeros = 1;
    // Zero padding applies only when no precision is given.
    EmitNumber(out, spec, prefix, zeros, std::string_view(digits, n), spec.zero && spec.precision < 0);
}

void FormatPointer(Output& out, Spec spec, const FormatArg& arg) {
    // Precision fills to two hex digits per pointer byte, 16 on a 64-bit build, and '#' is
    // cleared.
    spec.precision = static_cast<int>(sizeof(void*) * 2);
    spec.alt = false;
    FormatInteger(out, spec, arg);
}

// The digits of |value| in the given style; empty when they do not fit.
std::string DoubleDigits(double value, std::chars_format style, int precision) {
    // Room for the 309 integer digits of the largest double in fixed style, its point and the
    // precision decimals; the caller handles the sign, hence fabs.
    std::string text(360 + precision, '\0');
    auto [end, ec] =
        std::to_chars(text.data(), text.data() + text.size(), std::fabs(value), style, precision);
    text.resize(ec == std::errc() ? static_cast<size_t>(end - text.data()) : 0);
    return text;
}

// %#g: the style %g chooses, with the trailing zeros it would drop kept.
std::string AlternateGeneral(double value, int precision) {
    const std::string scientific = DoubleDigits(value, std::chars_format::scientific, precision - 1);
    const size_t e = scientific.find('e');
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is skipped; a '-' is parsed as part of the
    // number.
    if (e != std::string::npos)
        std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1),
                        scientific.data() + scientific.size(), exponent);
    // The %g rule, with X as the decimal exponent and P as the precision: X < -4 or X >= P stays
    // scientific, else fixed with P-1-X decimals. For example, 0.5 at P 6 has X = -1 and gives
    // "0.500000".
    if (exponent < -4 || exponent >= precision) return scientific;
    return DoubleDigits(value, std::chars_format::fixed, precision - 1 - exponent);
}

void FormatDouble(Output& out, const Spec& spec, const FormatArg& arg) {
    double value = 0;
    if (arg.kind() == FormatArg::Kind::Double)
        value = arg.number();
    else if (arg.kind() == FormatArg::Kind::Unsigned)
        value = static_cast<double>(arg.bits());
    else if (arg.kind() == FormatArg::Kind::Signed || arg.kind() == FormatArg::Kind::WideChar ||
             arg.kind() == FormatArg::Kind::NarrowChar)
        value = static_cast<double>(static_cast<int64_t>(arg.bits()));

    const WCHAR conv = spec.conversion;
    const bool upper = conv == u'F' || conv == u'E' || conv == u'G';
    const bool general = conv == u'g' || conv == u'G';
    int precision = spec.precision < 0 ? 6 : spec.precision;
    // Caps the precision so that DoubleDigits' buffer stays bounded; %g treats precision 0 as 1.
    if (precision > 1000) precision = 1000;
    if (general && precision == 0) precision = 1;
    std::string text;
    if (general && spec.alt && std::isfinite(value)) {
        text = AlternateGeneral(value, precision);
    } else {
        std::chars_format style = std::chars_format::fixed;
        if (conv == u'e' || conv == u'E') style = std::chars_format::scientific;
        if (general) style = std::chars_format::general;
        text = DoubleDigits(value, style, precision);
    }
    // For example, %#.0f of 3 gives "3." and %#.0e gives "3.e+00"; the point goes before any
    // exponent.
    if (spec.alt && std::isfinite(value) && !text.empty() && text.find('.') == std::string::npos) {
        const size_t e = text.find('e');
        text.insert(e == std::string::npos ? text.size() : e, 1, '.');
    }
    if (upper)
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

    std::string prefix;
    // signbit is used rather than < 0 so that -0.0 prints a minus sign.
    if (std::signbit(value))
        prefix = "-";
    else if (spec.plus)
        prefix = "+";
    else if (spec.space)
        prefix = " ";
    // Infinity and NaN are padded with spaces even under '0'.
    EmitNumber(out, spec, prefix, 0, text, spec.zero && std::isfinite(value));
}

void EmitText(Output& out, const Spec& spec, const std::u16string_view s) {
    size_t n = s.size();
    // Precision cuts the text before padding, so width is measured on what is printed.
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < n) n = spec.precision;
    if (!spec.left) Pad(out, spec, n);
    for (size_t i = 0; i < n; ++i) out.Put(s[i]);
    if (spec.left) Pad(out, spec, n);
}

WCHAR FromNarrow(char c) {
    WCHAR w = 0;
    // Under Windows-1252 one byte always yields one unit, so a one-unit buffer suffices.
    MultiByteToWideChar(CP_ACP, 0, &c, 1, &w, 1);
    return w;
}

void FormatChar(Output& out, const Spec& spec, const FormatArg& arg) {
    // A narrow char goes through Windows-1252; other kinds take the low 16 bits of their integer
    // value.
    const WCHAR c = arg.kind() == FormatArg::Kind::NarrowChar ? FromNarrow(static_cast<char>(arg.bits()))
                                                              : static_cast<WCHAR>(AsInteger(arg));
    const WCHAR one[1] = {c};
    Spec s = spec;
    // Precision does not apply to a single character.
    s.precision = -1;
    EmitText(out, s, std::u16string_view(one, 1));
}

void FormatString(Output& out, const Spec& spec, const FormatArg& arg) {
    switch (arg.kind()) {
        case FormatArg::Kind::WideText:
            if (arg.pointer()) {
                EmitText(out, spec, static_cast<const WCHAR*>(arg.pointer()));
                return;
            }
            break;
        case FormatArg::Kind::NarrowText:
            if (arg.pointer()) {
                const char* s = static_cast<const char*>(arg.pointer());
                std::u16string wide;
                // Conversion stops at the precision, so a narrow text is read no further than it
                // will be printed.
                for (; *s && (spec.precision < 0 || wide.size() < static_cast<size_t>(spec.precision)); ++s)
                    wide.push_back(FromNarrow(*s));
                EmitText(out, spec, wide);
                return;
            }
            break;
        case FormatArg::Kind::WideChar:
        case FormatArg::Kind::NarrowChar:
            FormatChar(out, spec, arg);
            return;
        default:
            break;
    }
    // Reached for null pointers and for the Signed, Unsigned, Double, Pointer and None kinds.
    EmitText(out, spec, u"(null)");
}

int ReadNumber(const WCHAR*& p) {
    int v = 0;
    while (*p >= u'0' && *p <= u'9') {
        // Accumulation stops once v reaches 100000, which keeps width and precision below 1000000
        // while every digit is still consumed.
        if (v < 100000) v = v * 10 + (*p - u'0');
        ++p;
    }
    return v;
}

// Parses one conversion after its '%'; false when the text there is not a conversion.
bool ParseSpec(const WCHAR*& p, Spec& spec, Arguments& args) {
    for (;; ++p) {
        if (*p == u'-')
            spec.left = true;
        else if (*p == u'0')
            spec.zero = true;
        else if (*p == u'+')
            spec.plus = true;
        else if (*p == u' ')
            spec.space = true;
        else if (*p == u'#')
            spec.alt = true;
        else
            break;
    }
    if (*p == u'*') {
        ++p;
        const int64_t w = AsInteger(args.Next());
        // A negative '*' width means left-justify with its magnitude; either way the width is
        // clamped to 100000.
        spec.width = static_cast<int>(w < 0 ? (w < -100000 ? 100000 : -w) : (w > 100000 ? 100000 : w));
        if (w < 0) spec.left = true;
    } else {
        spec.width = ReadNumber(p);
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            ++p;
            const int64_t v = AsInteger(args.Next());
            // A negative '*' precision counts as no precision.
            spec.precision = v < 0 ? -1 : static_cast<int>(v > 100000 ? 100000 : v);
        } else {
            spec.precision = ReadNumber(p);
        }
    }
    if (p[0] == u'h' && p[1] == u'h') {
        spec.lengthBytes = 1, p += 2;
    } else if (p[0] == u'h') {
        spec.lengthBytes = 2, ++p;
    } else if (p[0] == u'l' && p[1] == u'l') {
        spec.lengthBytes = 8, p += 2;
    } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
        spec.lengthBytes = 8, p += 3;
    } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
        spec.lengthBytes = 4, p += 3;
    } else if (p[0] == u'l' || p[0] == u'L' || p[0] == u'w' || p[0] == u'I' || p[0] == u'z' || p[0] == u'j' ||
               p[0] == u't') {
        // These prefixes are consumed without setting lengthBytes, so the argument's own width
        // decides.
        ++p;
    }
    spec.conversion = *p;
    // On failure p stays on the offending character, so the caller copies from '%' up to it, and
    // that character then prints as plain text.
    if (!*p || std::u16string_view(u"diuxXofFeEgGcCsSp").find(*p) == std::u16string_view::npos) return false;
    ++p;
    return true;
}

}  // namespace

int FormatTextArgs(WCHAR* out, size_t capacity, const WCHAR* format, const FormatArg* args, size_t count) {
    if (!out || capacity == 0) return 0;
    Output output(out, capacity);
    Arguments arguments(args, count);
    // A null format is treated as empty, giving an empty terminated result.
    const WCHAR* p = format ? format : u"";
    while (*p) {
        if (*p != u'%') {
            output.Put(*p++);
            continue;
        }
        if (p[1] == u'%') {
            output.Put(u'%');
            p += 2;
            continue;
        }
        const WCHAR* start = p++;
        Spec spec;
        // Copies the '%' and everything ParseSpec consumed: "%5q" prints "%5" here, and "q" prints
        // as ordinary text on the next pass.
        if (!ParseSpec(p, spec, arguments)) {
            while (start < p) output.Put(*start++);
            continue;
        }
        const WCHAR c = spec.conversion;
        const FormatArg& arg = arguments.Next();
        if (c == u's' || c == u'S')
            FormatString(output, spec, arg);
        else if (c == u'c' || c == u'C')
            FormatChar(output, spec, arg);
        else if (c == u'p')
            FormatPointer(output, spec, arg);
        else if (std::u16string_view(u"fFeEgG").find(c) != std::u16string_view::npos)
            FormatDouble(output, spec, arg);
        else
            FormatInteger(output, spec, arg);
    }
    output.Finish();
    // The count excludes the terminator and any text cut off by the capacity.
    return static_cast<int>(output.count());
}
