// TAdoParameter: one input parameter of a parameterised statement (TAdoConnection::ExecuteCommand,
// TAdoRecordset::OpenCommand): wide text of its own length, a 32-bit integer (sent as a signed 4-byte
// integer with the same bits), a byte string of its own length, or NULL of one of these three types.
//
// A parameter borrows its text or bytes: they must outlive the call it is passed to. A null text pointer
// is the empty text; a null byte pointer with size 0 the empty byte string (never NULL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/types.h"

class TAdoParameter {
public:
    enum class Kind { Text, Integer, Bytes };

    static TAdoParameter Text(const WCHAR* text) {
        TAdoParameter p(Kind::Text);
        if (text) {
            p.text = text;
            p.length = std::char_traits<WCHAR>::length(text);
        }
        return p;
    }
    static TAdoParameter Integer(uint32_t value) {
        TAdoParameter p(Kind::Integer);
        p.integer = value;
        return p;
    }
    static TAdoParameter Bytes(const void* data, size_t size) {
        TAdoParameter p(Kind::Bytes);
        p.bytes = static_cast<const uint8_t*>(data);
        p.length = data ? size : 0;
        return p;
    }
    static TAdoParameter Null(Kind kind) {
        TAdoParameter p(kind);
        p.isNull = true;
        return p;
    }

    Kind GetKind() const { return kind; }
    bool IsNull() const { return isNull; }
    const WCHAR* GetText() const { return text; }
    uint32_t GetInteger() const { return integer; }
    const uint8_t* GetBytes() const { return bytes; }
    // Characters of a text, bytes of a byte string.
    size_t GetLength() const { return length; }

private:
    explicit TAdoParameter(Kind kind) : kind(kind) {}

    Kind kind;
    bool isNull = false;
    const WCHAR* text = u"";
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    uint32_t integer = 0;
};
