// ado::Recordset and ado::Field: the rows a statement answered, read one after the other and, for the rows
// of one table, changed.
//
// Contract:
// - Open(source, connection, cursor type, lock type, options): runs source as text (options adCmdText or
//   adCmdUnknown) or as a stored procedure (adCmdStoredProc), without parameters; Open(command, cursor
//   type, lock type) runs a prepared command; Open(cursor type, lock type, options), with source and
//   connection missing, runs the source of the last open again on its connection's session
//   (adErrInvalidConnection when there was none). The rows are fetched whole when the recordset opens, so
//   later statements, commits or a lost connection never disturb them; the cursor type is recorded only.
//   A statement that answers no rows leaves the recordset closed (S_OK). adErrObjectOpen when open.
// - Close: adErrObjectClosed when not open; a change not yet written is dropped.
// - Moves: MoveFirst / MoveLast go to the first / last row (EOF when there is none); MoveNext and
//   MovePrevious go one row on or back, past the last row to EOF and before the first to BOF, and fail
//   with adErrNoCurrentRecord from EOF / BOF. Deleted rows are passed over. A move first ends a change in
//   progress as Update does, and fails with it. get_EOF is true past the last row (at once without rows).
// - get_RecordCount: the rows not deleted. put_CacheSize(n): n >= 1 (adErrInvalidArgument otherwise),
//   recorded; rows are fetched whole anyway.
// - get_FieldCount, get_Field(index | name): the field of that column (names compare without case, as the
//   server's do); adErrItemNotFound for no such column. A field follows the recordset's current row.
// - Field::get_Value: the value in the current row, or the one set during a change; adErrNoCurrentRecord
//   at BOF or EOF, DB_E_DELETEDROW on a deleted row, adErrObjectClosed once the recordset is closed.
//   get_ActualSize: the value's length in bytes (text: two per code unit; 0 for Null).
//
// Changes:
// - A recordset can be changed when its lock type is adLockPessimistic, adLockOptimistic or
//   adLockBatchOptimistic and its rows are those of one table, each found again by its rowid: a text
//   SELECT of columns of one table, without grouping, aggregates or DISTINCT (Session::RunKeyed says
//   exactly which). Otherwise AddNew, Field::put_Value, Delete and UpdateBatch fail with
//   adErrFeatureNotAvailable. Either way the recordset holds the rows a read-only one of the same text
//   holds, in the same order.
// - AddNew: a new row at the end becomes current, its fields Empty until set.
// - Field::put_Value(value): sets the field in the current row, which starts a change of it. The value must
//   suit the column's declared type (ColumnAffinity): Integer takes integers and Bool; Real those, reals
//   and dates; Numeric the same; Text text; Blob bytes; Any all but Error. Empty and Null suit every column
//   and are written as NULL. Anything else fails with adErrDataConversion, a NaN real too (SQLite would
//   keep it as NULL).
// - Update: ends the change. With a pessimistic or optimistic lock it is written at once: the columns set,
//   on a new row an insert (the others take their defaults); the row then holds what was stored. A write
//   that fails leaves the change in progress. With adLockBatchOptimistic the change is kept for
//   UpdateBatch. Without a change: S_OK.
// - Delete(adAffectCurrent): deletes the current row (a new one not yet written is only dropped), which
//   stays current, unreadable, until a move; Delete(adAffectAll): every row. Written at once or kept, as by
//   Update. adErrNoCurrentRecord at BOF or EOF, DB_E_DELETEDROW on a deleted row.
// - UpdateBatch(adAffectAll): ends the change in progress and writes every kept change, whole or not at
//   all; kept changes stay kept when it fails.
// - Writes are statements the session builds from the table's own names, the values as parameters
//   (Session::WriteRows). The lock is optimistic whatever its type: an Update or Delete of a row is written
//   only while the row still holds what the recordset read of it (or last wrote), its columns and the
//   table's primary and unique keys; a row another connection changed, deleted, or deleted and replaced under
//   the same rowid meanwhile fails with DB_E_CONCURRENCYVIOLATION and nothing is written (of a batch, nothing
//   of it).
// - After Update a row holds what a new read of it gives (a whole number in a REAL column reads as a real).
// - Every refusal of a change, and every write that fails, leaves its error in the connection's Errors.
//
// - NextRecordset(next): every statement here answers one rowset at most, so there is never a next one:
//   the change in progress is ended (failing with it), the recordset is closed and *next is null.
// - Field::Detached makes a field with one row of its own, as a fabricated recordset would; its
//   put_Value takes any value at once.
// One thread at a time per recordset and its fields.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ado/command.h"

namespace ado {

namespace detail {
struct RecordsetRows;
}

class Field : public Unknown {
public:
    static std::shared_ptr<Field> Detached(std::u16string name, Value value);

    HRESULT get_Value(Value* out) const;
    HRESULT put_Value(Value value);
    HRESULT get_ActualSize(LONG* out) const;
    HRESULT get_Name(std::u16string* out) const;

    Field(std::shared_ptr<detail::RecordsetRows> rows, size_t column)
        : rows_(std::move(rows)), column_(column) {}

private:
    std::shared_ptr<detail::RecordsetRows> rows_;
    size_t column_;
};

class Recordset : public Unknown {
public:
    Recordset() = default;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;
    ~Recordset() override;

    HRESULT Open(const WCHAR* source, const Connection* connection, LONG cursorType, LONG lockType,
                 LONG options);
    HRESULT Open(Command& command, LONG cursorType, LONG lockType);
    HRESULT Open(LONG cursorType, LONG lockType, LONG options);
    HRESULT Close();
    HRESULT get_State(LONG* state) const;
    HRESULT MoveFirst();
    HRESULT MovePrevious();
    HRESULT MoveNext();
    HRESULT MoveLast();
    HRESULT get_EOF(bool* eof) const;
    HRESULT get_RecordCount(LONG* count) const;
    HRESULT put_CacheSize(LONG size);
    HRESULT get_FieldCount(LONG* count) const;
    HRESULT get_Field(LONG index, std::shared_ptr<Field>* out) const;
    HRESULT get_Field(const WCHAR* name, std::shared_ptr<Field>* out) const;

    HRESULT AddNew();
    HRESULT Update();
    HRESULT UpdateBatch(LONG affect);
    HRESULT Delete(LONG affect);
    HRESULT NextRecordset(std::shared_ptr<Recordset>* next);

private:
    HRESULT Run(LONG lockType);

    std::shared_ptr<detail::RecordsetRows> rows_;
    std::optional<Command> source_;
    LONG cacheSize_ = 1;
};

}  // namespace ado
