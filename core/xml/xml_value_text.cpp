/*
 * Converts typed values to and from the text held in XML. Numeric parsers first trim XML white
 * space and demand pure ASCII through AsciiCore, then require std::from_chars to consume the whole
 * rest; booleans must match exactly. Date-times are checked character by character against a
 * layout string, then built and read back so that carried-over parts are rejected. Every reader
 * writes out only on success.
 */
#include "core/xml/xml_value_text.h"

#include <charconv>
#include <string>
#include <string_view>

namespace {

bool IsXmlSpace(WCHAR c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The text without surrounding XML white space, as ASCII; false when anything else is not ASCII.
bool AsciiCore(const WCHAR* text, std::string& out) {
    // Returning false for empty-after-trim lets callers read front() without a check.
    if (!text) return false;
    std::u16string_view view(text);
    while (!view.empty() && IsXmlSpace(view.front())) view.remove_prefix(1);
    while (!view.empty() && IsXmlSpace(view.back())) view.remove_suffix(1);
    out.clear();
    for (WCHAR c : view) {
        if (c > 0x7F) return false;
        out += static_cast<char>(c);
    }
    return !out.empty();
}

bool AllDigits(std::u16string_view text) {
    for (WCHAR c : text)
        if (c < u'0' || c > u'9') return false;
    return !text.empty();
}

// Only called on checked digits of at most 4 characters, so the int cannot overflow.
int Number(std::u16string_view digits) {
    int value = 0;
    for (WCHAR c : digits) value = value * 10 + (c - u'0');
    return value;
}

// The form's length and, per position, the separator expected there (0 where a digit goes).
constexpr char16_t kDateTimeLayout[] = u"0000-00-00 00:00:00";
constexpr char16_t kDateLayout[] = u"0000-00-00";
constexpr char16_t kTimeLayout[] = u"00:00:00";

const char16_t* LayoutOf(TXmlDateForm form) {
    switch (form) {
        case TXmlDateForm::DateTime:
            return kDateTimeLayout;
        case TXmlDateForm::Date:
            return kDateLayout;
        default:
            return kTimeLayout;
    }
}

const WCHAR* FormatOf(TXmlDateForm form) {
    switch (form) {
        case TXmlDateForm::DateTime:
            return u"%Y-%m-%d %H:%M:%S";
        case TXmlDateForm::Date:
            return u"%Y-%m-%d";
        default:
            return u"%H:%M:%S";
    }
}

}  // namespace

void FormatXmlInt(int value, TStringEx& out) {
    TStringEx::Format(out, u"%i", value);
}

bool ParseXmlDecimal(const WCHAR* text, int64_t low, int64_t high, int64_t& out) {
    std::string core;
    if (!AsciiCore(text, core)) return false;
    std::string_view digits(core);
    // from_chars on an unsigned type takes no sign, so the sign is handled here; a second sign as
    // in "--1" then makes from_chars fail.
    const bool negative = digits.front() == '-';
    if (negative || digits.front() == '+') digits.remove_prefix(1);
    // At most 19 digits keeps the value below the uint64_t limit, so from_chars never overflows;
    // the INT64_MAX check then bounds the negation. For "+12" digits become "12" and the value is
    // 12.
    if (digits.empty() || digits.size() > 19) return false;
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // A partial read fails, so "1 2" stops at the space and is rejected.
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value < low || value > high) return false;
    out = value;
    return true;
}

bool ParseXmlInt(const WCHAR* text, int& out) {
    int64_t value = 0;
    // The bounds are int's range, so the cast below loses nothing.
    if (!ParseXmlDecimal(text, INT32_MIN, INT32_MAX, value)) return false;
    out = static_cast<int>(value);
    return true;
}

void FormatXmlDouble(double value, TStringEx& out) {
    char buffer[64];
    // to_chars writes the shortest text that reads back to the same value, always with '.'; on
    // error out becomes empty.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out = TStringEx(buffer, error == std::errc() ? static_cast<unsigned>(end - buffer) : 0u);
}

bool ParseXmlDouble(const WCHAR* text, double& out) {
    std::string core;
    if (!AsciiCore(text, core)) return false;
    std::string_view number(core);
    // from_chars takes no '+'; a sign after it would be a second sign.
    if (number.front() == '+') {
        number.remove_prefix(1);
        if (number.empty() || number.front() == '-') return false;
    }
    double value = 0;
    // from_chars also reads exponents, infinities and NaN, so everything FormatXmlDouble writes
    // parses back.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return false;
    out = value;
    return true;
}

const WCHAR* FormatXmlBool(bool value) {
    return value ? u"TRUE" : u"FALSE";
}

// Unlike the numbers, no white space is trimmed and case matters.
bool ParseXmlBool(const WCHAR* text, bool& out) {
    if (!text) return false;
    const std::u16string_view view(text);
    if (view != u"TRUE" && view != u"FALSE") return false;
    out = view == u"TRUE";
    return true;
}

bool FormatXmlDateTime(const TDateTime& value, TXmlDateForm form, TStringEx& out) {
    if (value.status == TTimeStatus::Null) return false;
    WCHAR buffer[32] = {};
    if (!value.Format(buffer, 32, FormatOf(form))) return false;
    out = buffer;
    return true;
}

// Example for Date: "2024-05-07" matches "0000-00-00" position by position, then year 2024, month
// 5, day 7 are read with the time left at 00:00:00.
bool ParseXmlDateTime(const WCHAR* text, TXmlDateForm form, TDateTime& out) {
    if (!text) return false;
    const std::u16string_view view(text);
    const std::u16string_view layout(LayoutOf(form));
    if (view.size() != layout.size()) return false;
    for (size_t i = 0; i < layout.size(); ++i) {
        const bool digitHere = layout[i] == u'0';
        if (digitHere ? !AllDigits(view.substr(i, 1)) : view[i] != layout[i]) return false;
    }
    int year = 1601, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    if (form != TXmlDateForm::Time) {
        year = Number(view.substr(0, 4));
        month = Number(view.substr(5, 2));
        day = Number(view.substr(8, 2));
    }
    if (form != TXmlDateForm::Date) {
        const std::u16string_view time = form == TXmlDateForm::Time ? view : view.substr(11);
        hour = Number(time.substr(0, 2));
        minute = Number(time.substr(3, 2));
        second = Number(time.substr(6, 2));
    }
    // The calendar carries parts over (day 32 is the 1st of the next month): such a text names no date.
    if (hour > 23 || minute > 59 || second > 59) return false;
    TDateTime read;
    // Reading the date back rejects a day that SetDateTime would carry over, such as day 30 of
    // month 2 becoming a day of month 3.
    if (!read.SetDateTime(year, month, day, hour, minute, second) || read.GetYear() != year ||
        read.GetMonth() != month || read.GetDay() != day)
        return false;
    out = read;
    return true;
}
