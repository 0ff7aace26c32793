/*
 * Turns the value of one bound ADO field into the forms the store reads. Read fetches the value
 * afresh on each call, and TextOf maps its kind to text for both GetText and GetString. GetInt and
 * GetBytes switch on the kind themselves. Each getter checks its output pointer and the read
 * before it writes anything, so a failure leaves the caller's storage untouched.
 */
#include "persistence/ado_field.h"

#include <cstring>
#include <string>

namespace {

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
        case ado::ValueKind::I1:
        case ado::ValueKind::I2:
        case ado::ValueKind::I4:
        case ado::ValueKind::I8:
        case ado::ValueKind::UI1:
        case ado::ValueKind::UI2:
        case ado::ValueKind::UI4:
        case ado::ValueKind::UI8:
        case ado::ValueKind::Int:
        case ado::ValueKind::UInt: {
            // UI8 goes through uint64_t so that a value with its top bit set prints as a large
            // positive number, while every other integer kind prints signed. The ASCII digits are
            // then widened one by one into UTF-16.
            const std::string digits = v.kind == ado::ValueKind::UI8
                                           ? std::to_string(static_cast<uint64_t>(v.integer))
                                           : std::to_string(v.integer);
            out.assign(digits.begin(), digits.end());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool TAdoField::Read(ado::Value& value) const {
    return field && SUCCEEDED(field->get_Value(&value));
}

bool TAdoField::GetText(WCHAR* buffer, uint32_t capacity) const {
    ado::Value value;
    std::u16string text;
    // text.size() >= capacity rejects a text with no room left for its terminator: 64 characters
    // in a capacity of 64 fail, while 63 fit with the terminator at index 63.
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
        case ado::ValueKind::I1:
            *out = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value.integer)));
            return true;
        case ado::ValueKind::I2:
            *out = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value.integer)));
            return true;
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
        // Any nonzero boolean, VARIANT_TRUE's -1 included, reads as 1.
        case ado::ValueKind::Bool:
            *out = value.integer != 0 ? 1 : 0;
            return true;
        default:
            return false;
    }
}

bool TAdoField::GetBytes(void* buffer, int32_t* size) const {
    ado::Value value;
    if (!size || *size < 0 || !Read(value) || value.kind != ado::ValueKind::Bytes) return false;
    // A null buffer is accepted only for an empty byte string, and *size is rewritten only after
    // the copy.
    if (value.bytes.size() > static_cast<size_t>(*size) || (!buffer && !value.bytes.empty())) return false;
    if (!value.bytes.empty()) std::memcpy(buffer, value.bytes.data(), value.bytes.size());
    *size = static_cast<int32_t>(value.bytes.size());
    return true;
}

bool TAdoField::GetActualSize(uint32_t* size) const {
    LONG actual = 0;
    // A negative length from ADO is refused rather than turned into a huge unsigned one.
    if (!size || !field || FAILED(field->get_ActualSize(&actual)) || actual < 0) return false;
    *size = static_cast<uint32_t>(actual);
    return true;
}
