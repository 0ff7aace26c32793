#include "persistence/sql/sql_config_connection.h"

#include "platform/base/wide_text.h"

namespace {

// Quotation marks and ";" delimit the connection string's parts; a name must not hold them.
bool FitsTheString(const WCHAR* name) {
    return !name || !crt::wcspbrk(name, u"\";");
}

}  // namespace

TSqlConfigConnection::TSqlConfigConnection(const WCHAR* databaseName, const WCHAR* serverName)
    : databaseName(databaseName), serverName(serverName) {}

TStringEx TSqlConfigConnection::ConnectionString(const WCHAR* databaseName, const WCHAR* serverName) {
    // Joined, not formatted: no formatter limit can cut a name.
    TStringEx text(u"PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=");
    text += serverName;
    text += u"\\Vexarion;Initial Catalog=\"";
    text += databaseName;
    text += u"\"";
    return text;
}

bool TSqlConfigConnection::Open() {
    if (!FitsTheString(databaseName) || !FitsTheString(serverName)) return false;
    return connection.Open(ConnectionString(databaseName, serverName), u"", u"");
}

bool TSqlConfigConnection::Reopen() {
    connection.Close();
    return Open();
}
