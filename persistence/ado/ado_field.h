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
// - GetBstr(out): the text GetString reads, as a new BSTR that replaces (and frees) the caller's; when the
//   read fails (an Error value or another kind) or memory runs out, the caller's BSTR stays as it was.
// - GetFloat(out): a 4- or 8-byte real, or an integer, as a 4-byte real; one beyond the 4-byte range
//   fails, a date and a boolean too.
// - GetDate(out): a date, an 8-byte real (what a column hands back for a date written to it) or an integer
//   of at most 2^53 in size (what a column of dates or numbers hands back for a whole day).
// - GetSystemTime(out): that date through VariantTimeToSystemTime (whole seconds); fails where it fails.
// - GetTimestamp(out): that date's calendar parts, the fraction in nanoseconds; all zero on failure.
//
// Setters set the field in the recordset's current row (ado::Field::put_Value): a change that the
// recordset's Update writes. They fail, setting nothing, when the recordset cannot be changed, has no
// current row, or the value does not suit the column (all in the connection's Errors):
// - SetString (a null text is the empty text), SetInt (the 32 bits as a signed 4-byte integer), SetFloat
//   (a 4-byte real), SetBytes (count bytes; a negative count, or no data for a positive one, fails),
//   SetEmpty (no value; written as NULL).
// - SetDate (a DATE as given), SetSystemTime and SetTimestamp (as a DATE, which holds whole seconds here:
//   the milliseconds and the fraction are dropped, never rounded into the next second). A SYSTEMTIME or
//   timestamp that names no moment of the years 100 to 9999 (month 13, 30 February, 24 hours, a fraction
//   of a second or more) fails.
#pragma once

#include <cstdint>
#include <memory>

#include "core/string_ex.h"
#include "platform/ado/recordset.h"
#include "platform/com/bstr.h"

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
    [[nodiscard]] bool GetBstr(BSTR* out) const;
    [[nodiscard]] bool GetFloat(float* out) const;
    [[nodiscard]] bool GetDate(DATE* out) const;
    [[nodiscard]] bool GetSystemTime(SYSTEMTIME* out) const;
    [[nodiscard]] bool GetTimestamp(DBTIMESTAMP* out) const;

    [[nodiscard]] bool SetString(const WCHAR* text);
    [[nodiscard]] bool SetInt(const uint32_t* value);
    [[nodiscard]] bool SetFloat(const float* value);
    [[nodiscard]] bool SetDate(const DATE* value);
    [[nodiscard]] bool SetSystemTime(const SYSTEMTIME* value);
    [[nodiscard]] bool SetTimestamp(const DBTIMESTAMP* value);
    [[nodiscard]] bool SetBytes(const void* data, int32_t count);
    [[nodiscard]] bool SetEmpty();

private:
    bool Read(ado::Value& value) const;
    bool Write(ado::Value value);

    std::shared_ptr<ado::Field> field;
};
