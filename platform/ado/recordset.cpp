#include "platform/ado/recordset.h"

#include "platform/ado/name_compare.h"

namespace ado {
namespace detail {

struct RecordsetRows {
    Rowset rowset;
    size_t current = 0;
    bool open = true;
};

}  // namespace detail

namespace {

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
            return 8;
        default:
            return 4;
    }
}

}  // namespace

std::shared_ptr<Field> Field::Detached(std::u16string name, Value value) {
    auto rows = std::make_shared<detail::RecordsetRows>();
    rows->rowset.columns.push_back(std::move(name));
    rows->rowset.rows.push_back({std::move(value)});
    return std::make_shared<Field>(std::move(rows), 0);
}

HRESULT Field::get_Value(Value* out) const {
    if (!out) return E_POINTER;
    if (!rows_->open) return adErrObjectClosed;
    if (rows_->current >= rows_->rowset.rows.size()) return adErrNoCurrentRecord;
    *out = rows_->rowset.rows[rows_->current][column_];
    return S_OK;
}

HRESULT Field::get_ActualSize(LONG* out) const {
    if (!out) return E_POINTER;
    if (!rows_->open) return adErrObjectClosed;
    if (rows_->current >= rows_->rowset.rows.size()) return adErrNoCurrentRecord;
    *out = ByteSize(rows_->rowset.rows[rows_->current][column_]);
    return S_OK;
}

HRESULT Field::get_Name(std::u16string* out) const {
    if (!out) return E_POINTER;
    if (!rows_->open) return adErrObjectClosed;
    *out = rows_->rowset.columns[column_];
    return S_OK;
}

Recordset::~Recordset() {
    if (rows_) rows_->open = false;
}

HRESULT Recordset::Adopt(HRESULT hr, Rowset rows) {
    if (FAILED(hr)) return hr;
    // A statement without rows leaves the recordset closed, as ADO does.
    if (rows.columns.empty()) return S_OK;
    rows_ = std::make_shared<detail::RecordsetRows>();
    rows_->rowset = std::move(rows);
    return S_OK;
}

HRESULT Recordset::Open(const WCHAR* source, const Connection* connection, LONG, LONG, LONG options) {
    if (rows_) return adErrObjectOpen;
    std::shared_ptr<detail::Session> session = connection ? connection->Session() : nullptr;
    if (!session) return adErrInvalidConnection;
    const LONG type = options == adCmdStoredProc ? adCmdStoredProc : adCmdText;
    Rowset rows;
    const HRESULT hr = session->Run(type, source ? source : u"", {}, nullptr, &rows);
    return Adopt(hr, std::move(rows));
}

HRESULT Recordset::Open(Command& command, LONG, LONG) {
    if (rows_) return adErrObjectOpen;
    Rowset rows;
    const HRESULT hr = command.Execute(nullptr, adOptionUnspecified, &rows);
    return Adopt(hr, std::move(rows));
}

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

HRESULT Recordset::MoveFirst() {
    if (!rows_) return adErrObjectClosed;
    rows_->current = 0;
    return S_OK;
}

HRESULT Recordset::MoveNext() {
    if (!rows_) return adErrObjectClosed;
    if (rows_->current >= rows_->rowset.rows.size()) return adErrNoCurrentRecord;
    ++rows_->current;
    return S_OK;
}

HRESULT Recordset::get_EOF(bool* eof) const {
    if (!eof) return E_POINTER;
    if (!rows_) return adErrObjectClosed;
    *eof = rows_->current >= rows_->rowset.rows.size();
    return S_OK;
}

HRESULT Recordset::get_FieldCount(LONG* count) const {
    if (!count) return E_POINTER;
    if (!rows_) return adErrObjectClosed;
    *count = static_cast<LONG>(rows_->rowset.columns.size());
    return S_OK;
}

HRESULT Recordset::get_Field(LONG index, std::shared_ptr<Field>* out) const {
    if (!out) return E_POINTER;
    if (!rows_) return adErrObjectClosed;
    if (index < 0 || static_cast<size_t>(index) >= rows_->rowset.columns.size()) return adErrItemNotFound;
    *out = std::make_shared<Field>(rows_, static_cast<size_t>(index));
    return S_OK;
}

HRESULT Recordset::get_Field(const WCHAR* name, std::shared_ptr<Field>* out) const {
    if (!out) return E_POINTER;
    if (!rows_) return adErrObjectClosed;
    const std::u16string_view wanted = name ? name : u"";
    for (size_t i = 0; i < rows_->rowset.columns.size(); ++i)
        if (detail::EqualsNoCase(rows_->rowset.columns[i], wanted)) {
            *out = std::make_shared<Field>(rows_, i);
            return S_OK;
        }
    return adErrItemNotFound;
}

}  // namespace ado
