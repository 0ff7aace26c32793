/*
 * Wraps one ADO connection object held in a unique_ptr, created by Open and released by Close or
 * the destructor. Every other member checks that the object exists, then turns the HRESULT into a
 * bool or a count. Execute sends plain text. ExecuteCommand and TAdoRecordset::OpenCommand share
 * BuildAdoCommand to bind typed parameters to an ado::Command on this connection. IsUsable joins
 * GetState to a scan of the Errors collection.
 */
#include "persistence/ado/ado_connection.h"

#include <string>
#include <vector>

namespace {

constexpr HRESULT kNetworkFailure = E_FAIL;

// The text is taken by value so its letters A to Z can be lowered in place; word must already be
// lower case, so "Network Error" matches "network error".
bool Contains(std::u16string text, std::u16string_view word) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return text.find(word) != std::u16string::npos;
}

// A NULL parameter gives a null value whatever its kind. An integer goes as I4 with the same bits,
// so 0xFFFFFFFF arrives as -1. Text and bytes are copied by their own length, not up to a
// terminator.
ado::Value ValueOf(const TAdoParameter& p) {
    if (p.IsNull()) return ado::Value::Null();
    switch (p.GetKind()) {
        case TAdoParameter::Kind::Text:
            return ado::Value::OfText(std::u16string(p.GetText(), p.GetLength()));
        case TAdoParameter::Kind::Integer:
            return ado::Value::Integer(ado::ValueKind::I4, static_cast<int32_t>(p.GetInteger()));
        case TAdoParameter::Kind::Bytes:
            return ado::Value::OfBytes(std::vector<uint8_t>(p.GetBytes(), p.GetBytes() + p.GetLength()));
    }
    return ado::Value::Null();
}

// A NULL parameter still gets the type of its kind.
LONG DataTypeOf(TAdoParameter::Kind kind) {
    switch (kind) {
        case TAdoParameter::Kind::Text:
            return ado::adVarWChar;
        case TAdoParameter::Kind::Integer:
            return ado::adInteger;
        case TAdoParameter::Kind::Bytes:
            return ado::adVarBinary;
    }
    return 0;
}

// A failed HRESULT or a negative count such as -1 reports 0 records.
uint32_t Affected(HRESULT hr, LONG affected) {
    return SUCCEEDED(hr) && affected > 0 ? static_cast<uint32_t>(affected) : 0;
}

}  // namespace

bool BuildAdoCommand(const TAdoConnection& connection, const WCHAR* text, int32_t kind,
                     std::span<const TAdoParameter> parameters, ado::Command& command) {
    if (!connection.Get() || FAILED(command.put_ActiveConnection(connection.Get())) ||
        FAILED(command.put_CommandText(text)) || FAILED(command.put_CommandType(kind)))
        return false;
    // Parameters are appended in span order, which must match the order of the "?" markers; the
    // first one refused stops the build.
    for (const TAdoParameter& p : parameters)
        if (FAILED(command.AppendParameter(DataTypeOf(p.GetKind()), ValueOf(p)))) return false;
    return true;
}

TAdoConnection::~TAdoConnection() {
    Close();
}

bool TAdoConnection::Open(const WCHAR* connectionString, const WCHAR* user, const WCHAR* password) {
    auto created = std::make_unique<ado::Connection>();
    // The time-out is set on the new object before it opens, because it governs the opening
    // itself.
    if (timeout != 0 && FAILED(created->put_ConnectionTimeout(static_cast<LONG>(timeout)))) return false;
    if (FAILED(created->Open(connectionString, user, password, ado::adOptionUnspecified))) return false;
    // Only a successful open replaces the member; on failure the new object is freed when created
    // leaves scope.
    connection = std::move(created);
    return true;
}

bool TAdoConnection::Close() {
    if (!connection) return false;
    LONG state = ado::adStateClosed;
    // Close is called only on an object ADO reports as not closed, and its result is ignored, so
    // the object is released either way.
    if (SUCCEEDED(connection->get_State(&state)) && state != ado::adStateClosed) (void)connection->Close();
    connection.reset();
    return true;
}

bool TAdoConnection::Execute(const WCHAR* text, uint32_t* recordsAffected, int32_t options) {
    // Zeroed first, so every early return leaves 0.
    if (recordsAffected) *recordsAffected = 0;
    if (!connection) return false;
    LONG affected = 0;
    // adExecuteNoRecords is always added to the caller's options, so no recordset is built.
    const HRESULT hr = connection->Execute(text, &affected, options | ado::adExecuteNoRecords);
    if (recordsAffected) *recordsAffected = Affected(hr, affected);
    return SUCCEEDED(hr);
}

bool TAdoConnection::ExecuteCommand(const WCHAR* text, int32_t kind,
                                    std::span<const TAdoParameter> parameters, uint32_t* recordsAffected) {
    if (recordsAffected) *recordsAffected = 0;
    ado::Command command;
    if (!BuildAdoCommand(*this, text, kind, parameters, command)) return false;
    LONG affected = 0;
    const HRESULT hr = command.Execute(&affected, ado::adExecuteNoRecords, nullptr);
    if (recordsAffected) *recordsAffected = Affected(hr, affected);
    return SUCCEEDED(hr);
}

bool TAdoConnection::SetCommandTimeout(uint32_t seconds) {
    // The property is a signed LONG, so a larger value is clamped: 4000000000 becomes 2147483647.
    const LONG bounded = seconds > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<LONG>(seconds);
    return connection && SUCCEEDED(connection->put_CommandTimeout(bounded));
}

bool TAdoConnection::BeginTrans() {
    return connection && SUCCEEDED(connection->BeginTrans(nullptr));
}

bool TAdoConnection::CommitTrans() {
    return connection && SUCCEEDED(connection->CommitTrans());
}

bool TAdoConnection::RollbackTrans() {
    return connection && SUCCEEDED(connection->RollbackTrans());
}

int32_t TAdoConnection::GetState() const {
    LONG state = -1;
    if (!connection || FAILED(connection->get_State(&state))) return -1;
    return state;
}

int32_t TAdoConnection::GetErrorCount() const {
    return connection ? connection->ErrorCount() : -1;
}

bool TAdoConnection::GetError(int32_t index, TAdoError& error) const {
    ado::Error item;
    if (!connection || FAILED(connection->ErrorItem(index, &item))) return false;
    error.Bind(std::move(item));
    return true;
}

bool TAdoConnection::ClearErrors() {
    return connection && SUCCEEDED(connection->ClearErrors());
}

bool TAdoConnection::IsUsable() const {
    // Returning here on a closed or missing connection keeps connection non-null and the count
    // non-negative below.
    if (GetState() != ado::adStateOpen) return false;
    const int32_t count = GetErrorCount();
    for (int32_t i = 0; i < count; ++i) {
        ado::Error item;
        // An error item that cannot be read is skipped rather than taken as a drop.
        if (FAILED(connection->ErrorItem(i, &item))) continue;
        if (item.number == kNetworkFailure && (Contains(item.description, u"network error") ||
                                               Contains(item.description, u"connection failure")))
            return false;
    }
    return true;
}
