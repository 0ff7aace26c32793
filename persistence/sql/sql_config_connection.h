// TSqlConfigConnection: the SQL provider's one database connection, with the names it was opened for.
//
// The connection string is "PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=<server>\Vexarion;
// Initial Catalog="<database>"" (the named instance Vexarion of the server; an empty server is the local
// one), opened with an empty user name and password: the login is the account of the calling process.
// Names holding a quotation mark or ";" would change the string's meaning: such a connection never opens.
#pragma once

#include "core/string_ex.h"
#include "persistence/ado/ado_connection.h"

class TSqlConfigConnection {
public:
    TSqlConfigConnection(const WCHAR* databaseName, const WCHAR* serverName);
    TSqlConfigConnection(const TSqlConfigConnection&) = delete;
    TSqlConfigConnection& operator=(const TSqlConfigConnection&) = delete;
    virtual ~TSqlConfigConnection() = default;

    static TStringEx ConnectionString(const WCHAR* databaseName, const WCHAR* serverName);

    [[nodiscard]] bool Open();
    // Closes the connection and opens it again (after the server dropped it).
    [[nodiscard]] bool Reopen();

    TAdoConnection& Ado() { return connection; }
    const TStringEx& GetDatabaseName() const { return databaseName; }
    const TStringEx& GetServerName() const { return serverName; }

private:
    TAdoConnection connection;
    TStringEx databaseName;
    TStringEx serverName;
};
