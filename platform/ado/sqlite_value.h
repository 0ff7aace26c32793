// Values between the stand-in and SQLite, shared by the session's statements and its row writes.
#pragma once

#include "platform/ado/ado_value.h"

struct sqlite3_stmt;

namespace ado::detail {

// Binds v to the 1-based parameter: Empty and Null as NULL, Text as UTF-16 text, Bytes as a blob (an empty
// one too), the reals as doubles, integer kinds as 64-bit integers; an Error value is refused
// (SQLITE_MISMATCH). An SQLite result code.
int Bind(sqlite3_stmt* stmt, int index, const Value& v);
// The column of the current row as ado_value.h says columns hand it out.
Value Column(sqlite3_stmt* stmt, int column);

}  // namespace ado::detail
