/*
 * Holds at most one ADO recordset, which Open or OpenCommand creates when none is held and Adopt
 * keeps only while it is open. Close, Release and the destructor take it down. Every other call
 * answers its failure value when no recordset is held.
 */
#include "persistence/ado_recordset.h"

TAdoRecordset::~TAdoRecordset() {
    Release();
}

// A failed open, or one that leaves the recordset not open, drops the object. Only the open's own
// result decides the answer, so a statement that answers no rows gives true with nothing held.
bool TAdoRecordset::Adopt(HRESULT hr) {
    LONG state = ado::adStateClosed;
    if (FAILED(hr) || FAILED(recordset->get_State(&state)) || state != ado::adStateOpen) {
        recordset.reset();
        return SUCCEEDED(hr);
    }
    return true;
}

bool TAdoRecordset::Open(const WCHAR* source, const TAdoConnection& connection, int32_t cursorType,
                         int32_t lockType, int32_t options) {
    if (!recordset) recordset = std::make_unique<ado::Recordset>();
    return Adopt(recordset->Open(source, connection.Get(), cursorType, lockType, options));
}

bool TAdoRecordset::OpenCommand(const TAdoConnection& connection, const WCHAR* text, int32_t kind,
                                std::span<const TAdoParameter> parameters, int32_t cursorType,
                                int32_t lockType) {
    ado::Command command;
    // The command is built before any recordset is created, so a statement that cannot be built
    // leaves the held recordset alone.
    if (!BuildAdoCommand(connection, text, kind, parameters, command)) return false;
    if (!recordset) recordset = std::make_unique<ado::Recordset>();
    return Adopt(recordset->Open(command, cursorType, lockType));
}

bool TAdoRecordset::Close() {
    LONG state = ado::adStateClosed;
    // ADO's Close is called only on a recordset that is not already closed, and its result is
    // ignored.
    if (recordset && SUCCEEDED(recordset->get_State(&state)) && state != ado::adStateClosed)
        (void)recordset->Close();
    return true;
}

bool TAdoRecordset::Release() {
    Close();
    recordset.reset();
    return true;
}

bool TAdoRecordset::MoveFirst() {
    return recordset && SUCCEEDED(recordset->MoveFirst());
}

bool TAdoRecordset::MoveNext() {
    return recordset && SUCCEEDED(recordset->MoveNext());
}

bool TAdoRecordset::IsEOF() const {
    bool eof = true;
    return !recordset || FAILED(recordset->get_EOF(&eof)) || eof;
}

int32_t TAdoRecordset::GetFieldCount() const {
    LONG count = -1;
    if (!recordset || FAILED(recordset->get_FieldCount(&count))) return -1;
    return count;
}

bool TAdoRecordset::GetField(int32_t index, TAdoField& field) const {
    std::shared_ptr<ado::Field> bound;
    if (!recordset || FAILED(recordset->get_Field(index, &bound))) return false;
    field.Bind(std::move(bound));
    return true;
}

bool TAdoRecordset::GetField(const WCHAR* name, TAdoField& field) const {
    std::shared_ptr<ado::Field> bound;
    if (!recordset || FAILED(recordset->get_Field(name, &bound))) return false;
    field.Bind(std::move(bound));
    return true;
}
