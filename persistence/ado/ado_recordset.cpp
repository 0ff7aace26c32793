/*
 * Holds a shared ado::Recordset that one of three calls fills: Create, Attach, or any Open form,
 * which creates it lazily when it is missing. Navigation, fields and edits all check that the
 * recordset exists and map its HRESULT to a bool or count. Close ends only the open state. Release
 * also drops the object, and Create, Attach and the destructor call it first. GetField binds a
 * TAdoField to a column of the current row.
 */
#include "persistence/ado/ado_recordset.h"

TAdoRecordset::~TAdoRecordset() {
    Release();
}

bool TAdoRecordset::Create() {
    Release();
    recordset = std::make_shared<ado::Recordset>();
    return true;
}

// The old recordset is released even when other is null; the result is then false.
bool TAdoRecordset::Attach(std::shared_ptr<ado::Recordset> other) {
    Release();
    recordset = std::move(other);
    return recordset != nullptr;
}

bool TAdoRecordset::AttachUnknown(const std::shared_ptr<ado::Unknown>& unknown) {
    // A pointer that is not a recordset casts to null, so the attach fails with nothing held.
    return Attach(std::dynamic_pointer_cast<ado::Recordset>(unknown));
}

bool TAdoRecordset::Open(const WCHAR* source, const TAdoConnection& connection, int32_t cursorType,
                         int32_t lockType, int32_t options) {
    if (!recordset) recordset = std::make_shared<ado::Recordset>();
    return SUCCEEDED(recordset->Open(source, connection.Get(), cursorType, lockType, options));
}

bool TAdoRecordset::OpenCommand(const TAdoConnection& connection, const WCHAR* text, int32_t kind,
                                std::span<const TAdoParameter> parameters, int32_t cursorType,
                                int32_t lockType) {
    ado::Command command;
    if (!BuildAdoCommand(connection, text, kind, parameters, command)) return false;
    if (!recordset) recordset = std::make_shared<ado::Recordset>();
    return SUCCEEDED(recordset->Open(command, cursorType, lockType));
}

bool TAdoRecordset::Reopen(int32_t cursorType, int32_t lockType, int32_t options) {
    if (!recordset) recordset = std::make_shared<ado::Recordset>();
    // Opens the held object again with no new source, only the cursor, lock and options.
    return SUCCEEDED(recordset->Open(cursorType, lockType, options));
}

bool TAdoRecordset::Close() {
    LONG state = ado::adStateClosed;
    if (recordset && SUCCEEDED(recordset->get_State(&state)) && state != ado::adStateClosed)
        (void)recordset->Close();
    // Reports true even with no recordset, since there is then nothing to close.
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

bool TAdoRecordset::MovePrevious() {
    return recordset && SUCCEEDED(recordset->MovePrevious());
}

bool TAdoRecordset::MoveNext() {
    return recordset && SUCCEEDED(recordset->MoveNext());
}

bool TAdoRecordset::MoveLast() {
    return recordset && SUCCEEDED(recordset->MoveLast());
}

bool TAdoRecordset::IsEOF() const {
    bool eof = true;
    // A missing recordset or a failed query counts as end of file, so a loop on !IsEOF() stops.
    return !recordset || FAILED(recordset->get_EOF(&eof)) || eof;
}

int32_t TAdoRecordset::GetRecordCount() const {
    LONG count = -1;
    if (!recordset || FAILED(recordset->get_RecordCount(&count))) return -1;
    return count;
}

bool TAdoRecordset::SetCacheSize(int32_t size) {
    return recordset && SUCCEEDED(recordset->put_CacheSize(size));
}

int32_t TAdoRecordset::GetFieldCount() const {
    LONG count = -1;
    if (!recordset || FAILED(recordset->get_FieldCount(&count))) return -1;
    return count;
}

bool TAdoRecordset::GetField(int32_t index, TAdoField& field) const {
    std::shared_ptr<ado::Field> bound;
    // On failure the field keeps whatever it was bound to before.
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

bool TAdoRecordset::AddNew() {
    return recordset && SUCCEEDED(recordset->AddNew());
}

bool TAdoRecordset::Update() {
    return recordset && SUCCEEDED(recordset->Update());
}

bool TAdoRecordset::UpdateBatch() {
    return recordset && SUCCEEDED(recordset->UpdateBatch(ado::adAffectAll));
}

bool TAdoRecordset::Delete() {
    // Only S_OK counts as a delete, so any other success code reports false.
    return recordset && recordset->Delete(ado::adAffectCurrent) == S_OK;
}

bool TAdoRecordset::DeleteAll() {
    return recordset && recordset->Delete(ado::adAffectAll) == S_OK;
}

bool TAdoRecordset::NextRecordset() {
    std::shared_ptr<ado::Recordset> next;
    // With no next result, the current recordset stays held and the call reports false.
    if (!recordset || FAILED(recordset->NextRecordset(&next)) || !next) return false;
    // The statement's earlier rows are done with: the next ones take their place.
    recordset = std::move(next);
    return true;
}
