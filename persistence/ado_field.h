// TAdoField: one column of a recordset's current row (TAdoRecordset::GetField binds it), read by the
// rules the SQL store relies on. Each getter reads the field's value first and fails when that fails (no
// field bound, no current row, a closed recordset); a getter that fails writes nothing.
//
// - GetText(buffer, capacity): the value as text, copied with its terminator only when it is shorter than
//   the capacity (a 64-character text needs 65). NULL reads as the empty text; an integer as its decimal
//   digits; other kinds fail.
// - GetString(out): the same text, of any length.
// - GetInt(out): by the value's type: 1- and 2-byte signed integers are sign-extended, 4-byte signed and
//   unsigned and the machine-size integers taken as they are, 1- and 2-byte unsigned integers
//   zero-extended, a boolean gives 0 or 1. Anything else fails, an 8-byte integer too.
// - GetBytes(buffer, size): a byte string of at most *size bytes is copied and *size set to its length;
//   a longer one (or another kind) copies nothing and leaves *size.
// - GetActualSize(size): the value's length in bytes, so a byte string of any length can be read whole.
#pragma once

#include <cstdint>
#include <memory>

#include "core/string_ex.h"
#include "platform/ado/recordset.h"

class TAdoField {
public:
    TAdoField() = default;
    explicit TAdoField(std::shared_ptr<ado::Field> field) : field(std::move(field)) {}
    virtual ~TAdoField() = default;

    void Bind(std::shared_ptr<ado::Field> bound) { field = std::move(bound); }

    [[nodiscard]] bool GetText(WCHAR* buffer, uint32_t capacity) const;
    [[nodiscard]] bool GetString(TStringEx& out) const;
    [[nodiscard]] bool GetInt(uint32_t* out) const;
    [[nodiscard]] bool GetBytes(void* buffer, int32_t* size) const;
    [[nodiscard]] bool GetActualSize(uint32_t* size) const;

private:
    bool Read(ado::Value& value) const;

    std::shared_ptr<ado::Field> field;
};
