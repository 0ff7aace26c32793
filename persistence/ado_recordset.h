// TAdoRecordset: the ADO recordset as the SQL provider and store use it; every ADO result becomes a
// boolean. A call on a recordset that is not open answers false (-1 for counts) without reaching ADO.
//
// - Open(source, connection, cursor type, lock type, options): source as text (options ado::adCmdText)
//   or as a procedure without parameters (ado::adCmdStoredProc).
// - OpenCommand(connection, text, kind, parameters, cursor type, lock type): a parameterised statement
//   (see TAdoConnection::ExecuteCommand) opened as the recordset's source.
// - Close answers true; Release closes and gives the object up; the destructor does both.
// - MoveFirst, MoveNext as ADO's. IsEOF is true past the last row, and also when it cannot be told (no
//   open recordset), so a loop over the rows always ends.
// - GetField(index | name, field): binds the field to that column; it follows the current row.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "persistence/ado_connection.h"
#include "persistence/ado_field.h"
#include "platform/ado/recordset.h"

class TAdoRecordset {
public:
    TAdoRecordset() = default;
    TAdoRecordset(const TAdoRecordset&) = delete;
    TAdoRecordset& operator=(const TAdoRecordset&) = delete;
    virtual ~TAdoRecordset();

    [[nodiscard]] bool Open(const WCHAR* source, const TAdoConnection& connection, int32_t cursorType,
                            int32_t lockType, int32_t options);
    [[nodiscard]] bool OpenCommand(const TAdoConnection& connection, const WCHAR* text, int32_t kind,
                                   std::span<const TAdoParameter> parameters, int32_t cursorType,
                                   int32_t lockType);
    bool Close();
    bool Release();
    bool MoveFirst();
    bool MoveNext();
    bool IsEOF() const;
    int32_t GetFieldCount() const;
    [[nodiscard]] bool GetField(int32_t index, TAdoField& field) const;
    [[nodiscard]] bool GetField(const WCHAR* name, TAdoField& field) const;

private:
    // The opened recordset, or null when the statement answered no rows.
    bool Adopt(HRESULT hr);

    std::unique_ptr<ado::Recordset> recordset;
};
