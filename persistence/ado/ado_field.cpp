/*
 * Reads and writes one bound ado::Field through two private calls: Read fetches the value, and
 * Write stores one. Getters turn the value into the caller's type. They use helpers that accept
 * only certain value kinds and fail on every other kind. Each getter writes its output only after
 * every check has passed. Setters build an ado::Value of a fixed kind and hand it to Write. The
 * date setters first convert through TDateTime or SYSTEMTIME.
 */
#include "persistence/ado/ado_field.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "core/date_time.h"
#include "platform/kernel/variant_time.h"

namespace {

// Only these integer kinds count as integers; Bool is not among them.
bool IsInteger(ado::ValueKind kind) {
    switch (kind) {
        case ado::ValueKind::I1:
        case ado::ValueKind::I2:
        case ado::ValueKind::I4:
        case ado::ValueKind::I8:
        case ado::ValueKind::UI1:
        case ado::ValueKind::UI2:
        case ado::ValueKind::UI4:
        case ado::ValueKind::UI8:
        case ado::ValueKind::Int:
        case ado::ValueKind::UInt:
            return true;
        default:
            return false;
    }
}

// The value's text: NULL and EMPTY are the empty text, integers their decimal digits.
bool TextOf(const ado::Value& v, std::u16string& out) {
    switch (v.kind) {
        case ado::ValueKind::Empty:
        case ado::ValueKind::Null:
            out.clear();
            return true;
        case ado::ValueKind::Text:
            out = v.text;
            return true;
        default:
            break;
    }
    if (!IsInteger(v.kind)) return false;
    // UI8 is printed as unsigned, so all bits set reads 18446744073709551615 and not -1.
    const std::string digits = v.kind == ado::ValueKind::UI8 ? std::to_string(static_cast<uint64_t>(v.integer))
                                                             : std::to_string(v.integer);
    out.assign(digits.begin(), digits.end());
    return true;
}

// The value as a real: a real as it is, an integer kind as the number it holds (a column of dates or reals
// hands a whole number out as an integer). Booleans, text and the rest are no number.
bool NumberOf(const ado::Value& v, double& out) {
    switch (v.kind) {
        case ado::ValueKind::R4:
        case ado::ValueKind::R8:
        case ado::ValueKind::Date:
            out = v.real;
            return true;
        default:
            break;
    }
    if (!IsInteger(v.kind)) return false;
    // UI8 is converted as unsigned, as in TextOf.
    out = v.kind == ado::ValueKind::UI8 ? static_cast<double>(static_cast<uint64_t>(v.integer))
                                        : static_cast<double>(v.integer);
    return true;
}

// Whether a DATE holds the value exactly: a real always, an integer up to 2^53 in size.
bool FitsDate(const ado::Value& v) {
    // 2^53 = 9007199254740992. Every integer up to this size is exact in a double.
    constexpr int64_t kExact = int64_t{1} << 53;
    switch (v.kind) {
        case ado::ValueKind::R8:
        case ado::ValueKind::Date:
            return true;
        case ado::ValueKind::UI8:
            return static_cast<uint64_t>(v.integer) <= static_cast<uint64_t>(kExact);
        default:
            // Signed kinds and the smaller unsigned kinds are checked here as signed 64-bit
            // values.
            return v.integer >= -kExact && v.integer <= kExact;
    }
}

}  // namespace

bool TAdoField::Read(ado::Value& value) const {
    return field && SUCCEEDED(field->get_Value(&value));
}

bool TAdoField::GetText(WCHAR* buffer, uint32_t capacity) const {
    ado::Value value;
    std::u16string text;
    // The text must leave room for the terminator: with capacity 10 at most 9 characters fit, and
    // capacity 0 always fails.
    if (!buffer || !Read(value) || !TextOf(value, text) || text.size() >= capacity) return false;
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = u'\0';
    return true;
}

bool TAdoField::GetString(TStringEx& out) const {
    ado::Value value;
    std::u16string text;
    if (!Read(value) || !TextOf(value, text)) return false;
    out = TStringEx(text.c_str(), static_cast<unsigned>(text.size()));
    return true;
}

bool TAdoField::GetInt(uint32_t* out) const {
    ado::Value value;
    if (!out || !Read(value)) return false;
    switch (value.kind) {
        // Signed kinds are narrowed to their own width and then sign-extended, so an I1 of -1
        // gives 0xFFFFFFFF.
        case ado::ValueKind::I1:
            *out = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value.integer)));
            return true;
        case ado::ValueKind::I2:
            *out = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value.integer)));
            return true;
        // Unsigned small kinds are zero-extended, so a UI1 of 255 gives 255.
        case ado::ValueKind::UI1:
            *out = static_cast<uint8_t>(value.integer);
            return true;
        case ado::ValueKind::UI2:
            *out = static_cast<uint16_t>(value.integer);
            return true;
        case ado::ValueKind::I4:
        case ado::ValueKind::UI4:
        case ado::ValueKind::Int:
        case ado::ValueKind::UInt:
            *out = static_cast<uint32_t>(value.integer);
            return true;
        // Any non-zero boolean gives 1.
        case ado::ValueKind::Bool:
            *out = value.integer != 0 ? 1 : 0;
            return true;
        default:
            return false;
    }
}

bool TAdoField::GetBytes(void* buffer, int32_t* size) const {
    ado::Value value;
    // On entry *size is the buffer's capacity, and on success it is the byte length.
    if (!size || *size < 0 || !Read(value) || value.kind != ado::ValueKind::Bytes) return false;
    // A 10-byte value with *size 8 fails and leaves *size at 8. A null buffer is accepted only for
    // an empty value.
    if (value.bytes.size() > static_cast<size_t>(*size) || (!buffer && !value.bytes.empty())) return false;
    if (!value.bytes.empty()) std::memcpy(buffer, value.bytes.data(), value.bytes.size());
    *size = static_cast<int32_t>(value.bytes.size());
    return true;
}

bool TAdoField::GetActualSize(uint32_t* size) const {
    LONG actual = 0;
    if (!size || !field || FAILED(field->get_ActualSize(&actual)) || actual < 0) return false;
    *size = static_cast<uint32_t>(actual);
    return true;
}

bool TAdoField::Write(ado::Value value) {
    return field && SUCCEEDED(field->put_Value(std::move(value)));
}

bool TAdoField::GetBstr(BSTR* out) const {
    ado::Value value;
    std::u16string text;
    if (!out || !Read(value) || !TextOf(value, text)) return false;
    // The copy is made before the caller's BSTR is freed, so a failed allocation leaves that BSTR
    // as it was.
    const BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!copy) return false;
    SysFreeString(*out);
    *out = copy;
    return true;
}

bool TAdoField::GetFloat(float* out) const {
    ado::Value value;
    double number = 0;
    // Date is rejected explicitly because NumberOf accepts it.
    if (!out || !Read(value) || value.kind == ado::ValueKind::Date || !NumberOf(value, number)) return false;
    // Converting a finite double beyond the float range is undefined.
    if (std::isfinite(number) && std::fabs(number) > FLT_MAX) return false;
    *out = static_cast<float>(number);
    return true;
}

bool TAdoField::GetDate(DATE* out) const {
    ado::Value value;
    double number = 0;
    // R4 is rejected before FitsDate, which handles only integer kinds beyond R8 and Date.
    if (!out || !Read(value) || value.kind == ado::ValueKind::R4 || !NumberOf(value, number) ||
        !FitsDate(value))
        return false;
    *out = number;
    return true;
}

bool TAdoField::GetSystemTime(SYSTEMTIME* out) const {
    DATE date = 0;
    SYSTEMTIME converted{};
    // The result goes into a local first, so *out is untouched when the conversion fails.
    if (!out || !GetDate(&date) || !VariantTimeToSystemTime(date, &converted)) return false;
    *out = converted;
    return true;
}

bool TAdoField::GetTimestamp(DBTIMESTAMP* out) const {
    // Zeroed first, so every failure below leaves an all-zero timestamp.
    if (!out) return false;
    *out = DBTIMESTAMP{};
    DATE date = 0;
    if (!GetDate(&date)) return false;
    const TDateTime t(date);
    // The fraction is ms*1000000 + us*1000 + ns: 12 ms, 345 us and 600 ns give 12345600.
    if (t.status != TTimeStatus::Valid) return false;
    *out = DBTIMESTAMP{static_cast<SHORT>(t.GetYear()),
                       static_cast<USHORT>(t.GetMonth()),
                       static_cast<USHORT>(t.GetDay()),
                       static_cast<USHORT>(t.GetHour()),
                       static_cast<USHORT>(t.GetMinute()),
                       static_cast<USHORT>(t.GetSecond()),
                       static_cast<ULONG>(t.GetMillisecond()) * 1000000u +
                           static_cast<ULONG>(t.GetMicrosecond()) * 1000u +
                           static_cast<ULONG>(t.GetNanosecond())};
    return true;
}

bool TAdoField::SetString(const WCHAR* text) {
    return Write(ado::Value::OfText(text ? text : u""));
}

bool TAdoField::SetInt(const uint32_t* value) {
    // The bits are kept, so 0xFFFFFFFF is written as I4 -1.
    return value && Write(ado::Value::Integer(ado::ValueKind::I4, static_cast<int32_t>(*value)));
}

bool TAdoField::SetFloat(const float* value) {
    return value && Write(ado::Value::Real4(*value));
}

bool TAdoField::SetDate(const DATE* value) {
    return value && Write(ado::Value::OfDate(*value));
}

bool TAdoField::SetSystemTime(const SYSTEMTIME* value) {
    DATE date = 0;
    return value && SystemTimeToVariantTime(value, &date) && Write(ado::Value::OfDate(date));
}

bool TAdoField::SetTimestamp(const DBTIMESTAMP* value) {
    // A fraction of 1000000000 ns or more is a whole second and fails.
    if (!value || value->fraction >= 1000000000u) return false;
    // A fraction of 123456789 splits into ms 123, us 456 and ns 700.
    const int ms = static_cast<int>(value->fraction / 1000000u);
    const int us = static_cast<int>(value->fraction / 1000u % 1000u);
    // Down to the 100 ns a TDateTime holds: rounding to the nearest would carry 23:59:59.999999999 into the
    // next day.
    const int ns = static_cast<int>(value->fraction % 1000u / 100u * 100u);
    const TDateTime t(value->year, value->month, value->day, value->hour, value->minute, value->second, ms,
                      us, ns);
    // The parts carry over (30 February would become 2 March): only a moment that reads back as given counts.
    if (t.status != TTimeStatus::Valid || t.GetYear() != value->year || t.GetMonth() != value->month ||
        t.GetDay() != value->day || t.GetHour() != value->hour || t.GetMinute() != value->minute ||
        t.GetSecond() != value->second)
        return false;
    SYSTEMTIME st{};
    DATE date = 0;
    // The moment goes to the DATE through SYSTEMTIME and VariantTime.
    return t.GetAsSystemTime(st) && SystemTimeToVariantTime(&st, &date) && Write(ado::Value::OfDate(date));
}

bool TAdoField::SetBytes(const void* data, int32_t count) {
    // With count 0 no byte is read, so data may be null.
    if (count < 0 || (!data && count > 0)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return Write(
        ado::Value::OfBytes(count ? std::vector<uint8_t>(bytes, bytes + count) : std::vector<uint8_t>()));
}

bool TAdoField::SetEmpty() {
    // A default ado::Value carries no value.
    return Write(ado::Value());
}
