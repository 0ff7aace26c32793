// Rows changed through a recordset: which selects can be changed, that they read as a read-only one does,
// and that a row is written only while it still holds what was read.
#include <gtest/gtest.h>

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

// Both fixture connections open this catalog, which is stored below the fixture's temporary server
// folder.
constexpr const char16_t* kConnection =
    u"PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=\\Vexarion;Initial Catalog=\"Rows\"";

// Keeps only the low byte of each code unit, which is exact for the ASCII text these tests use.
std::string Narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

// A value as "kind:value", so that rows compare kind and value alike.
std::string Described(const Value& v) {
    // The kind's number leads, so I4 3 gives "3:3" and Text "a" gives "8:a"; a real goes through
    // std::to_string (R8 2.5 gives "5:2.500000"), and bytes are compared by count only.
    std::string out = std::to_string(static_cast<int>(v.kind)) + ":";
    switch (v.kind) {
        case ValueKind::R4:
        case ValueKind::R8:
        case ValueKind::Date:
            return out + std::to_string(v.real);
        case ValueKind::Text:
            return out + Narrow(v.text);
        case ValueKind::Bytes:
            return out + std::to_string(v.bytes.size()) + " bytes";
        default:
            return out + std::to_string(v.integer);
    }
}

using Table = std::vector<std::vector<std::string>>;

Table Described(const std::vector<std::vector<Value>>& rows) {
    Table out;
    for (const auto& row : rows) {
        out.emplace_back();
        for (const Value& v : row) out.back().push_back(Described(v));
    }
    return out;
}

// A static cursor, with lockType choosing between a read-only and a changeable recordset; the
// HRESULT is returned so that callers can compare failures too.
HRESULT OpenRows(ado::Recordset& rows, ado::Connection& on, const char16_t* text, LONG lockType) {
    ado::Command command;
    command.put_ActiveConnection(&on);
    command.put_CommandText(text);
    command.put_CommandType(ado::adCmdText);
    return rows.Open(command, ado::adOpenStatic, lockType);
}

Table Select(ado::Connection& on, const char16_t* text) {
    ado::Command command;
    command.put_ActiveConnection(&on);
    command.put_CommandText(text);
    command.put_CommandType(ado::adCmdText);
    ado::Rowset rows;
    // The statement text is attached to a failure, so the failing query shows in the test output.
    EXPECT_EQ(command.Execute(nullptr, ado::adOptionUnspecified, &rows), S_OK) << Narrow(text);
    return Described(rows.rows);
}

// Every row of the recordset from the first on, each value as Described.
Table ReadAll(ado::Recordset& rows) {
    Table out;
    LONG columns = 0;
    EXPECT_EQ(rows.get_FieldCount(&columns), S_OK);
    // A recordset that cannot move to its first row reads as no rows at all.
    if (FAILED(rows.MoveFirst())) return out;
    // The loop ends on EOF or on a failing get_EOF; the result of MoveNext is not checked, so a
    // cursor that stops moving ends only through EOF.
    for (bool eof = false; SUCCEEDED(rows.get_EOF(&eof)) && !eof; rows.MoveNext()) {
        out.emplace_back();
        for (LONG i = 0; i < columns; ++i) {
            std::shared_ptr<ado::Field> field;
            Value value;
            EXPECT_EQ(rows.get_Field(i, &field), S_OK);
            // A missing field leaves an Empty value, which Described writes as "0:0".
            if (field) {
                EXPECT_EQ(field->get_Value(&value), S_OK);
            }
            out.back().push_back(Described(value));
        }
    }
    return out;
}

// Parts: a table whose key (Code) is a column of its own, so that rowids can be given again; two of its
// rows share a name.
class ChangedRowsTest : public ::testing::Test {
protected:
    ChangedRowsTest() {
        // Two connections to one catalog: `connection` reads and writes through recordsets, and
        // `other` meddles and observes as a separate session.
        EXPECT_EQ(connection.Open(kConnection, u"", u"", -1), S_OK);
        EXPECT_EQ(other.Open(kConnection, u"", u"", -1), S_OK);
        // Code is a TEXT primary key, so rowid is a separate column that SQLite may hand out
        // again, and Name's NOCASE collation lets a change of case alone test how rows are
        // compared.
        EXPECT_EQ(connection.Execute(
                      u"CREATE TABLE Parts (Code TEXT PRIMARY KEY, Name TEXT COLLATE NOCASE, Qty INTEGER)",
                      nullptr, -1),
                  S_OK);
        Restore();
    }
    // The rows of the start, with their rowids 1 to 3.
    void Restore() {
        // After the DELETE the table is empty, and SQLite gives the next rowid as the largest plus
        // one, or 1 on an empty table without AUTOINCREMENT; that is why the rows get rowids 1, 2
        // and 3 again.
        for (const char16_t* sql :
             {u"DELETE FROM Parts", u"INSERT INTO Parts VALUES ('a', 'p', 3)",
              u"INSERT INTO Parts VALUES ('b', 'q', 1)", u"INSERT INTO Parts VALUES ('c', 'p', 2)"})
            EXPECT_EQ(other.Execute(sql, nullptr, -1), S_OK) << Narrow(sql);
    }
    // The armed fault is process-wide, so each test disarms it to keep it from firing in the next
    // test.
    ~ChangedRowsTest() override { ado::testing::FailNthStatement(0); }

    // Reads through `other` and includes rowid, so a row replaced under the same rowid still shows
    // as different.
    Table Stored() { return Select(other, u"SELECT rowid, Code, Name, Qty FROM Parts ORDER BY rowid"); }

    // Declared before the connections, so it is built before they open and destroyed after they
    // close, which its class requires.
    ado::testing::TemporaryServerFolder root;
    ado::Connection connection;
    ado::Connection other;
};

// Each select is opened read-only and changeable: both must succeed or fail alike and read the
// same rows in order, and then deleting the first row must either work or be refused with the
// expected reason.
TEST_F(ChangedRowsTest, AChangeableRecordsetReadsTheRowsAReadOnlyOneReads) {
    constexpr const char16_t* kGrouped = u"grouped";
    struct Case {
        const char16_t* text;
        const char16_t* refusal;  // null: the rows can be changed
    } cases[] = {
        {u"SELECT Name, Qty FROM Parts ORDER BY 2", nullptr},
        {u"SELECT Code, Name FROM Parts ORDER BY 2 DESC, 1", nullptr},
        {u"SELECT * FROM Parts ORDER BY 3", nullptr},
        {u"SELECT Qty AS rowid, Name FROM Parts ORDER BY rowid DESC", nullptr},
        {u"SELECT Name FROM Parts WHERE Name <> 'GROUP BY' ORDER BY Qty", nullptr},
        {u"SELECT Name AS \"distinct\" /* DISTINCT */ FROM Parts -- HAVING\n ORDER BY \"distinct\", Qty",
         nullptr},
        {u"SELECT ALL Code FROM Parts ORDER BY Code", nullptr},
        {u"SELECT Name FROM Parts GROUP BY Name ORDER BY Name", kGrouped},
        {u"SELECT Name, Qty FROM Parts GROUP BY 1 ORDER BY 1", kGrouped},
        {u"select Name from Parts group by Name having count(*) > 1", kGrouped},
        {u"SELECT Name FROM Parts HAVING max(Qty) > 0", kGrouped},
        {u"SELECT DISTINCT Name FROM Parts ORDER BY Name", kGrouped},
        {u"SELECT distinct Name, Qty FROM Parts ORDER BY 2", kGrouped},
        {u"SELECT Name, count(*) FROM Parts GROUP BY Name", u"cannot be changed"},
        {u"SELECT Qty FROM Parts ORDER BY 2", u"cannot be changed"},  // no second column: fails both ways
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        ado::Recordset readOnly, changeable;
        const HRESULT read = OpenRows(readOnly, connection, c.text, ado::adLockReadOnly);
        // The changeable open must fail exactly when the read-only one fails, and with the same
        // code.
        ASSERT_EQ(OpenRows(changeable, connection, c.text, ado::adLockOptimistic), read);
        if (FAILED(read)) continue;
        EXPECT_EQ(ReadAll(changeable), ReadAll(readOnly)) << "the same rows in the same order";
        // Clearing first makes ErrorItem(0) the error of this Delete.
        connection.ClearErrors();
        ASSERT_EQ(changeable.MoveFirst(), S_OK);
        EXPECT_EQ(changeable.Delete(ado::adAffectCurrent), c.refusal ? ado::adErrFeatureNotAvailable : S_OK);
        if (c.refusal) {
            ado::Error error;
            ASSERT_EQ(connection.ErrorItem(0, &error), S_OK);
            EXPECT_NE(error.description.find(c.refusal), std::u16string::npos) << Narrow(error.description);
        } else {
            // The read-only recordset was opened before the delete, and the test relies on it
            // still reading the old rows; without its first row they are what a fresh read must
            // give.
            Table rest = ReadAll(readOnly);
            rest.erase(rest.begin());
            ado::Recordset after;
            ASSERT_EQ(OpenRows(after, connection, c.text, ado::adLockReadOnly), S_OK);
            EXPECT_EQ(ReadAll(after), rest) << "the row deleted was the first one read";
            // Puts the deleted row back, so the next case starts from the three rows.
            Restore();
        }
    }
}

// What another connection does to the row between the read and the write.
struct Meddling {
    const char* what;
    std::vector<const char16_t*> statements;
    // True when the write must fail with DB_E_CONCURRENCYVIOLATION and store nothing.
    bool conflict;
};

// The key changing conflicts, even though Code is not read, because the check also compares Code.
// A change of case conflicts, because the comparison is binary despite NOCASE. Writing the same
// values back does not conflict, because rows are compared by value.
const Meddling kMeddlings[] = {
    {"a column read changed", {u"UPDATE Parts SET Qty = 9 WHERE Code = 'c'"}, true},
    {"its key changed, every column read as it was", {u"UPDATE Parts SET Code = 'z' WHERE Code = 'c'"}, true},
    {"its text changed in case only", {u"UPDATE Parts SET Name = 'P' WHERE Code = 'c'"}, true},
    {"its number changed to a text", {u"UPDATE Parts SET Qty = '2x' WHERE Code = 'c'"}, true},
    {"deleted", {u"DELETE FROM Parts WHERE Code = 'c'"}, true},
    // The last row's rowid is given again to the next row inserted.
    {"replaced by another row, the same columns read",
     {u"DELETE FROM Parts WHERE Code = 'c'", u"INSERT INTO Parts VALUES ('d', 'p', 2)"},
     true},
    {"replaced by another row",
     {u"DELETE FROM Parts WHERE Code = 'c'", u"INSERT INTO Parts VALUES ('e', 'r', 7)"},
     true},
    {"written again as it was", {u"UPDATE Parts SET Qty = 2, Name = 'p' WHERE Code = 'c'"}, false},
    {"another row changed", {u"UPDATE Parts SET Qty = 8 WHERE Code = 'a'"}, false},
};

// The change of the recordset's row of Code 'c', before the other connection meddles and after it.
struct Change {
    const char* what;
    LONG lockType;
    HRESULT (*prepare)(ado::Recordset&);  // before the meddling
    HRESULT (*write)(ado::Recordset&);    // after it
};

HRESULT ToRowC(ado::Recordset& rows) {
    // Rows in Qty order: b (1), c (2), a (3).
    HRESULT hr = rows.MoveFirst();
    return SUCCEEDED(hr) ? rows.MoveNext() : hr;
}

// Each change is prepared before the meddling and written after it; the lock type decides whether
// the write goes out on Update or Delete, or later on UpdateBatch.
const Change kChanges[] = {
    {"Update", ado::adLockOptimistic,
     [](ado::Recordset& rows) {
         const HRESULT hr = ToRowC(rows);
         return SUCCEEDED(hr) ? SetField(rows, u"Name", Value::OfText(u"new")) : hr;
     },
     [](ado::Recordset& rows) { return rows.Update(); }},
    {"Delete", ado::adLockPessimistic, ToRowC,
     [](ado::Recordset& rows) { return rows.Delete(ado::adAffectCurrent); }},
    {"batch Update", ado::adLockBatchOptimistic,
     [](ado::Recordset& rows) {
         // Another row's change goes back with the conflicting one.
         HRESULT hr = rows.MoveFirst();
         if (SUCCEEDED(hr)) hr = SetField(rows, u"Qty", Value::Integer(ValueKind::I4, 5));
         if (SUCCEEDED(hr)) hr = rows.MoveNext();
         if (SUCCEEDED(hr)) hr = SetField(rows, u"Qty", Value::Integer(ValueKind::I4, 6));
         return SUCCEEDED(hr) ? rows.Update() : hr;
     },
     [](ado::Recordset& rows) { return rows.UpdateBatch(ado::adAffectAll); }},
    {"batch Delete", ado::adLockBatchOptimistic,
     [](ado::Recordset& rows) {
         // In Qty order b, c, a: b is deleted and then the move reaches c, which is deleted too.
         HRESULT hr = rows.MoveFirst();
         if (SUCCEEDED(hr)) hr = rows.Delete(ado::adAffectCurrent);
         if (SUCCEEDED(hr)) hr = rows.MoveNext();
         return SUCCEEDED(hr) ? rows.Delete(ado::adAffectCurrent) : hr;
     },
     [](ado::Recordset& rows) { return rows.UpdateBatch(ado::adAffectAll); }},
};

// Runs all 4 changes against all 9 meddlings, 36 cases, and restores the three rows after each
// one.
TEST_F(ChangedRowsTest, ARowIsWrittenOnlyWhileItHoldsWhatWasRead) {
    const Table initial = Stored();
    for (const Change& change : kChanges) {
        for (const Meddling& meddling : kMeddlings) {
            SCOPED_TRACE(std::string(change.what) + ", the row " + meddling.what);
            ado::Recordset rows;
            ASSERT_EQ(
                OpenRows(rows, connection, u"SELECT Name, Qty FROM Parts ORDER BY Qty", change.lockType),
                S_OK);
            ASSERT_EQ(change.prepare(rows), S_OK);
            for (const char16_t* sql : meddling.statements) ASSERT_EQ(other.Execute(sql, nullptr, -1), S_OK);
            // Snapshot after the meddling, so a conflict can be shown to write nothing at all.
            const Table meddled = Stored();
            connection.ClearErrors();
            if (meddling.conflict) {
                EXPECT_EQ(change.write(rows), ado::DB_E_CONCURRENCYVIOLATION);
                EXPECT_EQ(Stored(), meddled) << "nothing is written";
                ado::Error error;
                ASSERT_EQ(connection.ErrorItem(0, &error), S_OK);
                EXPECT_NE(error.description.find(u"changed since it was last read"), std::u16string::npos);
            } else {
                EXPECT_EQ(change.write(rows), S_OK);
                // A write with no conflict must leave the table different from the meddled one.
                EXPECT_NE(Stored(), meddled) << "written";
            }
            ASSERT_EQ(rows.Close(), S_OK);
            Restore();
            // Guards against the restore leaving rowids or values behind, so every case starts
            // alike.
            ASSERT_EQ(Stored(), initial);
        }
    }
}

TEST_F(ChangedRowsTest, ARowWrittenIsCheckedAgainstWhatItHoldsSinceAndTheSeamSeesTheCheck) {
    ado::Recordset rows;
    ASSERT_EQ(OpenRows(rows, connection, u"SELECT Name, Qty FROM Parts ORDER BY Qty", ado::adLockOptimistic),
              S_OK);
    ASSERT_EQ(ToRowC(rows), S_OK);
    // Created after the recordset is positioned, so only the two updates and the delete are
    // logged.
    ado::testing::StatementLog log;
    ASSERT_EQ(SetField(rows, u"Qty", Value::Integer(ValueKind::I4, 4)), S_OK);
    ASSERT_EQ(rows.Update(), S_OK);
    ASSERT_EQ(SetField(rows, u"Name", Value::OfText(u"s")), S_OK);
    ASSERT_EQ(rows.Update(), S_OK) << "checked against what the first write stored";
    ASSERT_EQ(rows.Delete(ado::adAffectCurrent), S_OK);
    // Each write sends the new value, the rowid 3, and then Name, Qty and Code as last read or
    // written; so the second update checks Qty 4, the value the first update stored, and the
    // delete checks Name "s".
    const std::vector<ado::testing::LoggedStatement> expected = {
        {u"UPDATE main.\"Parts\" SET \"Qty\" = ? WHERE rowid = ? AND +\"Name\" IS ? COLLATE BINARY AND "
         u"+\"Qty\" IS ? COLLATE BINARY AND +\"Code\" IS ? COLLATE BINARY RETURNING rowid",
         {u"4", u"3", u"p", u"2", u"c"}},
        {u"UPDATE main.\"Parts\" SET \"Name\" = ? WHERE rowid = ? AND +\"Name\" IS ? COLLATE BINARY AND "
         u"+\"Qty\" IS ? COLLATE BINARY AND +\"Code\" IS ? COLLATE BINARY RETURNING rowid",
         {u"s", u"3", u"p", u"4", u"c"}},
        {u"DELETE FROM main.\"Parts\" WHERE rowid = ? AND +\"Name\" IS ? COLLATE BINARY AND +\"Qty\" IS ? "
         u"COLLATE BINARY AND +\"Code\" IS ? COLLATE BINARY RETURNING rowid",
         {u"3", u"s", u"4", u"c"}},
    };
    EXPECT_EQ(log.Take(), expected) << "the values read travel as parameters";
    // Rows a and b remain, with rowids 1 and 2, for example rowid 1 I4 gives "3:1".
    EXPECT_EQ(Stored(), (Table{{"3:1", "8:a", "8:p", "3:3"}, {"3:2", "8:b", "8:q", "3:1"}}));
}

TEST_F(ChangedRowsTest, ATableAnotherConnectionChangedIsReadAsItIsNow) {
    ado::Recordset rows;
    // The table's columns are looked up once by this open; after `other` adds Note, the reopen
    // must include it and be able to write it.
    ASSERT_EQ(OpenRows(rows, connection, u"SELECT * FROM Parts ORDER BY Qty", ado::adLockOptimistic), S_OK);
    ASSERT_EQ(rows.Close(), S_OK);
    ASSERT_EQ(other.Execute(u"ALTER TABLE Parts ADD COLUMN Note TEXT DEFAULT 'n'", nullptr, -1), S_OK);
    ASSERT_EQ(OpenRows(rows, connection, u"SELECT * FROM Parts ORDER BY Qty", ado::adLockOptimistic), S_OK);
    EXPECT_EQ(
        ReadAll(rows),
        (Table{{"8:b", "8:q", "3:1", "8:n"}, {"8:c", "8:p", "3:2", "8:n"}, {"8:a", "8:p", "3:3", "8:n"}}));
    ASSERT_EQ(ToRowC(rows), S_OK);
    ASSERT_EQ(SetField(rows, u"Note", Value::OfText(u"m")), S_OK);
    ASSERT_EQ(rows.Update(), S_OK);
    EXPECT_EQ(Select(other, u"SELECT Code FROM Parts WHERE Note = 'm'"), (Table{{"8:c"}}));
}

// After Update a row holds what a new read of it gives, whatever the column's declared type makes of a
// number.
TEST_F(ChangedRowsTest, AWrittenRowHoldsWhatANewReadGives) {
    // SQLite gives r, f and d REAL affinity, n and t NUMERIC, i INTEGER, and a none; each case
    // writes one value and checks the kind that a new read hands out.
    ASSERT_EQ(connection.Execute(u"CREATE TABLE Kinds (r REAL, f FLOAT, d DOUBLE PRECISION, n NUMERIC, "
                                 u"t DATETIME, i INTEGER, a)",
                                 nullptr, -1),
              S_OK);
    // A single row of NULLs, so the recordset has one row to write over and over.
    ASSERT_EQ(connection.Execute(u"INSERT INTO Kinds DEFAULT VALUES", nullptr, -1), S_OK);
    struct Case {
        const char16_t* column;
        Value value;
        ValueKind kind;
    } cases[] = {
        {u"r", Value::Integer(ValueKind::I4, 2), ValueKind::R8},
        {u"f", Value::Integer(ValueKind::I8, -7), ValueKind::R8},
        {u"d", Value::Real(45352.0), ValueKind::R8},
        {u"r", Value::OfDate(45352.0), ValueKind::R8},
        {u"n", Value::Real(2.0), ValueKind::I4},  // a whole number is kept as an integer
        {u"n", Value::Real(2.5), ValueKind::R8},
        {u"t", Value::OfDate(45352.0), ValueKind::I4},
        {u"i", Value::Integer(ValueKind::Bool, -1), ValueKind::I4},
        {u"a", Value::Real(3.0), ValueKind::R8},
    };
    ado::Recordset rows;
    // One recordset and one row for every case; each Update overwrites one column of it.
    ASSERT_EQ(OpenRows(rows, connection, u"SELECT * FROM Kinds", ado::adLockOptimistic), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.column) + " " + Described(c.value));
        ASSERT_EQ(SetField(rows, c.column, c.value), S_OK);
        ASSERT_EQ(rows.Update(), S_OK);
        const std::u16string read = u"SELECT " + std::u16string(c.column) + u" FROM Kinds";
        const Table fresh = Select(other, read.c_str());
        // The recordset's copy after Update must equal what `other` reads fresh, kind and value
        // alike.
        EXPECT_EQ(Described(FieldValue(rows, c.column)), fresh.at(0).at(0));
        EXPECT_EQ(FieldValue(rows, c.column).kind, c.kind);
    }
}

}  // namespace
