// Test seams of the ADO stand-in: a temporary server root, a statement that fails, a server that drops
// its connections, and a log of what was sent. For tests only; each acts on the whole process.
#pragma once

#include <string>
#include <vector>

#include "platform/ado/ado_codes.h"
#include "platform/base/types.h"

namespace ado::testing {

// While it lives, every catalog is a file below a fresh temporary folder; the folder and its files are
// removed at the end. REQUIRES: one at a time, and no connection to its catalogs still open when it ends.
class TemporaryServerFolder {
public:
    TemporaryServerFolder();
    ~TemporaryServerFolder();
    TemporaryServerFolder(const TemporaryServerFolder&) = delete;
    TemporaryServerFolder& operator=(const TemporaryServerFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The n-th statement from now (counting from 1, in any thread) fails with that number and description
// and changes nothing. Statements are commands, recordset opens, BeginTrans, CommitTrans and each row a
// recordset writes (a failed one undoes its whole batch); a commit that fails rolls its
// transaction back. RollbackTrans is never made to fail. 0 disarms.
void FailNthStatement(unsigned n, HRESULT number = DB_E_ERRORSINCOMMAND,
                      const std::u16string& description = u"The statement failed (test seam).");

// True while the statement FailNthStatement armed has not been reached.
bool StatementFaultPending();

// Every connection open now loses its server: its open transaction is rolled back and each later call
// fails with E_FAIL and a "General network error" description, while its State stays open. Connections
// opened afterwards work.
void LoseConnections();

// While it lives, the catalogs of the connections open at its start are full: a write that needs another
// page of the file fails as on a full disk (SQLite's own SQLITE_FULL, which may roll the transaction back).
// Connections opened later are not limited.
class FullCatalogs {
public:
    FullCatalogs();
    ~FullCatalogs();
    FullCatalogs(const FullCatalogs&) = delete;
    FullCatalogs& operator=(const FullCatalogs&) = delete;
};

// One statement as the server received it: the command text or procedure name ("BEGIN TRANSACTION",
// "COMMIT TRANSACTION" and "ROLLBACK TRANSACTION" for the transaction calls, the statement the session
// built for a row a recordset writes) and each parameter as text
// (a number in decimal, bytes as "0x" and two upper-case hex digits each, NULL as "NULL").
struct LoggedStatement {
    std::u16string text;
    std::vector<std::u16string> parameters;
    bool operator==(const LoggedStatement&) const = default;
};

// Records every statement sent from its construction on. REQUIRES: one at a time.
class StatementLog {
public:
    StatementLog();
    ~StatementLog();
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    // What was recorded since the last call, and forgets it.
    std::vector<LoggedStatement> Take();
    // The statements whose text is that name, recorded since the last Take; nothing is forgotten.
    std::vector<LoggedStatement> Calls(const std::u16string& text);
};

}  // namespace ado::testing
