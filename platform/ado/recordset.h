// ado::Recordset and ado::Field: the rows a statement answered, read one after the other.
//
// Contract:
// - Open(source, connection, cursor type, lock type, options): runs source as text (options adCmdText or
//   adCmdUnknown) or as a stored procedure (adCmdStoredProc), without parameters; Open(command, cursor
//   type, lock type) runs a prepared command. The rows are fetched whole when the recordset opens, so
//   later statements, commits or a lost connection never disturb them; cursor and lock types are recorded
//   only. A statement that answers no rows leaves the recordset closed (S_OK). adErrObjectOpen when open.
// - Close: adErrObjectClosed when not open. MoveFirst goes to the first row, MoveNext one row on
//   (adErrNoCurrentRecord past the end). get_EOF is true past the last row (at once without rows).
// - get_FieldCount, get_Field(index | name): the field of that column (names compare without case, as the
//   server's do); adErrItemNotFound for no such column. A field follows the recordset's current row.
// - Field::get_Value: the value in the current row; adErrNoCurrentRecord at EOF, adErrObjectClosed once
//   the recordset is closed. get_ActualSize: the value's length in bytes (text: two per code unit; 0 for
//   Null). Field::Detached makes a field with one row of its own, as a fabricated recordset would.
// One thread at a time per recordset and its fields.
#pragma once

#include <memory>
#include <string>

#include "platform/ado/command.h"

namespace ado {

namespace detail {
struct RecordsetRows;
}

class Field {
public:
    static std::shared_ptr<Field> Detached(std::u16string name, Value value);

    HRESULT get_Value(Value* out) const;
    HRESULT get_ActualSize(LONG* out) const;
    HRESULT get_Name(std::u16string* out) const;

    Field(std::shared_ptr<const detail::RecordsetRows> rows, size_t column)
        : rows_(std::move(rows)), column_(column) {}

private:
    std::shared_ptr<const detail::RecordsetRows> rows_;
    size_t column_;
};

class Recordset {
public:
    Recordset() = default;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;
    ~Recordset();

    HRESULT Open(const WCHAR* source, const Connection* connection, LONG cursorType, LONG lockType,
                 LONG options);
    HRESULT Open(Command& command, LONG cursorType, LONG lockType);
    HRESULT Close();
    HRESULT get_State(LONG* state) const;
    HRESULT MoveFirst();
    HRESULT MoveNext();
    HRESULT get_EOF(bool* eof) const;
    HRESULT get_FieldCount(LONG* count) const;
    HRESULT get_Field(LONG index, std::shared_ptr<Field>* out) const;
    HRESULT get_Field(const WCHAR* name, std::shared_ptr<Field>* out) const;

private:
    HRESULT Adopt(HRESULT hr, Rowset rows);

    std::shared_ptr<detail::RecordsetRows> rows_;
};

}  // namespace ado
