// The connection strings the ADO stand-in accepts, and the database file a string leads to.
//
// Contract:
// - ParseConnectionString: "key=value" pairs joined by ";" (an empty pair, such as a trailing ";", is
//   skipped). Keys compare without case, spaces around keys and unquoted values are dropped, a value may
//   be quoted in double quotation marks. Exactly these keys, each at most once:
//     Provider             "SQLOLEDB" or "SQLOLEDB.1" (required)
//     Integrated Security  "SSPI" (required: the account of the calling process is the login)
//     Data Source          "[server]\instance"; an empty server, ".", "(local)" or "localhost" is this
//                          machine (required)
//     Initial Catalog      the database (required)
//   Server, instance and catalog are plain names (IsPlainName). Any other key (a user name or password
//   among them: no login could be checked here), a repeated key, a missing one or a name that is not
//   plain fails: false, out unchanged.
// - A data source names a folder below the server root, a catalog a database file in it:
//   <root>/<server, or "(local)" for this machine>/<instance>/<catalog>.db, each name folded to lower case
//   (ASCII), as the server compares them without case. The root is ServerRoot().
// - ServerRoot: a test override (ado::testing::TemporaryServerFolder), else VEXA_SQL_DIR, else
//   $XDG_STATE_HOME/vexa/sql, else ~/.local/state/vexa/sql.
#pragma once

#include <string>
#include <string_view>

namespace ado {

struct CatalogAddress {
    std::u16string server;  // empty for this machine
    std::u16string instance;
    std::u16string catalog;
};

[[nodiscard]] bool ParseConnectionString(std::u16string_view text, CatalogAddress& out);

// Non-empty, at most 128 characters, no control character, no surrogate, none of \ / : * ? " ' < > | ; =
// and no "..": a name that can only ever be one file or folder name below the root.
[[nodiscard]] bool IsPlainName(std::u16string_view name);

std::string ServerRoot();
// The catalog's folder and file below the root (see above).
std::string CatalogFolder(const CatalogAddress& address);
std::string CatalogPath(const CatalogAddress& address);

// Test override of the root; empty restores the normal rule.
void SetServerRootOverride(const std::string& folder);

}  // namespace ado
