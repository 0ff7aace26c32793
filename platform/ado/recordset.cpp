/*
 * Holds the rows of an open recordset and lets callers move over them and change them through
 * Field objects. A Recordset and every Field it hands out share one RecordsetRows. When the
 * recordset closes, the shared open flag is cleared, so a Field that is still held reports
 * adErrObjectClosed. A change to the current row is gathered in RecordsetRows::edit and ended by
 * EndEdit, which any move, Update, AddNew or NextRecordset calls first. Under the optimistic and
 * pessimistic lock types EndEdit writes the change through the session at once. Under
 * adLockBatchOptimistic it only records the changed columns, and UpdateBatch later sends every
 * pending insert, update and delete in one WriteRows call.
 */
#include "platform/ado/recordset.h"

#include <cmath>
#include <cstddef>

#include "platform/ado/name_compare.h"

namespace ado {
namespace detail {

// Shared by pointer between the Recordset and its Fields, so they always see the same position,
// edit and open state.
struct RecordsetRows {
    struct Row {
        std::vector<Value> values;
        // The table key from KeyedRowset::keys, or 0 for a row added by AddNew or a Detached
        // field.
        int64_t key = 0;
        // False for a row not yet inserted. It also becomes false for a row whose delete has been
        // written, so no later write is made for it.
        bool stored = true;  // the database holds the row under key
        bool deleted = false;
        // One flag per column, sized to columns; UpdateBatch writes only the flagged columns of a
        // row.
        std::vector<bool> changed;     // columns set and kept for UpdateBatch
        std::vector<Value> keyValues;  // of the table's key columns the rows do not show
        // The values as read, once values holds changes kept for UpdateBatch; empty until then.
        std::vector<Value> read;
    };
    // A change of the current row: its values with those set so far.
    struct Edit {
        // Starts as a copy of the row's values (put_Value) or as all-Empty values (AddNew), so
        // get_Value can read the row as it would be after the change.
        std::vector<Value> values;
        // Marks which columns EndEdit puts into the write; unset columns are not sent.
        std::vector<bool> set;
    };

    std::vector<std::u16string> columns;
    std::vector<Row> rows;
    // position is -1 at BOF and rows.size() at EOF, so OnRow is true only on a real index.
    ptrdiff_t position = 0;  // -1 is BOF, rows.size() EOF
    bool open = true;
    // Set only by Field::Detached: the row is changeable without a table or lock type and is
    // written in place, without a session.
    bool fabricated = false;
    std::shared_ptr<Session> session;
    // An empty table.name means the rows cannot be written back; refusal, when set, says why.
    KeyedTable table;
    LONG lockType = adLockReadOnly;
    std::optional<Edit> edit;

    bool OnRow() const { return position >= 0 && static_cast<size_t>(position) < rows.size(); }
    // Example: a recordset opened with adLockReadOnly is never changeable, and neither is an
    // optimistic one whose statement named no writable table.
    bool Changeable() const {
        return fabricated || ((lockType == adLockPessimistic || lockType == adLockOptimistic ||
                               lockType == adLockBatchOptimistic) &&
                              !table.name.empty());
    }
    // Pessimistic and optimistic lock types write at each EndEdit or Delete; only
    // adLockBatchOptimistic keeps changes until UpdateBatch.
    bool Immediate() const { return lockType != adLockBatchOptimistic; }

    // The error goes to the connection's Errors, so a caller can read why.
    HRESULT Refuse(HRESULT number, std::u16string description) {
        // A Detached field has no session, so its refusal code is returned without being reported.
        return session ? session->Report(number, std::move(description)) : number;
    }
    HRESULT Unchangeable() {
        // With a table named, the only way to get here is a read-only lock type. Without a table,
        // the table's own refusal text is used when it has one.
        if (!table.name.empty() || table.refusal.empty())
            return Refuse(
                adErrFeatureNotAvailable,
                u"The rows cannot be changed: the recordset was opened with a read-only lock type.");
        return Refuse(adErrFeatureNotAvailable, table.refusal);
    }
    HRESULT NoCurrentRow() {
        // A deleted current row gets its own code, apart from BOF or EOF.
        if (OnRow() && rows[position].deleted)
            return Refuse(DB_E_DELETEDROW, u"The current row has been deleted.");
        return Refuse(
            adErrNoCurrentRecord,
            u"Either BOF or EOF is True, or the current record has been deleted. Requested operation "
            u"requires a current record.");
    }
    // Moves the written values and key of a row into it.
    void Stored(Row& row, RowWritten written) {
        // The row takes the values and key as written, which may differ from what was sent; its
        // change flags and read values are then cleared.
        row.values = std::move(written.stored);
        row.keyValues = std::move(written.keyValues);
        row.key = written.key;
        row.stored = true;
        row.changed.assign(columns.size(), false);
        row.read.clear();
    }
    // What the stored row must still hold for a change of it to be written (RowWrite::read).
    static std::vector<Value> Read(const Row& row) {
        // Example: values {a, b}, read empty and keyValues {k} give {a, b, k}. After a kept batch
        // change of a to a2, read still holds {a, b}, so the write checks against the values first
        // read.
        std::vector<Value> read = row.read.empty() ? row.values : row.read;
        read.insert(read.end(), row.keyValues.begin(), row.keyValues.end());
        return read;
    }

    // Ends the change in progress: written now, or kept for UpdateBatch.
    HRESULT EndEdit() {
        // With no change in progress, moving or updating just proceeds.
        if (!edit) return S_OK;
        Row& row = rows[position];
        if (Immediate()) {
            RowWrite write;
            write.kind = row.stored ? RowWrite::Kind::Update : RowWrite::Kind::Insert;
            write.key = row.key;
            for (size_t c = 0; c < columns.size(); ++c)
                if (edit->set[c]) {
                    write.columns.push_back(c);
                    write.values.push_back(edit->values[c]);
                }
            // Only updates carry read values; an insert has no stored row to compare against.
            if (row.stored) write.read = Read(row);
            std::vector<RowWritten> written;
            const HRESULT hr = session->WriteRows(table, {write}, &written);
            // Returning before edit.reset() keeps the change pending and leaves the row as it was,
            // so a later Update can try again.
            if (FAILED(hr)) return hr;
            // The single write gets a single result; the row takes the stored form from it.
            Stored(row, std::move(written.at(0)));
        } else {
            // The values as read are saved only at the first kept change of a stored row, so later
            // changes do not overwrite them.
            if (row.stored && row.read.empty()) row.read = row.values;
            for (size_t c = 0; c < columns.size(); ++c)
                if (edit->set[c]) {
                    row.values[c] = edit->values[c];
                    row.changed[c] = true;
                }
        }
        edit.reset();
        return S_OK;
    }

    // The next row not deleted from position on in steps of step; BOF or EOF when there is none.
    ptrdiff_t Seek(ptrdiff_t from, ptrdiff_t step) const {
        const auto size = static_cast<ptrdiff_t>(rows.size());
        for (ptrdiff_t p = from; p >= 0 && p < size; p += step)
            if (!rows[p].deleted) return p;
        return step > 0 ? size : -1;
    }
};

}  // namespace detail

namespace {

// Text counts two bytes per UTF-16 unit, so "abc" is 6. Bytes count their length, Empty and Null
// count 0, and kinds not listed count 4.
LONG ByteSize(const Value& v) {
    switch (v.kind) {
        case ValueKind::Empty:
        case ValueKind::Null:
            return 0;
        case ValueKind::Text:
            return static_cast<LONG>(v.text.size() * sizeof(char16_t));
        case ValueKind::Bytes:
            return static_cast<LONG>(v.bytes.size());
        case ValueKind::I1:
        case ValueKind::UI1:
            return 1;
        case ValueKind::I2:
        case ValueKind::UI2:
        case ValueKind::Bool:
            return 2;
        case ValueKind::I8:
        case ValueKind::UI8:
        case ValueKind::R8:
        case ValueKind::Date:
            return 8;
        default:
            return 4;
    }
}

// Whether a column of that affinity takes the value (see the contract).
bool Suits(ColumnAffinity affinity, const Value& v) {
    switch (v.kind) {
        case ValueKind::Empty:
        case ValueKind::Null:
            return true;
        case ValueKind::Error:
            return false;
        case ValueKind::Text:
            return affinity == ColumnAffinity::Text || affinity == ColumnAffinity::Any;
        case ValueKind::Bytes:
            return affinity == ColumnAffinity::Blob || affinity == ColumnAffinity::Any;
        case ValueKind::R4:
        case ValueKind::R8:
        case ValueKind::Date:
            return !std::isnan(v.real) &&
                   (affinity == ColumnAffinity::Real || affinity == ColumnAffinity::Numeric ||
                    affinity == ColumnAffinity::Any);
        case ValueKind::UI8:
            // Its bits would be stored as a negative number.
            if (v.integer < 0) return false;
            [[fallthrough]];
        default:
            return affinity == ColumnAffinity::Integer || affinity == ColumnAffinity::Real ||
                   affinity == ColumnAffinity::Numeric || affinity == ColumnAffinity::Any;
    }
}

}  // namespace

// Builds a one-column, one-row recordset that is marked fabricated and has no session, so
// put_Value changes the value directly and no write is ever made.
std::shared_ptr<Field> Field::Detached(std::u16string name, Value value) {
    auto rows = std::make_shared<detail::RecordsetRows>();
    rows->columns.push_back(std::move(name));
    rows->rows.push_back({{std::move(value)}, 0, false, false, {false}, {}, {}});
    rows->fabricated = true;
    return std::make_shared<Field>(std::move(rows), 0);
}

// The check order sets the error: null pointer, closed, no current row, deleted row. During an
// edit the pending value is returned, so a value just put reads back before Update.
HRESULT Field::get_Value(Value* out) const {
    if (!out) return E_POINTER;
    if (!rows_->open) return adErrObjectClosed;
    if (!rows_->OnRow()) return adErrNoCurrentRecord;
    if (rows_->rows[rows_->position].deleted) return DB_E_DELETEDROW;
    *out = rows_->edit ? rows_->edit->values[column_] : rows_->rows[rows_->position].values[column_];
    return S_OK;
}

// Checks run in this order: open, changeable, then a current row that is not deleted. Fabricated
// rows are written directly. Others are type-checked before anything is buffered, so a refused
// value leaves the edit as it was.
HRESULT Field::put_Value(Value value) {
    detail::RecordsetRows& r = *rows_;
    if (!r.open) return adErrObjectClosed;
    if (!r.Changeable()) return r.Unchangeable();
    if (!r.OnRow() || r.rows[r.position].deleted) return r.NoCurrentRow();
    detail::RecordsetRows::Row& row = r.rows[r.position];
    if (r.fabricated) {
        row.values[column_] = std::move(value);
        return S_OK;
    }
    if (!Suits(r.table.affinities[column_], value))
        return r.Refuse(adErrDataConversion,
                        u"Application uses a value of the wrong type for the current operation.");
    // The first put on a row starts the edit from the row's current values, and later puts add to
    // it.
    if (!r.edit) r.edit = detail::RecordsetRows::Edit{row.values, std::vector<bool>(r.columns.size(), false)};
    r.edit->values[column_] = std::move(value);
    r.edit->set[column_] = true;
    return S_OK;
}

// Passing null when out is null makes get_Value return E_POINTER, so all its checks apply.
// Example: the text "ab" reports 4.
HRESULT Field::get_ActualSize(LONG* out) const {
    Value value;
    const HRESULT hr = get_Value(out ? &value : nullptr);
    if (SUCCEEDED(hr)) *out = ByteSize(value);
    return hr;
}

HRESULT Field::get_Name(std::u16string* out) const {
    if (!out) return E_POINTER;
    if (!rows_->open) return adErrObjectClosed;
    *out = rows_->columns[column_];
    return S_OK;
}

// Clears open so any Field still holding the rows reports adErrObjectClosed.
Recordset::~Recordset() {
    if (rows_) rows_->open = false;
}

// Wraps the text in a Command on the connection. Any options value other than adCmdStoredProc runs
// the text as a statement.
HRESULT Recordset::Open(const WCHAR* source, const Connection* connection, LONG cursorType, LONG lockType,
                        LONG options) {
    if (rows_) return adErrObjectOpen;
    Command command;
    if (FAILED(command.put_ActiveConnection(connection))) return adErrInvalidConnection;
    (void)command.put_CommandText(source);  // takes any text
    (void)command.put_CommandType(options == adCmdStoredProc ? adCmdStoredProc : adCmdText);  // both valid
    return Open(command, cursorType, lockType);
}

// The cursor type is ignored. The command is kept in source_, so a later Open() with no source
// runs it again.
HRESULT Recordset::Open(Command& command, LONG, LONG lockType) {
    if (rows_) return adErrObjectOpen;
    source_ = command;
    return Run(lockType);
}

// Reopens with the command from an earlier Open; without one it fails with adErrInvalidConnection.
HRESULT Recordset::Open(LONG, LONG lockType, LONG) {
    if (rows_) return adErrObjectOpen;
    if (!source_) return adErrInvalidConnection;
    return Run(lockType);
}

// Changing lock types run ExecuteKeyed to learn the table, keys and key values that writes need; a
// read-only recordset runs a plain Execute.
HRESULT Recordset::Run(LONG lockType) {
    KeyedRowset keyed;
    const bool changes =
        lockType == adLockPessimistic || lockType == adLockOptimistic || lockType == adLockBatchOptimistic;
    const HRESULT hr = changes ? source_->ExecuteKeyed(&keyed)
                               : source_->Execute(nullptr, adOptionUnspecified, &keyed.rowset);
    if (FAILED(hr)) return hr;
    // A statement without rows leaves the recordset closed, as ADO does.
    if (keyed.rowset.columns.empty()) return S_OK;
    auto rows = std::make_shared<detail::RecordsetRows>();
    rows->columns = std::move(keyed.rowset.columns);
    rows->rows.reserve(keyed.rowset.rows.size());
    // When keys or keyValues are shorter than the rows, the extra rows get key 0 and no key
    // values.
    for (size_t i = 0; i < keyed.rowset.rows.size(); ++i)
        rows->rows.push_back(
            {std::move(keyed.rowset.rows[i]),
             i < keyed.keys.size() ? keyed.keys[i] : 0,
             true,
             false,
             std::vector<bool>(rows->columns.size(), false),
             i < keyed.keyValues.size() ? std::move(keyed.keyValues[i]) : std::vector<Value>(),
             {}});
    rows->session = source_->Session();
    rows->table = std::move(keyed.table);
    rows->lockType = lockType;
    // rows_ is set only here, so a failed or rowless run leaves the recordset closed.
    rows_ = std::move(rows);
    return S_OK;
}

// A change still in progress is dropped without being written.
HRESULT Recordset::Close() {
    if (!rows_) return adErrObjectClosed;
    rows_->open = false;
    rows_.reset();
    return S_OK;
}

HRESULT Recordset::get_State(LONG* state) const {
    if (!state) return E_POINTER;
    *state = rows_ ? adStateOpen : adStateClosed;
    return S_OK;
}

// The change in progress is ended first; if its write fails, the position stays where it was. With
// no row left that is not deleted, the position becomes EOF.
HRESULT Recordset::MoveFirst() {
    if (!rows_) return adErrObjectClosed;
    const HRESULT hr = rows_->EndEdit();
    if (FAILED(hr)) return hr;
    rows_->position = rows_->Seek(0, +1);
    return S_OK;
}

HRESULT Recordset::MoveLast() {
    if (!rows_) return adErrObjectClosed;
    const HRESULT hr = rows_->EndEdit();
    if (FAILED(hr)) return hr;
    // Searching backward from the last row gives -1 when every row is deleted, and the next line
    // turns that into EOF. For example, three deleted rows give position 3.
    rows_->position = rows_->Seek(static_cast<ptrdiff_t>(rows_->rows.size()) - 1, -1);
    if (rows_->position < 0) rows_->position = static_cast<ptrdiff_t>(rows_->rows.size());
    return S_OK;
}

HRESULT Recordset::MoveNext() {
    if (!rows_) return adErrObjectClosed;
    // Refused at EOF before the edit is ended, so a change in progress stays pending.
    if (rows_->position >= static_cast<ptrdiff_t>(rows_->rows.size())) return adErrNoCurrentRecord;
    const HRESULT hr = rows_->EndEdit();
    if (FAILED(hr)) return hr;
    rows_->position = rows_->Seek(rows_->position + 1, +1);
    return S_OK;
}

HRESULT Recordset::MovePrevious() {
    if (!rows_) return adErrObjectClosed;
    // Refused at BOF. Moving back from the first row that is not deleted lands on -1 (BOF).
    if (rows_->position < 0) return adErrNoCurrentRecord;
    const HRESULT hr = rows_->EndEdit();
    if (FAILED(hr)) return hr;
    rows_->position = rows_->Seek(rows_->position - 1, -1);
    return S_OK;
}

HRESULT Recordset::get_EOF(bool* eof) const {
    if (!eof) return E_POINTER;
    if (!rows_) return adErrObjectClosed;
    *eof = rows_->position >= static_cast<ptrdiff_t>(rows_->rows.size());
    return S_OK;
}

// Counts the rows not deleted, added rows included, so the count can differ from rows.size().
HRESULT Recordset::get_RecordCount(LONG* count) const {
    if (!count) return E_POINTER;
    if (!rows_) return adErrObjectClosed;
    LONG n = 0;
    for (const auto& row : rows_->rows) n += row.deleted ? 0 : 1;
    *count = n;
    return S_OK;
}

// Sizes below 1 are refused; an accepted size is only stored.
HRESULT Recordset::put_CacheSize(LONG size) {
    if (size < 1) return adErrInvalidArgument;
    cacheSize_ = size;
    return S_OK;
}

HRESULT Recordset::get_FieldCount(LONG* count) const {
    if (!count) return E_POINTER;
    if (!rows_) return adErrObjectClosed;
    *count = static_cast<LONG>(rows_->columns.size());
    return S_OK;
}

// Each call makes a new Field over the shared rows, so Fields taken at different times all follow
// the current position.
HRESULT Recordset::get_Field(LONG index, std::shared_ptr<Field>* out) const {
    if (!out) return E_POINTER;
    if (!rows_) return adErrObjectClosed;
    if (index < 0 || static_cast<size_t>(index) >= rows_->columns.size()) return adErrItemNotFound;
    *out = std::make_shared<Field>(rows_, static_cast<size_t>(index));
    return S_OK;
}

// Names compare with ASCII case folded, the first match wins, and a null name is looked up as an
// empty one.
HRESULT Recordset::get_Field(const WCHAR* name, std::shared_ptr<Field>* out) const {
    if (!out) return E_POINTER;
    if (!rows_) return adErrObjectClosed;
    const std::u16string_view wanted = name ? name : u"";
    for (size_t i = 0; i < rows_->columns.size(); ++i)
        if (detail::EqualsNoCase(rows_->columns[i], wanted)) {
            *out = std::make_shared<Field>(rows_, i);
            return S_OK;
        }
    return adErrItemNotFound;
}

// Ends the current change first, then appends a row that is not stored and makes it current. Its
// edit has no columns set, so EndEdit inserts only the columns put afterwards.
HRESULT Recordset::AddNew() {
    if (!rows_) return adErrObjectClosed;
    detail::RecordsetRows& r = *rows_;
    if (!r.Changeable()) return r.Unchangeable();
    const HRESULT hr = r.EndEdit();
    if (FAILED(hr)) return hr;
    const size_t n = r.columns.size();
    r.rows.push_back({std::vector<Value>(n), 0, false, false, std::vector<bool>(n, false), {}, {}});
    r.position = static_cast<ptrdiff_t>(r.rows.size()) - 1;
    r.edit = detail::RecordsetRows::Edit{std::vector<Value>(n), std::vector<bool>(n, false)};
    return S_OK;
}

HRESULT Recordset::Update() {
    return rows_ ? rows_->EndEdit() : adErrObjectClosed;
}

// The argument and the lock are checked before anything changes. Under an immediate lock, deletes
// of all stored targets go in one WriteRows call. Rows never stored need no write. A failed write
// marks nothing deleted. The position does not move, so the current row reads as deleted
// afterwards.
HRESULT Recordset::Delete(LONG affect) {
    if (!rows_) return adErrObjectClosed;
    detail::RecordsetRows& r = *rows_;
    if (affect != adAffectCurrent && affect != adAffectAll) return adErrInvalidArgument;
    if (!r.Changeable()) return r.Unchangeable();
    std::vector<size_t> targets;
    if (affect == adAffectCurrent) {
        if (!r.OnRow() || r.rows[r.position].deleted) return r.NoCurrentRow();
        targets.push_back(static_cast<size_t>(r.position));
    } else {
        for (size_t i = 0; i < r.rows.size(); ++i)
            if (!r.rows[i].deleted) targets.push_back(i);
    }
    if (r.Immediate()) {
        std::vector<RowWrite> writes;
        for (size_t i : targets)
            if (r.rows[i].stored)
                writes.push_back({RowWrite::Kind::Delete, r.rows[i].key, {}, {}, r.Read(r.rows[i])});
        if (!writes.empty()) {
            const HRESULT hr = r.session->WriteRows(r.table, writes, nullptr);
            if (FAILED(hr)) return hr;
        }
    }
    for (size_t i : targets) {
        r.rows[i].deleted = true;
        // Written at once, the row is gone; kept, UpdateBatch deletes it.
        if (r.Immediate()) r.rows[i].stored = false;
    }
    // The change in progress was of a row now deleted.
    r.edit.reset();
    return S_OK;
}

// Only adAffectAll is taken. Example: row 0 changed, row 1 stored and deleted, and row 2 added
// give Update, Delete and Insert, in that order. written then holds {0, 1, 2} to map each result
// back to its row. Stored rows with no changed column are skipped, as are deleted rows never
// stored.
HRESULT Recordset::UpdateBatch(LONG affect) {
    if (!rows_) return adErrObjectClosed;
    detail::RecordsetRows& r = *rows_;
    if (affect != adAffectAll) return adErrInvalidArgument;
    if (!r.Changeable()) return r.Unchangeable();
    HRESULT hr = r.EndEdit();
    if (FAILED(hr)) return hr;
    std::vector<RowWrite> writes;
    std::vector<size_t> written;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const auto& row = r.rows[i];
        RowWrite write;
        if (row.deleted) {
            if (!row.stored) continue;
            write = {RowWrite::Kind::Delete, row.key, {}, {}, r.Read(row)};
        } else {
            write.kind = row.stored ? RowWrite::Kind::Update : RowWrite::Kind::Insert;
            write.key = row.key;
            for (size_t c = 0; c < r.columns.size(); ++c)
                if (row.changed[c]) {
                    write.columns.push_back(c);
                    write.values.push_back(row.values[c]);
                }
            if (row.stored && write.columns.empty()) continue;
            if (row.stored) write.read = r.Read(row);
        }
        writes.push_back(std::move(write));
        written.push_back(i);
    }
    // With nothing pending, no session call is made.
    if (writes.empty()) return S_OK;
    std::vector<RowWritten> results;
    hr = r.session->WriteRows(r.table, writes, &results);
    // On failure no row is marked, so the same changes are sent again by the next UpdateBatch.
    if (FAILED(hr)) return hr;
    for (size_t w = 0; w < writes.size(); ++w) {
        auto& row = r.rows[written[w]];
        if (writes[w].kind == RowWrite::Kind::Delete)
            row.stored = false;
        else
            r.Stored(row, std::move(results[w]));
    }
    return S_OK;
}

// next is always left null, because only one set of rows is kept. After ending any change, this
// recordset closes; a close answer of adErrObjectClosed means it was already closed.
HRESULT Recordset::NextRecordset(std::shared_ptr<Recordset>* next) {
    if (!next) return E_POINTER;
    next->reset();
    if (!rows_) return adErrObjectClosed;
    const HRESULT hr = rows_->EndEdit();
    if (FAILED(hr)) return hr;
    return Close();
}

}  // namespace ado
