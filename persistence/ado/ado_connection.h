// TAdoConnection: the ADO connection as the SQL provider and store use it; every ADO result becomes a
// boolean (true when the HRESULT is not negative). A call on a connection that is not open answers false,
// or -1 for counts, without reaching ADO.
//
// - Open(string, user, password): creates the ADO object, sets its ConnectionTimeout when a time-out was
//   given, opens it; on failure the object is released and the connection stays closed.
// - Close: closes when open, then releases the object; also done by the destructor.
// - Execute(text, affected, options): one statement without a parameter, rows dropped.
// - ExecuteCommand(text, kind, parameters, affected): a parameterised statement (kind ado::adCmdText with
//   one "?" per parameter, or ado::adCmdStoredProc) run without rows. Values travel only as parameters.
// - Both report in *affected the records the statement changed: 0 on failure and for a statement that
//   only reads.
// - SetCommandTimeout(seconds): how long a statement waits for another connection's lock before it fails;
//   0 keeps the server's own bound (the SQL provider sets none).
// - GetErrorCount / GetError / ClearErrors: the Errors collection; the layer never reads it by itself.
// - IsUsable: false when closed, and when an error of the collection has the number 0x80004005 and a
//   description that holds "network error" or "connection failure" in any case: the server dropped the
//   connection, which stays open in name only.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "persistence/ado/ado_error.h"
#include "persistence/ado/ado_parameter.h"
#include "platform/ado/command.h"

class TAdoConnection {
public:
    TAdoConnection() = default;
    TAdoConnection(const TAdoConnection&) = delete;
    TAdoConnection& operator=(const TAdoConnection&) = delete;
    virtual ~TAdoConnection();

    // Seconds; 0 leaves ADO's default.
    void SetConnectionTimeout(uint32_t seconds) { timeout = seconds; }

    [[nodiscard]] bool Open(const WCHAR* connectionString, const WCHAR* user, const WCHAR* password);
    bool Close();
    [[nodiscard]] bool Execute(const WCHAR* text, uint32_t* recordsAffected, int32_t options);
    [[nodiscard]] bool ExecuteCommand(const WCHAR* text, int32_t kind,
                                      std::span<const TAdoParameter> parameters, uint32_t* recordsAffected);
    bool SetCommandTimeout(uint32_t seconds);
    [[nodiscard]] bool BeginTrans();
    [[nodiscard]] bool CommitTrans();
    [[nodiscard]] bool RollbackTrans();
    // ado::adStateOpen or ado::adStateClosed; -1 without connection.
    int32_t GetState() const;
    int32_t GetErrorCount() const;
    bool GetError(int32_t index, TAdoError& error) const;
    bool ClearErrors();
    bool IsUsable() const;

    // The ADO object, null while closed; for recordsets and commands on this connection.
    const ado::Connection* Get() const { return connection.get(); }

private:
    std::unique_ptr<ado::Connection> connection;
    uint32_t timeout = 0;
};

// The ADO command of a parameterised statement; false when the connection is closed or a parameter is
// refused. Shared by ExecuteCommand and TAdoRecordset::OpenCommand.
bool BuildAdoCommand(const TAdoConnection& connection, const WCHAR* text, int32_t kind,
                     std::span<const TAdoParameter> parameters, ado::Command& command);
