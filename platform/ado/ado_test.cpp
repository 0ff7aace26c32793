// The ADO stand-in: connections, the fixed procedures over SQLite, commands, recordsets and the seams.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/ado/ado_test_seams.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/ado/recordset_fields_testing.h"

namespace {

using ado::Value;
using ado::testing::FieldValue;
using ado::testing::SetField;
using ado::ValueKind;

// The string every connection of these tests opens with: integrated security, with no user name or
// password.
constexpr const char16_t* kConnection =
    u"PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=\\Vexarion;Initial Catalog=\"Config\"";
// Lower-case spellings of this GUID reach the same rows.
constexpr const char16_t* kGuid = u"{6B1E0C3A-42D1-4F0B-9A11-203344556677}";

Value Text(std::u16string s) {
    return Value::OfText(std::move(s));
}
Value Int(int32_t n) {
    // A four-byte integer; value rows report an IntSize of 4 for it.
    return Value::Integer(ValueKind::I4, n);
}
Value Bytes(std::vector<uint8_t> b) {
    return Value::OfBytes(std::move(b));
}

// Each test opens the connection in the constructor; the destructor calls FailNthStatement(0), so
// a failure armed by one test does not carry over to the next.
class AdoTest : public ::testing::Test {
protected:
    AdoTest() { EXPECT_EQ(connection.Open(kConnection, u"", u"", ado::adOptionUnspecified), S_OK); }
    ~AdoTest() override { ado::testing::FailNthStatement(0); }

    // A procedure with its parameters in order; the records affected.
    HRESULT Call(ado::Connection& on, const char16_t* procedure,
                 std::vector<std::pair<LONG, Value>> parameters, LONG* affected = nullptr,
                 ado::Rowset* rows = nullptr) {
        ado::Command command;
        EXPECT_EQ(command.put_ActiveConnection(&on), S_OK);
        command.put_CommandText(procedure);
        command.put_CommandType(ado::adCmdStoredProc);
        for (auto& [type, value] : parameters)
            EXPECT_EQ(command.AppendParameter(type, std::move(value)), S_OK);
        LONG ignored = 0;
        return command.Execute(affected ? affected : &ignored, ado::adOptionUnspecified, rows);
    }
    // spSetValue's seven parameters in order: entity, folder, name, type, and the integer, text
    // and byte columns. Type 0 is written with every value NULL for a folder row, and types 1, 2
    // and 3 go with the integer, text and byte columns.
    HRESULT SetValue(ado::Connection& on, const char16_t* guid, const char16_t* key, const char16_t* name,
                     int type, Value valueInt, Value valueStr, Value valueBin, LONG* affected = nullptr) {
        return Call(on, u"spSetValue",
                    {{ado::adVarWChar, Text(guid)},
                     {ado::adVarWChar, Text(key)},
                     {ado::adVarWChar, Text(name)},
                     {ado::adInteger, Int(type)},
                     {ado::adInteger, std::move(valueInt)},
                     {ado::adVarWChar, std::move(valueStr)},
                     {ado::adVarBinary, std::move(valueBin)}},
                    affected);
    }
    ado::Rowset Values(ado::Connection& on, const char16_t* guid) {
        ado::Rowset rows;
        EXPECT_EQ(Call(on, u"spGetConfigValues", {{ado::adVarWChar, Text(guid)}}, nullptr, &rows), S_OK);
        return rows;
    }
    // A missing column records a failure and answers 0, so the caller still has an index to read.
    static size_t ColumnOf(const ado::Rowset& rows, std::u16string_view name) {
        for (size_t i = 0; i < rows.columns.size(); ++i)
            if (rows.columns[i] == name) return i;
        ADD_FAILURE() << "no column";
        return 0;
    }
    // (Keyname, ValueName, Type) of every value row.
    std::vector<std::tuple<std::u16string, std::u16string, int64_t>> Rows(ado::Connection& on,
                                                                          const char16_t* guid) {
        const ado::Rowset rows = Values(on, guid);
        std::vector<std::tuple<std::u16string, std::u16string, int64_t>> out;
        for (const auto& row : rows.rows)
            out.emplace_back(row[ColumnOf(rows, u"Keyname")].text, row[ColumnOf(rows, u"ValueName")].text,
                             row[ColumnOf(rows, u"Type")].integer);
        return out;
    }

    // Declared before connection, so it is built before the constructor opens the connection and
    // destroyed after the connection.
    ado::testing::TemporaryServerFolder root;
    ado::Connection connection;
};

TEST_F(AdoTest, OpenRefusesLoginsAndBadStringsAndCloses) {
    ado::Connection other;
    // A user name or a password is refused; only integrated security opens.
    EXPECT_EQ(other.Open(kConnection, u"sa", u"", -1), ado::DB_SEC_E_AUTH_FAILED);
    EXPECT_EQ(other.Open(kConnection, u"", u"secret", -1), ado::DB_SEC_E_AUTH_FAILED);
    EXPECT_EQ(other.Open(u"Provider=SQLOLEDB;Data Source=\\V", u"", u"", -1), ado::DB_E_ERRORSOCCURRED);
    // Starts at 7, so the test can see get_State overwrite it.
    LONG state = 7;
    EXPECT_EQ(other.get_State(&state), S_OK);
    EXPECT_EQ(state, ado::adStateClosed);
    // A closed connection reports -1 errors; an open one reports 0.
    EXPECT_EQ(other.ErrorCount(), -1);
    EXPECT_EQ(other.BeginTrans(nullptr), ado::adErrObjectClosed);

    ASSERT_EQ(other.Open(kConnection, nullptr, nullptr, -1), S_OK);
    EXPECT_EQ(other.Open(kConnection, nullptr, nullptr, -1), ado::adErrObjectOpen);
    EXPECT_EQ(other.get_State(&state), S_OK);
    EXPECT_EQ(state, ado::adStateOpen);
    EXPECT_EQ(other.ErrorCount(), 0);
    EXPECT_EQ(other.Close(), S_OK);
    EXPECT_EQ(other.Close(), ado::adErrObjectClosed);
}

TEST_F(AdoTest, ValueRowsRoundTripWithTheirSizes) {
    // Ten code units, A, é, a CJK character, a lone low surrogate and the six of "(null)", so
    // StrSize below is 20 bytes.
    const std::u16string odd = u"A\u00e9\u4e2d" + std::u16string(1, char16_t(0xDC00)) + u"(null)";
    LONG affected = 0;
    ASSERT_EQ(
        SetValue(connection, kGuid, u"", u"F", 0, Value::Null(), Value::Null(), Value::Null(), &affected),
        S_OK);
    EXPECT_EQ(affected, 1);
    ASSERT_EQ(SetValue(connection, kGuid, u"F", u"I", 1, Int(-1), Value::Null(), Value::Null()), S_OK);
    ASSERT_EQ(SetValue(connection, kGuid, u"F", u"S", 2, Value::Null(), Text(odd), Value::Null()), S_OK);
    ASSERT_EQ(SetValue(connection, kGuid, u"F", u"B", 3, Value::Null(), Value::Null(), Bytes({})), S_OK);
    // A value and a folder of one name are two rows.
    ASSERT_EQ(SetValue(connection, kGuid, u"", u"F", 1, Int(5), Value::Null(), Value::Null()), S_OK);
    // The procedure checks that the value sits in its own column.
    EXPECT_EQ(SetValue(connection, kGuid, u"", u"X", 1, Value::Null(), Text(u"x"), Value::Null()),
              ado::DB_E_ERRORSINCOMMAND);
    // The refused write is the one error the connection now lists.
    EXPECT_EQ(connection.ErrorCount(), 1);

    const ado::Rowset rows = Values(connection, u"{6b1e0c3a-42d1-4f0b-9a11-203344556677}");  // any case
    // Five rows: the folder F, the values I, S and B inside it, and the value F at the top; the
    // refused X left none.
    ASSERT_EQ(rows.rows.size(), 5u);
    const std::vector<std::u16string> columns = {u"Keyname",  u"ValueName", u"Type",
                                                 u"ValueInt", u"IntSize",   u"ValueStr",
                                                 u"StrSize",  u"ValueBin",  u"BinSize"};
    EXPECT_EQ(rows.columns, columns);
    const auto& intRow = rows.rows[1];
    EXPECT_EQ(intRow[3].kind, ValueKind::I4);
    EXPECT_EQ(intRow[3].integer, -1);
    EXPECT_EQ(intRow[4].integer, 4);
    const auto& strRow = rows.rows[2];
    EXPECT_EQ(strRow[5].text, odd) << "text keeps its code units, a lone surrogate and \"(null)\" included";
    EXPECT_EQ(strRow[6].integer, static_cast<int64_t>(odd.size() * 2));
    const auto& binRow = rows.rows[3];
    EXPECT_EQ(binRow[7].kind, ValueKind::Bytes) << "an empty byte string is no NULL";
    EXPECT_EQ(binRow[8].integer, 0);
    EXPECT_EQ(binRow[3].kind, ValueKind::Null);
    // The fifth row is the value F at the top level, type 1, beside the folder row of the same
    // name.
    EXPECT_EQ(Rows(connection, kGuid)[4],
              std::make_tuple(std::u16string(), std::u16string(u"F"), int64_t{1}));

    // Names compare by code unit: "f" is another row.
    ASSERT_EQ(SetValue(connection, kGuid, u"F", u"i", 1, Int(2), Value::Null(), Value::Null()), S_OK);
    ASSERT_EQ(SetValue(connection, kGuid, u"F", u"I", 2, Value::Null(), Text(u"now text"), Value::Null()),
              S_OK);
    // Five rows plus the new "i" makes 6; rewriting "I" as text replaced its row instead of adding
    // one.
    EXPECT_EQ(Rows(connection, kGuid).size(), 6u) << "a write of another type replaces the value";
}

TEST_F(AdoTest, DeleteFolderTakesItsSubtreeAndNothingThatOnlyLooksAlike) {
    const char16_t* const other = u"{00000000-0000-0000-0000-000000000001}";
    struct Row {
        const char16_t* guid;
        const char16_t* key;
        const char16_t* name;
    } rows[] = {
        {kGuid, u"", u"A%"} /* a value beside the folder */,
        {kGuid, u"A%", u"V"},
        {kGuid, u"A%\\B", u"V"},
        {kGuid, u"A%", u"B"},
        {kGuid, u"", u"AB"},
        {kGuid, u"AB", u"V"},
        {kGuid, u"A%B", u"V"},
        {kGuid, u"A_", u"V"},
        {other, u"A%", u"V"},
    };
    for (const Row& r : rows)
        ASSERT_EQ(SetValue(connection, r.guid, r.key, r.name, 1, Int(1), Value::Null(), Value::Null()), S_OK);
    // A folder row named A%, beside the value row of that name.
    ASSERT_EQ(SetValue(connection, kGuid, u"", u"A%", 0, Value::Null(), Value::Null(), Value::Null()), S_OK);
    LONG affected = 0;
    ASSERT_EQ(
        Call(connection, u"spDeleteFolder",
             {{ado::adVarWChar, Text(kGuid)}, {ado::adVarWChar, Text(u"")}, {ado::adVarWChar, Text(u"A%")}},
             &affected),
        S_OK);
    // Four rows go: the folder row, A%\V, A%\B and A%\B\V; the value A%, AB, A%B and A_ stay, and
    // so does the other entity's row.
    EXPECT_EQ(affected, 4);
    using R = std::tuple<std::u16string, std::u16string, int64_t>;
    EXPECT_EQ(Rows(connection, kGuid),
              (std::vector<R>{
                  {u"", u"A%", 1}, {u"", u"AB", 1}, {u"AB", u"V", 1}, {u"A%B", u"V", 1}, {u"A_", u"V", 1}}));
    EXPECT_EQ(Rows(connection, other).size(), 1u);

    ASSERT_EQ(Call(connection, u"spDeleteEntity", {{ado::adVarWChar, Text(kGuid)}}, &affected), S_OK);
    // The five rows that were left, all of this entity.
    EXPECT_EQ(affected, 5);
    EXPECT_TRUE(Rows(connection, kGuid).empty());
}

TEST_F(AdoTest, CommandsTakeOneStatementAndTheirParametersOnly) {
    ado::Command command;
    // A command without a connection is refused at once.
    EXPECT_EQ(command.put_ActiveConnection(nullptr), ado::adErrInvalidConnection);
    ASSERT_EQ(command.put_ActiveConnection(&connection), S_OK);
    // Each parameter's value must be of the kind its type names, and 7 is no type the command
    // takes.
    EXPECT_EQ(command.AppendParameter(ado::adInteger, Text(u"1")), ado::adErrInvalidArgument);
    EXPECT_EQ(command.AppendParameter(ado::adVarWChar, Int(1)), ado::adErrInvalidArgument);
    EXPECT_EQ(command.AppendParameter(7, Value::Null()), ado::adErrInvalidArgument);
    command.put_CommandText(u"UPDATE EntityVersion SET Version = ? WHERE Guid = ?");
    command.put_CommandType(ado::adCmdText);
    ASSERT_EQ(command.AppendParameter(ado::adInteger, Int(3)), S_OK);
    LONG affected = 99;
    EXPECT_EQ(command.Execute(&affected, ado::adExecuteNoRecords, nullptr), ado::DB_E_ERRORSINCOMMAND)
        << "two placeholders, one parameter";
    ASSERT_EQ(command.AppendParameter(ado::adVarWChar, Text(kGuid)), S_OK);
    EXPECT_EQ(command.Execute(&affected, ado::adExecuteNoRecords, nullptr), S_OK);
    // No EntityVersion row carries kGuid yet, so the statement runs and changes nothing.
    EXPECT_EQ(affected, 0) << "a write that changes no row";

    EXPECT_EQ(connection.Execute(u"SELECT Guid FROM EntityConfig", &affected, -1), S_OK);
    // A read reports -1 rows affected.
    EXPECT_EQ(affected, -1) << "a read";
    EXPECT_EQ(connection.Execute(u"SELECT 1; DELETE FROM EntityConfig", &affected, -1),
              ado::DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(Call(connection, u"spNoSuchProcedure", {}), ado::DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(Call(connection, u"spReadVersion", {}), ado::DB_E_ERRORSINCOMMAND) << "missing parameter";
    ado::Error error;
    ASSERT_EQ(connection.ErrorItem(0, &error), S_OK);
    EXPECT_EQ(error.number, ado::DB_E_ERRORSINCOMMAND);
    // Only one error is listed after several failed calls: each failing call leaves its own error.
    EXPECT_EQ(connection.ErrorItem(1, &error), ado::adErrItemNotFound);
    connection.ClearErrors();
    EXPECT_EQ(connection.ErrorCount(), 0);
}

TEST_F(AdoTest, RecordsetsReadTheRowsFetchedAtOpen) {
    ASSERT_EQ(
        Call(connection, u"spWriteVersion", {{ado::adVarWChar, Text(kGuid)}, {ado::adInteger, Int(0x2014F)}}),
        S_OK);
    ado::Command command;
    command.put_ActiveConnection(&connection);
    command.put_CommandText(u"spReadVersion");
    command.put_CommandType(ado::adCmdStoredProc);
    command.AppendParameter(ado::adVarWChar, Text(kGuid));
    ado::Recordset recordset;
    ASSERT_EQ(recordset.Open(command, ado::adOpenStatic, ado::adLockOptimistic), S_OK);
    std::shared_ptr<ado::Field> version;
    // Field names compare without regard to case.
    EXPECT_EQ(recordset.get_Field(u"VERSION", &version), S_OK);
    std::shared_ptr<ado::Field> missing;
    EXPECT_EQ(recordset.get_Field(u"Other", &missing), ado::adErrItemNotFound);
    // The only column has index 0.
    EXPECT_EQ(recordset.get_Field(1, &missing), ado::adErrItemNotFound);
    LONG count = 0;
    EXPECT_EQ(recordset.get_FieldCount(&count), S_OK);
    EXPECT_EQ(count, 1);

    ASSERT_EQ(Call(connection, u"spDeleteEntity", {{ado::adVarWChar, Text(kGuid)}}), S_OK);
    Value value;
    // Deleting the entity after the open does not reach the rows the recordset already holds.
    ASSERT_EQ(version->get_Value(&value), S_OK) << "the row was fetched when the recordset opened";
    EXPECT_EQ(value.integer, 0x2014F);
    bool eof = true;
    EXPECT_EQ(recordset.get_EOF(&eof), S_OK);
    EXPECT_FALSE(eof);
    EXPECT_EQ(recordset.MoveNext(), S_OK);
    EXPECT_EQ(recordset.get_EOF(&eof), S_OK);
    EXPECT_TRUE(eof);
    // Past the last row there is no current record to read.
    EXPECT_EQ(version->get_Value(&value), ado::adErrNoCurrentRecord);
    EXPECT_EQ(recordset.MoveNext(), ado::adErrNoCurrentRecord);
    EXPECT_EQ(recordset.MoveFirst(), S_OK);
    EXPECT_EQ(recordset.Close(), S_OK);
    EXPECT_EQ(version->get_Value(&value), ado::adErrObjectClosed);

    ado::Recordset none;
    // Cursor and lock types 3 (static, optimistic) are accepted even though the statement returns
    // no rows.
    ASSERT_EQ(none.Open(u"DELETE FROM EntityConfig", &connection, 3, 3, ado::adCmdText), S_OK);
    LONG state = 1;
    none.get_State(&state);
    EXPECT_EQ(state, ado::adStateClosed) << "a statement without rows leaves the recordset closed";
}

TEST_F(AdoTest, TransactionsAreSeenWholeByOtherConnections) {
    ado::Connection other;
    ASSERT_EQ(other.Open(kConnection, u"", u"", -1), S_OK);
    auto stamp = [&](ado::Connection& on) {
        ado::Rowset rows;
        EXPECT_EQ(Call(on, u"spGetChangeStamp", {}, nullptr, &rows), S_OK);
        // -1 when the procedure gave no row.
        return rows.rows.empty() ? -1 : rows.rows[0][0].integer;
    };
    const int64_t before = stamp(connection);

    ASSERT_EQ(connection.BeginTrans(nullptr), S_OK);
    // Transactions do not nest on one connection.
    EXPECT_EQ(connection.BeginTrans(nullptr), ado::XACT_E_XTIONEXISTS);
    ASSERT_EQ(SetValue(connection, kGuid, u"", u"V", 1, Int(1), Value::Null(), Value::Null()), S_OK);
    ASSERT_EQ(connection.RollbackTrans(), S_OK);
    // The rolled-back write never reached another connection.
    EXPECT_TRUE(Rows(other, kGuid).empty());
    EXPECT_EQ(connection.CommitTrans(), ado::XACT_E_NOTRANSACTION);

    ASSERT_EQ(connection.BeginTrans(nullptr), S_OK);
    ASSERT_EQ(SetValue(connection, kGuid, u"", u"V", 1, Int(1), Value::Null(), Value::Null()), S_OK);
    ASSERT_EQ(connection.CommitTrans(), S_OK);
    EXPECT_EQ(Rows(other, kGuid).size(), 1u);
    // A connection's own commits leave its stamp as it was, and another connection's commit
    // changes it, so the stamp reveals changes made elsewhere.
    EXPECT_EQ(stamp(connection), before) << "its own commits leave a connection's change stamp";

    const int64_t seen = stamp(connection);
    ASSERT_EQ(SetValue(other, kGuid, u"", u"W", 1, Int(2), Value::Null(), Value::Null()), S_OK);
    EXPECT_NE(stamp(connection), seen) << "another connection's commit changes it";
}

TEST_F(AdoTest, FailNthStatementCountsStatementsAndTransactionCalls) {
    // The log records statements from its construction until Take.
    ado::testing::StatementLog log;
    // The third statement or transaction call fails, with this description in the Errors.
    ado::testing::FailNthStatement(3, ado::DB_E_ERRORSINCOMMAND, u"full");
    ASSERT_EQ(connection.BeginTrans(nullptr), S_OK);                                                   // 1
    ASSERT_EQ(SetValue(connection, kGuid, u"", u"V", 1, Int(1), Value::Null(), Value::Null()), S_OK);  // 2
    EXPECT_EQ(connection.CommitTrans(), ado::DB_E_ERRORSINCOMMAND);                                    // 3
    ado::Error error;
    ASSERT_EQ(connection.ErrorItem(0, &error), S_OK);
    EXPECT_EQ(error.description, u"full");
    EXPECT_TRUE(Rows(connection, kGuid).empty()) << "a commit that fails keeps nothing";
    EXPECT_EQ(connection.BeginTrans(nullptr), S_OK) << "and leaves no transaction open";
    EXPECT_EQ(connection.RollbackTrans(), S_OK);

    // Parameters are logged as text: integers as digits, NULL as NULL; the read made by Rows is
    // the fourth statement.
    const std::vector<ado::testing::LoggedStatement> expected = {
        {u"BEGIN TRANSACTION", {}},  {u"spSetValue", {kGuid, u"", u"V", u"1", u"1", u"NULL", u"NULL"}},
        {u"COMMIT TRANSACTION", {}}, {u"spGetConfigValues", {kGuid}},
        {u"BEGIN TRANSACTION", {}},  {u"ROLLBACK TRANSACTION", {}},
    };
    EXPECT_EQ(log.Take(), expected);
}

// SQLite rolls a transaction back by itself when the disk fills. The statements that follow would run in
// autocommit, kept at once, and the rollback would undo nothing: they are refused until the transaction
// ends, and its commit fails.
TEST_F(AdoTest, ATransactionTheServerRolledBackRunsNothingMore) {
    for (const char16_t* name : {u"Before", u"After"})
        ASSERT_EQ(SetValue(connection, kGuid, u"", name, 1, Int(1), Value::Null(), Value::Null()), S_OK);
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "then committed" : "then rolled back");
        ASSERT_EQ(connection.BeginTrans(nullptr), S_OK);
        // Changed inside the transaction, so the later check shows that the server's rollback
        // undid this write too.
        ASSERT_EQ(SetValue(connection, kGuid, u"", u"Before", 1, Int(2), Value::Null(), Value::Null()), S_OK);
        {
            ado::testing::FullCatalogs full;
            // 64 << 10 is 65536 bytes, written while the disk is full.
            EXPECT_EQ(SetValue(connection, kGuid, u"", u"Big", 3, Value::Null(), Value::Null(),
                               Bytes(std::vector<uint8_t>(64 << 10, 0x5A))),
                      ado::DB_E_ERRORSINCOMMAND)
                << "the disk is full";
        }
        // After the server's rollback every statement is refused until the transaction ends, so
        // nothing can run in autocommit.
        EXPECT_EQ(SetValue(connection, kGuid, u"", u"After", 1, Int(2), Value::Null(), Value::Null()),
                  ado::DB_E_ERRORSINCOMMAND);
        ado::Error error;
        ASSERT_EQ(connection.ErrorItem(0, &error), S_OK);
        EXPECT_NE(error.description.find(u"Roll back the transaction"), std::u16string::npos);
        ado::Rowset rows;
        EXPECT_EQ(Call(connection, u"spGetConfigValues", {{ado::adVarWChar, Text(kGuid)}}, nullptr, &rows),
                  ado::DB_E_ERRORSINCOMMAND)
            << "reads too: they would not see the unit's writes";
        if (commit)
            EXPECT_NE(connection.CommitTrans(), S_OK);
        else
            EXPECT_EQ(connection.RollbackTrans(), S_OK);

        ado::Connection other;
        ASSERT_EQ(other.Open(kConnection, u"", u"", -1), S_OK);
        const ado::Rowset kept = Values(other, kGuid);
        // Before and After both still read 1 whichever way the transaction ended.
        ASSERT_EQ(kept.rows.size(), 2u) << "nothing of the unit is kept";
        for (const auto& row : kept.rows) EXPECT_EQ(row[ColumnOf(kept, u"ValueInt")].integer, 1);
        ASSERT_EQ(connection.BeginTrans(nullptr), S_OK) << "and the next transaction runs";
        ASSERT_EQ(connection.RollbackTrans(), S_OK);
    }
}

TEST_F(AdoTest, ALostConnectionFailsEveryCallAndStaysOpen) {
    ASSERT_EQ(connection.BeginTrans(nullptr), S_OK);
    ASSERT_EQ(SetValue(connection, kGuid, u"", u"V", 1, Int(1), Value::Null(), Value::Null()), S_OK);
    ado::testing::LoseConnections();

    ado::Connection later;
    ASSERT_EQ(later.Open(kConnection, u"", u"", -1), S_OK);
    // The connection that was lost had its open transaction undone, so its write is gone.
    EXPECT_TRUE(Rows(later, kGuid).empty()) << "the server rolled the dropped session back";
    EXPECT_EQ(SetValue(later, kGuid, u"", u"W", 1, Int(1), Value::Null(), Value::Null()), S_OK)
        << "and its write lock is free";

    EXPECT_EQ(connection.CommitTrans(), E_FAIL);
    EXPECT_EQ(SetValue(connection, kGuid, u"", u"V", 1, Int(1), Value::Null(), Value::Null()), E_FAIL);
    LONG state = 0;
    connection.get_State(&state);
    // The lost connection stays open, and each call on it fails with E_FAIL and a network error.
    EXPECT_EQ(state, ado::adStateOpen);
    ado::Error error;
    ASSERT_EQ(connection.ErrorItem(0, &error), S_OK);
    EXPECT_EQ(error.number, E_FAIL);
    EXPECT_NE(error.description.find(u"General network error"), std::u16string::npos);
}

// A recordset on a text command with its parameters.
HRESULT OpenRows(ado::Recordset& rows, ado::Connection& on, const char16_t* text, LONG lockType,
                 std::vector<std::pair<LONG, Value>> parameters = {}) {
    ado::Command command;
    command.put_ActiveConnection(&on);
    command.put_CommandText(text);
    command.put_CommandType(ado::adCmdText);
    for (auto& [type, value] : parameters) command.AppendParameter(type, std::move(value));
    return rows.Open(command, ado::adOpenStatic, lockType);
}

// Runs text and returns its rows; no affected count is asked for.
ado::Rowset Select(ado::Connection& on, const char16_t* text) {
    ado::Command command;
    command.put_ActiveConnection(&on);
    command.put_CommandText(text);
    command.put_CommandType(ado::adCmdText);
    ado::Rowset rows;
    EXPECT_EQ(command.Execute(nullptr, ado::adOptionUnspecified, &rows), S_OK);
    return rows;
}

TEST_F(AdoTest, OnlyTheRowsOfOneTableCanBeChanged) {
    // Shadow declares a column named rowid, and Keyless has no rowid at all, so neither gives rows
    // the recordset can address.
    for (const char16_t* ddl :
         {u"CREATE TABLE Shadow (rowid TEXT, z INTEGER)",
          u"CREATE TABLE Keyless (k TEXT PRIMARY KEY, v INTEGER) WITHOUT ROWID",
          u"INSERT INTO Shadow VALUES ('x', 1)", u"INSERT INTO Keyless VALUES ('a', 1)"})
        ASSERT_EQ(connection.Execute(ddl, nullptr, -1), S_OK);
    // One row in each table, so that every source below reads one row.
    ASSERT_EQ(
        Call(connection, u"spWriteVersion", {{ado::adVarWChar, Text(kGuid)}, {ado::adInteger, Int(0x2014F)}}),
        S_OK);
    ASSERT_EQ(SetValue(connection, kGuid, u"", u"V", 1, Int(1), Value::Null(), Value::Null()), S_OK);
    const std::u16string insertHeader =
        u"INSERT INTO EntityConfig (Guid) VALUES ('" + std::u16string(kGuid) + u"')";
    // A header row for kGuid, so the join, the UNION and the IN case each read one row.
    ASSERT_EQ(connection.Execute(insertHeader.c_str(), nullptr, -1), S_OK);
    struct Case {
        const char16_t* text;
        LONG lockType;
        bool changeable;
    } cases[] = {
        {u"SELECT Guid, Version FROM EntityVersion", ado::adLockOptimistic, true},
        {u" \n select * from EntityVersion where Version > 0 order by Guid", ado::adLockPessimistic, true},
        {u"SELECT Version FROM EntityVersion", ado::adLockBatchOptimistic, true},
        {u"SELECT Guid, Version FROM EntityVersion", ado::adLockReadOnly, false},
        {u"SELECT Guid, Version + 1 FROM EntityVersion", ado::adLockOptimistic, false},
        {u"SELECT Guid, Guid AS Again FROM EntityVersion", ado::adLockOptimistic, false},
        {u"SELECT DISTINCT Guid FROM EntityVersion", ado::adLockOptimistic, false},
        {u"SELECT v.Guid FROM EntityVersion v JOIN EntityConfig c ON c.Guid = v.Guid", ado::adLockOptimistic,
         false},
        {u"SELECT Version FROM EntityVersion, Keyless", ado::adLockOptimistic, false},
        {u"SELECT Guid FROM EntityVersion UNION SELECT Guid FROM EntityConfig", ado::adLockOptimistic, false},
        {u"SELECT Guid FROM EntityVersion WHERE Guid IN (SELECT Guid FROM ConfigValues)",
         ado::adLockOptimistic, false},
        {u"WITH V AS (SELECT * FROM EntityVersion) SELECT Guid FROM V", ado::adLockOptimistic, false},
        {u"SELECT z FROM Shadow", ado::adLockOptimistic, false},  // its "rowid" is a column of its own
        {u"SELECT v FROM Keyless", ado::adLockOptimistic, false},
        {u"SELECT name FROM sqlite_master WHERE name = 'Shadow'", ado::adLockOptimistic, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        ado::Recordset rows;
        ASSERT_EQ(OpenRows(rows, connection, c.text, c.lockType), S_OK);
        LONG count = 0;
        EXPECT_EQ(rows.get_RecordCount(&count), S_OK);
        EXPECT_EQ(count, 1) << "the rows read the same either way";
        // Errors are cleared so that item 0 belongs to this case.
        connection.ClearErrors();
        EXPECT_EQ(rows.AddNew(), c.changeable ? S_OK : ado::adErrFeatureNotAvailable);
        std::shared_ptr<ado::Field> first;
        ASSERT_EQ(rows.get_Field(0, &first), S_OK);
        // Writing a field is refused exactly when the rows cannot be changed.
        EXPECT_EQ(first->put_Value(Value::Null()) == ado::adErrFeatureNotAvailable, !c.changeable);
        if (!c.changeable) {
            ado::Error error;
            ASSERT_EQ(connection.ErrorItem(0, &error), S_OK) << "why is in the Errors";
            EXPECT_EQ(error.number, ado::adErrFeatureNotAvailable);
            EXPECT_NE(error.description.find(u"cannot be changed"), std::u16string::npos);
        }
    }
    ado::Recordset procedure;
    ASSERT_EQ(procedure.Open(u"spGetChangeStamp", &connection, ado::adOpenStatic, ado::adLockOptimistic,
                             ado::adCmdStoredProc),
              S_OK);
    // The rows of a procedure are never changeable.
    EXPECT_EQ(procedure.Delete(ado::adAffectCurrent), ado::adErrFeatureNotAvailable);
}

TEST_F(AdoTest, ChangedRowsAreWrittenAtOnceByTheirKey) {
    const char16_t* const other = u"{00000000-0000-0000-0000-000000000002}";
    // Each header is added through a recordset, leaving every column but Guid to its default.
    for (const char16_t* guid : {kGuid, other}) {
        ado::Recordset header;
        ASSERT_EQ(OpenRows(header, connection, u"SELECT Guid FROM EntityConfig", ado::adLockOptimistic),
                  S_OK);
        ASSERT_EQ(header.AddNew(), S_OK);
        ASSERT_EQ(SetField(header, u"Guid", Text(guid)), S_OK);
        ASSERT_EQ(header.Update(), S_OK);
    }
    ado::testing::StatementLog log;
    ado::Recordset rows;
    ASSERT_EQ(OpenRows(rows, connection, u"SELECT Guid, Name, EntityType FROM EntityConfig WHERE Name = ?",
                       ado::adLockOptimistic, {{ado::adVarWChar, Text(u"")}}),
              S_OK);
    LONG count = 0;
    ASSERT_EQ(rows.get_RecordCount(&count), S_OK);
    // Both headers took the default empty Name.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(FieldValue(rows, u"EntityType").integer, 254) << "the insert took the column's default";

    // Text that would end a quoted literal, so the logged statements show it travels as a
    // parameter only.
    const std::u16string hostile = u"x'; DROP TABLE EntityConfig; --";
    ASSERT_EQ(SetField(rows, u"Name", Text(hostile)), S_OK);
    EXPECT_EQ(FieldValue(rows, u"Name").text, hostile) << "the change shows before it is written";
    // Optimistic locking writes the pending change when the recordset moves.
    ASSERT_EQ(rows.MoveNext(), S_OK) << "the move writes the change";
    ASSERT_EQ(rows.Delete(ado::adAffectCurrent), S_OK);
    Value value;
    std::shared_ptr<ado::Field> name;
    ASSERT_EQ(rows.get_Field(u"Name", &name), S_OK);
    // The deleted row stays current, but its fields cannot be read until a move.
    EXPECT_EQ(name->get_Value(&value), ado::DB_E_DELETEDROW) << "a deleted row stays current until a move";
    EXPECT_EQ(rows.Delete(ado::adAffectCurrent), ado::DB_E_DELETEDROW);
    ASSERT_EQ(rows.get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(rows.AddNew(), S_OK);
    ASSERT_EQ(SetField(rows, u"Guid", Text(u"{00000000-0000-0000-0000-000000000003}")), S_OK);
    ASSERT_EQ(SetField(rows, u"EntityType", Int(7)), S_OK);
    // The insert lists only the columns that were set, Guid and EntityType; RETURNING rowid lets
    // the recordset read back the stored row.
    ASSERT_EQ(rows.Update(), S_OK);
    EXPECT_EQ(FieldValue(rows, u"Name").kind, ValueKind::Text) << "the stored row, its default Name too";

    // The row is written only while it holds what was read, its unique Guid too.
    const std::vector<ado::testing::LoggedStatement> expected = {
        {u"SELECT Guid, Name, EntityType FROM EntityConfig WHERE Name = ?", {u""}},
        {u"UPDATE main.\"EntityConfig\" SET \"Name\" = ? WHERE rowid = ? AND +\"Guid\" IS ? COLLATE BINARY "
         u"AND "
         u"+\"Name\" IS ? COLLATE BINARY AND +\"EntityType\" IS ? COLLATE BINARY RETURNING rowid",
         {hostile, u"1", kGuid, u"", u"254"}},
        {u"DELETE FROM main.\"EntityConfig\" WHERE rowid = ? AND +\"Guid\" IS ? COLLATE BINARY AND +\"Name\" "
         u"IS "
         u"? COLLATE BINARY AND +\"EntityType\" IS ? COLLATE BINARY RETURNING rowid",
         {u"2", u"{00000000-0000-0000-0000-000000000002}", u"", u"254"}},
        {u"INSERT INTO main.\"EntityConfig\" (\"Guid\", \"EntityType\") VALUES (?, ?) RETURNING rowid",
         {u"{00000000-0000-0000-0000-000000000003}", u"7"}},
    };
    EXPECT_EQ(log.Take(), expected) << "values travel as parameters only";

    ado::Connection reader;
    ASSERT_EQ(reader.Open(kConnection, u"", u"", -1), S_OK);
    // The first row has the changed Name; the second is the insert with EntityType 7, since row 2
    // was deleted.
    const ado::Rowset stored = Select(reader, u"SELECT Name, EntityType FROM EntityConfig ORDER BY rowid");
    ASSERT_EQ(stored.rows.size(), 2u);
    EXPECT_EQ(stored.rows[0][0].text, hostile);
    EXPECT_EQ(stored.rows[1][1].integer, 7);
}

TEST_F(AdoTest, BatchChangesWaitForUpdateBatchAndGoWholeOrNotAtAll) {
    for (const char16_t* guid : {u"{A}", u"{B}", u"{C}"})
        ASSERT_EQ(
            Call(connection, u"spWriteVersion", {{ado::adVarWChar, Text(guid)}, {ado::adInteger, Int(1)}}),
            S_OK);
    ado::Recordset rows;
    ASSERT_EQ(OpenRows(rows, connection, u"SELECT Guid, Version FROM EntityVersion ORDER BY Guid",
                       ado::adLockBatchOptimistic),
              S_OK);
    ASSERT_EQ(SetField(rows, u"Version", Int(2)), S_OK);  // {A}
    ASSERT_EQ(rows.MoveNext(), S_OK);
    // {B} is marked deleted, and only UpdateBatch will write that.
    ASSERT_EQ(rows.Delete(ado::adAffectCurrent), S_OK);  // {B}
    ASSERT_EQ(rows.AddNew(), S_OK);
    ASSERT_EQ(SetField(rows, u"Guid", Text(u"{C}")), S_OK);  // taken: the batch must fail
    ASSERT_EQ(SetField(rows, u"Version", Int(3)), S_OK);
    ASSERT_EQ(rows.Update(), S_OK);
    auto versions = [&] {
        std::vector<std::pair<std::u16string, int64_t>> out;
        for (const auto& row :
             Select(connection, u"SELECT Guid, Version FROM EntityVersion ORDER BY Guid").rows)
            out.emplace_back(row[0].text, row[1].integer);
        return out;
    };
    using V = std::vector<std::pair<std::u16string, int64_t>>;
    const V before = {{u"{A}", 1}, {u"{B}", 1}, {u"{C}", 1}};
    EXPECT_EQ(versions(), before) << "nothing is written before UpdateBatch";

    // The insert of {C} collides with the existing {C}, and the whole batch is refused.
    EXPECT_EQ(rows.UpdateBatch(ado::adAffectAll), ado::DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(versions(), before) << "the update and the delete went back with the failed insert";
    ASSERT_EQ(SetField(rows, u"Guid", Text(u"{D}")), S_OK);
    ASSERT_EQ(rows.UpdateBatch(ado::adAffectAll), S_OK) << "the kept changes were still there";
    // {B} is gone, {A} reads 2 and the added row went in as {D} with version 3.
    EXPECT_EQ(versions(), (V{{u"{A}", 2}, {u"{C}", 1}, {u"{D}", 3}}));
    // Nothing is pending now, so the batch writes nothing and succeeds.
    ASSERT_EQ(rows.UpdateBatch(ado::adAffectAll), S_OK);
    ASSERT_EQ(
        Call(connection, u"spWriteVersion", {{ado::adVarWChar, Text(u"{E}")}, {ado::adInteger, Int(1)}}),
        S_OK);
    // Marks every row the recordset holds ({A}, {C}, {D}) deleted; {E} was added afterwards and is
    // not among them.
    ASSERT_EQ(rows.Delete(ado::adAffectAll), S_OK);
    LONG count = 9;
    ASSERT_EQ(rows.get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(versions().size(), 4u);
    ASSERT_EQ(rows.UpdateBatch(ado::adAffectAll), S_OK);
    EXPECT_EQ(versions(), (V{{u"{E}", 1}})) << "a row the recordset did not hold stays";
}

TEST_F(AdoTest, AChangeThatCannotBeWrittenStaysInProgress) {
    ASSERT_EQ(Call(connection, u"spWriteVersion", {{ado::adVarWChar, Text(kGuid)}, {ado::adInteger, Int(1)}}),
              S_OK);
    ado::Recordset rows;
    ASSERT_EQ(OpenRows(rows, connection, u"SELECT Guid, Version FROM EntityVersion", ado::adLockOptimistic),
              S_OK);

    // The table's own checks: Version may not be NULL.
    ASSERT_EQ(SetField(rows, u"Version", Value::Null()), S_OK);
    EXPECT_EQ(rows.Update(), ado::DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(FieldValue(rows, u"Version").kind, ValueKind::Null) << "the change is still in progress";
    // A move must write the pending change first, so it fails with the same error and the row
    // stays current.
    EXPECT_EQ(rows.MoveNext(), ado::DB_E_ERRORSINCOMMAND) << "a move writes it first";
    ASSERT_EQ(SetField(rows, u"Version", Int(5)), S_OK);

    // A statement failing.
    ado::testing::FailNthStatement(1, ado::DB_E_ERRORSINCOMMAND, u"refused");
    EXPECT_EQ(rows.Update(), ado::DB_E_ERRORSINCOMMAND);
    ado::Error error;
    ASSERT_EQ(connection.ErrorItem(0, &error), S_OK);
    EXPECT_EQ(error.description, u"refused");

    // The row went meanwhile.
    ado::Connection other;
    ASSERT_EQ(other.Open(kConnection, u"", u"", -1), S_OK);
    ASSERT_EQ(Call(other, u"spDeleteEntity", {{ado::adVarWChar, Text(kGuid)}}), S_OK);
    // The UPDATE matched no row, since the row it read was deleted elsewhere.
    EXPECT_EQ(rows.Update(), ado::DB_E_CONCURRENCYVIOLATION);
    EXPECT_EQ(rows.Delete(ado::adAffectCurrent), ado::DB_E_CONCURRENCYVIOLATION);
    // The refused change is still there to read.
    EXPECT_EQ(FieldValue(rows, u"Version").integer, 5);

    // A transaction the server rolled back by itself runs no write.
    ASSERT_EQ(connection.BeginTrans(nullptr), S_OK);
    {
        ado::testing::FullCatalogs full;
        ASSERT_EQ(SetValue(connection, kGuid, u"", u"Big", 3, Value::Null(), Value::Null(),
                           Bytes(std::vector<uint8_t>(64 << 10, 0x5A))),
                  ado::DB_E_ERRORSINCOMMAND);
    }
    // AddNew writes the pending change first, and that write is refused in the transaction the
    // server rolled back.
    ASSERT_EQ(rows.AddNew(), ado::DB_E_ERRORSINCOMMAND) << "the change in progress is written first";
    ASSERT_EQ(connection.ErrorItem(0, &error), S_OK);
    EXPECT_NE(error.description.find(u"Roll back the transaction"), std::u16string::npos);
    ASSERT_EQ(connection.RollbackTrans(), S_OK);

    ado::testing::LoseConnections();
    EXPECT_EQ(rows.Update(), E_FAIL);
    ASSERT_EQ(connection.ErrorItem(0, &error), S_OK);
    EXPECT_NE(error.description.find(u"General network error"), std::u16string::npos);
    // Closing succeeds even though the change could never be written.
    EXPECT_EQ(rows.Close(), S_OK) << "closing drops the change";
}

TEST_F(AdoTest, AValueMustSuitItsColumnsType) {
    // Each column declares a different type, and a has none, so every case checks which value
    // kinds a column accepts.
    ASSERT_EQ(connection.Execute(u"CREATE TABLE Kinds (i INTEGER, r REAL, t TEXT, b BLOB, n NUMERIC, a)",
                                 nullptr, -1),
              S_OK);
    ASSERT_EQ(connection.Execute(u"INSERT INTO Kinds DEFAULT VALUES", nullptr, -1), S_OK);
    ado::Recordset rows;
    ASSERT_EQ(OpenRows(rows, connection, u"SELECT * FROM Kinds", ado::adLockOptimistic), S_OK);
    const Value nan = Value::Real(std::numeric_limits<double>::quiet_NaN());
    struct Case {
        const char16_t* column;
        Value value;
        bool fits;
    } cases[] = {
        {u"i", Int(1), true},
        {u"i", Value::Integer(ValueKind::Bool, -1), true},
        {u"i", Value::Real(1.0), false},
        {u"i", Text(u"1"), false},
        {u"r", Value::Real4(1.5f), true},
        {u"r", Int(2), true},
        {u"r", nan, false},  // SQLite would keep it as NULL
        {u"r", Value::OfDate(45000.5), true},
        {u"t", Text(u"x"), true},
        {u"t", Int(1), false},
        {u"t", Bytes({1}), false},
        {u"b", Bytes({}), true},
        {u"b", Text(u"x"), false},
        {u"n", Value::Real(2.5), true},
        {u"n", Text(u"2.5"), false},
        {u"a", Text(u"x"), true},
        {u"a", Bytes({1}), true},
        {u"a", Value::Integer(ValueKind::Error, 0), false},
        {u"a", Value::Integer(ValueKind::UI8, -1), false},  // beyond the signed 64 bits SQLite keeps
        {u"t", Value(), true},                              // Empty and Null fit every column
        {u"i", Value::Null(), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value.kind));
        EXPECT_EQ(SetField(rows, c.column, c.value), c.fits ? S_OK : ado::adErrDataConversion);
        if (c.fits) {
            EXPECT_EQ(FieldValue(rows, c.column).kind, c.value.kind);
        }
    }
    ASSERT_EQ(rows.Update(), S_OK);
    // The last value r took was the date, read back as the real it is stored as.
    EXPECT_EQ(FieldValue(rows, u"r").kind, ValueKind::R8) << "a date comes back as the real it is stored as";
    // The last value t took was Empty, which is written as NULL.
    EXPECT_EQ(FieldValue(rows, u"t").kind, ValueKind::Null) << "Empty is written as NULL";
}

TEST_F(AdoTest, RecordsetsMoveBothWaysAndOpenTheirSourceAgain) {
    const std::pair<const char16_t*, int> versions[] = {{u"{1}", 1}, {u"{2}", 2}, {u"{3}", 3}};
    for (const auto& [guid, version] : versions)
        ASSERT_EQ(Call(connection, u"spWriteVersion",
                       {{ado::adVarWChar, Text(guid)}, {ado::adInteger, Int(version)}}),
                  S_OK);
    ado::Recordset rows;
    // Open without arguments reruns the last source, and this recordset has none yet.
    EXPECT_EQ(rows.Open(ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText),
              ado::adErrInvalidConnection)
        << "no source yet";
    // A cache size must be at least 1.
    EXPECT_EQ(rows.put_CacheSize(0), ado::adErrInvalidArgument);
    EXPECT_EQ(rows.put_CacheSize(16), S_OK) << "also while closed";
    ASSERT_EQ(
        OpenRows(rows, connection, u"SELECT Version FROM EntityVersion WHERE Version > ? ORDER BY Version",
                 ado::adLockOptimistic, {{ado::adInteger, Int(0)}}),
        S_OK);
    EXPECT_EQ(rows.Open(ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText), ado::adErrObjectOpen);
    auto at = [&] { return FieldValue(rows, u"Version").integer; };
    ASSERT_EQ(rows.MoveLast(), S_OK);
    EXPECT_EQ(at(), 3);
    ASSERT_EQ(rows.MovePrevious(), S_OK);
    // Deletes version 2 at once under optimistic locking.
    ASSERT_EQ(rows.Delete(ado::adAffectCurrent), S_OK);  // 2
    ASSERT_EQ(rows.MovePrevious(), S_OK);
    EXPECT_EQ(at(), 1) << "the deleted row is passed over";
    ASSERT_EQ(rows.MovePrevious(), S_OK);
    std::shared_ptr<ado::Field> version;
    ASSERT_EQ(rows.get_Field(0, &version), S_OK);
    Value value;
    // MovePrevious from version 1 went before the first row.
    EXPECT_EQ(version->get_Value(&value), ado::adErrNoCurrentRecord) << "BOF";
    EXPECT_EQ(rows.MovePrevious(), ado::adErrNoCurrentRecord);
    ASSERT_EQ(rows.MoveNext(), S_OK);
    EXPECT_EQ(at(), 1);
    ASSERT_EQ(rows.MoveNext(), S_OK);
    EXPECT_EQ(at(), 3);
    LONG count = 0;
    ASSERT_EQ(rows.get_RecordCount(&count), S_OK);
    // Versions 1 and 3; the deleted 2 is no longer counted.
    EXPECT_EQ(count, 2);

    ASSERT_EQ(rows.Close(), S_OK);
    ASSERT_EQ(rows.Open(ado::adOpenStatic, ado::adLockReadOnly, ado::adCmdText), S_OK)
        << "the last source runs again, with its parameters";
    ASSERT_EQ(rows.get_RecordCount(&count), S_OK);
    // The rerun reads from the database, where version 2 is already gone.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rows.Delete(ado::adAffectCurrent), ado::adErrFeatureNotAvailable) << "read-only this time";

    std::shared_ptr<ado::Recordset> next = std::make_shared<ado::Recordset>();
    EXPECT_EQ(rows.NextRecordset(&next), S_OK);
    // NextRecordset answers null, because one statement gives one rowset, and it closes the
    // recordset.
    EXPECT_EQ(next, nullptr) << "one statement, one rowset";
    LONG state = ado::adStateOpen;
    rows.get_State(&state);
    EXPECT_EQ(state, ado::adStateClosed);
    EXPECT_EQ(rows.NextRecordset(&next), ado::adErrObjectClosed);
}

TEST_F(AdoTest, TheCommandTimeoutBoundsTheWaitForAnotherConnectionsLock) {
    ado::Connection other;
    // A negative timeout is refused.
    EXPECT_EQ(other.put_CommandTimeout(-1), ado::adErrInvalidArgument);
    ASSERT_EQ(other.put_CommandTimeout(1), S_OK) << "kept for the open";
    ASSERT_EQ(other.Open(kConnection, u"", u"", -1), S_OK);
    ASSERT_EQ(connection.BeginTrans(nullptr), S_OK);
    // The other connection waits for the lock at most its timeout of 1, then fails while the first
    // still holds it.
    EXPECT_EQ(other.BeginTrans(nullptr), ado::DB_E_ERRORSINCOMMAND) << "the lock stayed taken for the second";
    ASSERT_EQ(connection.CommitTrans(), S_OK);
    ASSERT_EQ(other.BeginTrans(nullptr), S_OK);
    ASSERT_EQ(other.RollbackTrans(), S_OK);
}

// Statements are prepared once and kept for the next run of the same text: each run still sees the
// database as it is then, holds nothing once it ended, and a failed run leaves nothing behind.
TEST_F(AdoTest, ATextRunAgainSeesTheDatabaseAsItIsNow) {
    ado::Connection other;
    ASSERT_EQ(other.Open(kConnection, u"", u"", -1), S_OK);
    ASSERT_EQ(connection.Execute(u"CREATE TABLE T (a INTEGER NOT NULL)", nullptr, -1), S_OK);
    const char16_t* const read = u"SELECT * FROM T ORDER BY a";
    const char16_t* const insert = u"INSERT INTO T (a) VALUES (?)";
    auto add = [&](ado::Connection& on, Value a) {
        ado::Command command;
        command.put_ActiveConnection(&on);
        command.put_CommandText(insert);
        command.put_CommandType(ado::adCmdText);
        command.AppendParameter(ado::adInteger, std::move(a));
        return command.Execute(nullptr, ado::adExecuteNoRecords, nullptr);
    };
    EXPECT_TRUE(Select(connection, read).rows.empty());

    ASSERT_EQ(add(other, Int(1)), S_OK);
    ado::Rowset rows = Select(connection, read);
    ASSERT_EQ(rows.rows.size(), 1u) << "another connection's commit";
    EXPECT_EQ(rows.rows[0][0].integer, 1);

    // With TRUNCATE, the first column reads 0 when no open read blocked the checkpoint.
    const ado::Rowset checkpoint = Select(other, u"PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_EQ(checkpoint.rows.size(), 1u);
    EXPECT_EQ(checkpoint.rows[0][0].integer, 0) << "no run left a read open that holds the log back";

    // The constraint refuses NULL, and the failed run must leave the prepared statement ready for
    // the next use.
    EXPECT_EQ(add(connection, Value::Null()), ado::DB_E_ERRORSINCOMMAND) << "NOT NULL";
    ASSERT_EQ(add(connection, Int(2)), S_OK) << "the failed run left nothing bound or open";

    // The table is changed by another connection, so a kept statement must see the new column.
    ASSERT_EQ(other.Execute(u"ALTER TABLE T ADD COLUMN b TEXT DEFAULT 'x'", nullptr, -1), S_OK);
    rows = Select(connection, read);
    ASSERT_EQ(rows.columns.size(), 2u) << "the table as it is now";
    ASSERT_EQ(rows.rows.size(), 2u);
    // The existing rows read the new column's default.
    EXPECT_EQ(rows.rows[1][1].text, u"x");

    // More texts than are kept: each still runs, and so does the first one again.
    for (int i = 0; i < 300; ++i) {
        // Each i gives its own text from its three digits; example: i = 123 gives "SELECT a + 3
        // FROM T WHERE a > 2 LIMIT 2", which makes 300 distinct texts.
        const std::u16string text = u"SELECT a + " + std::u16string(1, char16_t(u'0' + i % 10)) +
                                    u" FROM T WHERE a > " + std::u16string(1, char16_t(u'0' + i / 10 % 10)) +
                                    u" LIMIT " + std::u16string(1, char16_t(u'1' + i / 100));
        EXPECT_EQ(connection.Execute(text.c_str(), nullptr, -1), S_OK);
    }
    EXPECT_EQ(Select(connection, read).rows.size(), 2u);
    // The second run of the refused text is refused again, so no failed preparation was kept.
    for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(connection.Execute(u"SELECT 1; DELETE FROM T", nullptr, -1), ado::DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(Select(other, read).rows.size(), 2u);
    EXPECT_EQ(connection.Close(), S_OK);
}

}  // namespace
