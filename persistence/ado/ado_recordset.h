// TAdoRecordset: the ADO recordset as the SQL provider and store use it; every ADO result becomes a
// boolean. A call on a recordset that is not open answers false (-1 for counts) without reaching ADO.
//
// - Open(source, connection, cursor type, lock type, options): source as text (options ado::adCmdText)
//   or as a procedure without parameters (ado::adCmdStoredProc). A statement that answers no rows leaves
//   the recordset closed; a failed open leaves it as it was.
// - OpenCommand(connection, text, kind, parameters, cursor type, lock type): a parameterised statement
//   (see TAdoConnection::ExecuteCommand) opened as the recordset's source.
// - Create makes a new, closed ADO recordset (giving up the one held). Attach holds the given recordset
//   (shared: a copy of the pointer is the added reference), AttachUnknown the given object when it is a
//   recordset; both give up the one held first and answer false for nothing to hold. Get hands the held
//   one out, for another TAdoRecordset to attach.
// - Reopen(cursor type, lock type, options): opens again, on the same connection, the source of the last
//   open (creating the object when there is none, which then has no source and fails).
// - Close answers true; Release closes and gives the object up; the destructor does both. A recordset
//   held by several holders is closed for all of them.
// - MoveFirst, MovePrevious, MoveNext, MoveLast as ADO's. IsEOF is true past the last row, and also when
//   it cannot be told (no open recordset), so a loop over the rows always ends.
// - GetRecordCount: the rows (those deleted not counted); -1 on failure. SetCacheSize(n): n >= 1.
// - GetField(index | name, field): binds the field to that column; it follows the current row.
// - AddNew, Update, UpdateBatch (all records), Delete (the current record), DeleteAll: the changes of
//   ado::Recordset, for the rows of a single-table SELECT opened with a lock type that allows them (see
//   platform/ado/recordset.h). Delete and DeleteAll are true only for S_OK. Why a change failed is in the
//   connection's Errors.
// - NextRecordset: true, holding the next recordset, when the statement answered one; otherwise false
//   (the current one has then been closed: its rows were the last).
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "persistence/ado/ado_connection.h"
#include "persistence/ado/ado_field.h"
#include "platform/ado/recordset.h"

class TAdoRecordset {
public:
    TAdoRecordset() = default;
    TAdoRecordset(const TAdoRecordset&) = delete;
    TAdoRecordset& operator=(const TAdoRecordset&) = delete;
    virtual ~TAdoRecordset();

    bool Create();
    bool Attach(std::shared_ptr<ado::Recordset> recordset);
    bool AttachUnknown(const std::shared_ptr<ado::Unknown>& unknown);
    std::shared_ptr<ado::Recordset> Get() const { return recordset; }

    [[nodiscard]] bool Open(const WCHAR* source, const TAdoConnection& connection, int32_t cursorType,
                            int32_t lockType, int32_t options);
    [[nodiscard]] bool OpenCommand(const TAdoConnection& connection, const WCHAR* text, int32_t kind,
                                   std::span<const TAdoParameter> parameters, int32_t cursorType,
                                   int32_t lockType);
    [[nodiscard]] bool Reopen(int32_t cursorType, int32_t lockType, int32_t options);
    bool Close();
    bool Release();
    bool MoveFirst();
    bool MovePrevious();
    bool MoveNext();
    bool MoveLast();
    bool IsEOF() const;
    int32_t GetRecordCount() const;
    bool SetCacheSize(int32_t size);
    int32_t GetFieldCount() const;
    [[nodiscard]] bool GetField(int32_t index, TAdoField& field) const;
    [[nodiscard]] bool GetField(const WCHAR* name, TAdoField& field) const;

    [[nodiscard]] bool AddNew();
    [[nodiscard]] bool Update();
    [[nodiscard]] bool UpdateBatch();
    [[nodiscard]] bool Delete();
    [[nodiscard]] bool DeleteAll();
    bool NextRecordset();

private:
    std::shared_ptr<ado::Recordset> recordset;
};
