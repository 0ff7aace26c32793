// The value of a field or a parameter in the ADO stand-in: what a VARIANT carries for ADO, reduced to the
// kinds the SQL Server provider hands out and takes.
//
// Contract:
// - Kinds keep the numbers of their VARIANT types (VT_I2 is 2, a byte array VT_ARRAY | VT_UI1 is 0x2011),
//   so callers decide by type as they would with a VARIANT.
// - Integer kinds and Bool keep their number in `integer` (Bool: 0 false, anything else true); R4, R8 and
//   Date (an OLE date) in `real`; Text in `text` (UTF-16 code units exactly as stored, with no terminator
//   of its own); Bytes in `bytes`. Empty and Null carry nothing.
// - What a column hands out: an integer that fits 32 signed bits is I4, a larger one I8; a real R8 (an R4
//   or a Date written to a column comes back as R8); text Text; a byte string Bytes (an empty one too); a
//   SQL NULL Null.
// - DBTIMESTAMP is the 16-byte timestamp of the database layer: calendar parts and the fraction of the
//   second in nanoseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

struct DBTIMESTAMP {
    SHORT year;
    USHORT month;
    USHORT day;
    USHORT hour;
    USHORT minute;
    USHORT second;
    ULONG fraction;
};
static_assert(sizeof(DBTIMESTAMP) == 16);

namespace ado {

enum class ValueKind : uint16_t {
    Empty = 0,
    Null = 1,
    I2 = 2,
    I4 = 3,
    R4 = 4,
    R8 = 5,
    Date = 7,
    Text = 8,
    Error = 10,
    Bool = 11,
    I1 = 16,
    UI1 = 17,
    UI2 = 18,
    UI4 = 19,
    I8 = 20,
    UI8 = 21,
    Int = 22,
    UInt = 23,
    Bytes = 0x2011,
};

struct Value {
    ValueKind kind = ValueKind::Empty;
    int64_t integer = 0;
    double real = 0;
    std::u16string text;
    std::vector<uint8_t> bytes;

    static Value Null() {
        Value v;
        v.kind = ValueKind::Null;
        return v;
    }
    static Value Integer(ValueKind kind, int64_t n) {
        Value v;
        v.kind = kind;
        v.integer = n;
        return v;
    }
    static Value Real(double r) {
        Value v;
        v.kind = ValueKind::R8;
        v.real = r;
        return v;
    }
    static Value Real4(float r) {
        Value v;
        v.kind = ValueKind::R4;
        v.real = r;
        return v;
    }
    static Value OfDate(double date) {
        Value v;
        v.kind = ValueKind::Date;
        v.real = date;
        return v;
    }
    static Value OfText(std::u16string s) {
        Value v;
        v.kind = ValueKind::Text;
        v.text = std::move(s);
        return v;
    }
    static Value OfBytes(std::vector<uint8_t> b) {
        Value v;
        v.kind = ValueKind::Bytes;
        v.bytes = std::move(b);
        return v;
    }
};

}  // namespace ado
