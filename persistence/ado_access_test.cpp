// The ADO access layer: the field rules, IsUsable, and statements with parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "persistence/ado_connection.h"
#include "persistence/ado_field.h"
#include "persistence/ado_recordset.h"
#include "platform/ado/ado_test_seams.h"

namespace {

using ado::Value;
using ado::ValueKind;

constexpr const WCHAR* kConnection =
    u"PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=\\Vexarion;Initial Catalog=\"Access\"";
constexpr const WCHAR* kGuid = u"{6B1E0C3A-42D1-4F0B-9A11-203344556677}";

// Wraps a value in a detached field named F, so the field rules can be checked without a
// connection or recordset.
TAdoField FieldOf(Value value) {
    return TAdoField(ado::Field::Detached(u"F", std::move(value)));
}

// Each case names the value's kind, and a case that fails must leave the output at its sentinel.
// Signed 1- and 2-byte kinds widen with their sign, so I2 -1 reads as 0xFFFFFFFF and I1 -128 as
// 0xFFFFFF80. I8 fails even for 5, because only the kind decides.
TEST(AdoField, GetIntByTheValuesType) {
    struct Case {
        Value value;
        bool ok;
        uint32_t out;
    } cases[] = {
        {Value::Integer(ValueKind::Bool, -1), true, 1},  // VARIANT_TRUE
        {Value::Integer(ValueKind::Bool, 0), true, 0},
        {Value::Integer(ValueKind::I2, -1), true, 0xFFFFFFFF},  // 0xFFFF as a signed small integer
        {Value::Integer(ValueKind::I1, -128), true, 0xFFFFFF80},
        {Value::Integer(ValueKind::UI1, 255), true, 255},
        {Value::Integer(ValueKind::UI2, 0xFFFF), true, 0xFFFF},
        {Value::Integer(ValueKind::I4, -2), true, 0xFFFFFFFE},
        {Value::Integer(ValueKind::UI4, 0xFFFFFFFF), true, 0xFFFFFFFF},
        {Value::Integer(ValueKind::Int, 7), true, 7},
        {Value::Integer(ValueKind::UInt, 8), true, 8},
        // An integer beyond 32 bits cannot be read as one: its high bits would be lost.
        {Value::Integer(ValueKind::I8, 0x100000001), false, 0},
        {Value::Integer(ValueKind::I8, 5), false, 0},
        {Value::Null(), false, 0},
        {Value::OfText(u"12"), false, 0},
        {Value::Real(1.0), false, 0},
        {Value::OfBytes({1, 2, 3, 4}), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value.kind));
        // 0xA5A5A5A5 is a sentinel that no case expects, so an unchanged value shows that a failed
        // read wrote nothing.
        uint32_t out = 0xA5A5A5A5;
        EXPECT_EQ(FieldOf(c.value).GetInt(&out), c.ok);
        EXPECT_EQ(out, c.ok ? c.out : 0xA5A5A5A5u) << "a failed read writes nothing";
    }
    uint32_t out = 0;
    // A default-constructed field has nothing bound, so its read fails before any kind is looked
    // at.
    EXPECT_FALSE(TAdoField().GetInt(&out)) << "no field bound";
}

// The capacity counts the terminator: 63 characters fit in 64 but 64 do not, and an empty text
// needs a capacity of 1 while any text fails with 0. The integer -42 becomes the three digits
// "-42", which fit in 4. A byte string has no text.
TEST(AdoField, GetTextNeedsRoomForTheTerminator) {
    struct Case {
        Value value;
        uint32_t capacity;
        bool ok;
        std::u16string text;
    } cases[] = {
        {Value::OfText(std::u16string(64, u'x')), 64, false, u""},
        {Value::OfText(std::u16string(63, u'x')), 64, true, std::u16string(63, u'x')},
        {Value::OfText(u""), 1, true, u""},
        {Value::OfText(u"a"), 0, false, u""},
        {Value::Null(), 1, true, u""},  // NULL reads as the empty text
        {Value::Integer(ValueKind::I4, -42), 4, true, u"-42"},
        {Value::OfBytes({0x41, 0}), 10, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        WCHAR buffer[80];
        // Filling the buffer with '#' lets a failed case show that not even the first character
        // was written.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(FieldOf(c.value).GetText(buffer, c.capacity), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::u16string(buffer), c.text);
        } else {
            EXPECT_EQ(buffer[0], u'#') << "nothing copied";
        }
    }
    TStringEx any;
    // GetString takes no capacity, so a 5000-character text comes back whole.
    ASSERT_TRUE(FieldOf(Value::OfText(std::u16string(5000, u'n'))).GetString(any));
    EXPECT_EQ(any.GetLength(), 5000u);
}

// Each buffer is one byte longer than its capacity and filled with 0xEE. After a success the byte
// just past the copied value must still be 0xEE, and after a failure the first byte must. A
// 5000-byte value into 4096 bytes fails and leaves the size at 4096, while an empty value succeeds
// even with capacity 0.
TEST(AdoField, GetBytesCopiesOnlyWhatFits) {
    std::vector<uint8_t> large(5000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i);
    struct Case {
        std::vector<uint8_t> value;
        int32_t capacity;
        bool ok;
        int32_t size;
    } cases[] = {
        {large, 4096, false, 4096},  // a 5000-byte value into a 4096-byte buffer
        {large, 5000, true, 5000},  {{1, 2, 3}, 16, true, 3}, {{}, 0, true, 0}, {{1}, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.size());
        std::vector<uint8_t> buffer(static_cast<size_t>(c.capacity) + 1, 0xEE);
        int32_t size = c.capacity;
        EXPECT_EQ(FieldOf(Value::OfBytes(c.value)).GetBytes(buffer.data(), &size), c.ok);
        EXPECT_EQ(size, c.size);
        if (c.ok) {
            EXPECT_TRUE(std::equal(c.value.begin(), c.value.end(), buffer.begin()));
        }
        EXPECT_EQ(buffer[c.ok ? c.value.size() : 0], 0xEE) << "nothing written past what fits";
    }
    int32_t size = 10;
    uint8_t buffer[10];
    EXPECT_FALSE(FieldOf(Value::Null()).GetBytes(buffer, &size)) << "NULL is no byte string";
    EXPECT_FALSE(FieldOf(Value::OfText(u"ab")).GetBytes(buffer, &size));
    uint32_t actual = 0;
    // GetActualSize reports the full 5000 bytes that GetBytes refused to copy into 4096.
    EXPECT_TRUE(FieldOf(Value::OfBytes(large)).GetActualSize(&actual));
    EXPECT_EQ(actual, 5000u);
}

// Each test gets its own temporary server folder, created and removed with the fixture, and calls
// FailNthStatement with 0 when it ends.
class AdoAccessTest : public ::testing::Test {
protected:
    ~AdoAccessTest() override { ado::testing::FailNthStatement(0); }
    ado::testing::TemporaryServerFolder server;
};

// A closed connection answers -1 for its state and its error count, and it refuses a transaction.
// Once it is open, each case makes the first statement fail with a given number and text. Only
// E_FAIL with a network-failure description marks the connection unusable. The same network
// wording under DB_E_ERRORSINCOMMAND does not, and neither does a syntax error.
TEST_F(AdoAccessTest, IsUsableTellsADroppedConnection) {
    TAdoConnection connection;
    EXPECT_FALSE(connection.IsUsable()) << "closed";
    EXPECT_EQ(connection.GetState(), -1);
    EXPECT_EQ(connection.GetErrorCount(), -1);
    EXPECT_FALSE(connection.BeginTrans());
    ASSERT_TRUE(connection.Open(kConnection, u"", u""));
    EXPECT_TRUE(connection.IsUsable());

    struct Case {
        HRESULT number;
        const char16_t* description;
        bool usable;
    } cases[] = {
        {E_FAIL,
         u"[DBNETLIB][ConnectionRead (recv()).]General NETWORK ERROR. Check your network documentation.",
         false},
        {E_FAIL, u"[DBNETLIB]Communication link failure: Connection Failure", false},
        {E_FAIL, u"Syntax error near 'x'", true},
        {ado::DB_E_ERRORSINCOMMAND, u"General network error.", true},  // another number does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.number));
        ado::testing::FailNthStatement(1, c.number, c.description);
        uint32_t affected = 99;
        EXPECT_FALSE(connection.Execute(u"SELECT 1", &affected, ado::adCmdText));
        // The failed Execute still writes 0 to the affected count, overwriting the 99.
        EXPECT_EQ(affected, 0u);
        EXPECT_EQ(connection.GetErrorCount(), 1);
        TAdoError error;
        ASSERT_TRUE(connection.GetError(0, error));
        EXPECT_EQ(error.GetNumber(), c.number);
        EXPECT_EQ(std::u16string(error.GetDescription()), c.description);
        EXPECT_EQ(connection.IsUsable(), c.usable);
        // An unusable connection stays in the open state, because IsUsable judges by the errors
        // and not by the state. ClearErrors makes it usable again.
        EXPECT_EQ(connection.GetState(), ado::adStateOpen);
        EXPECT_TRUE(connection.ClearErrors());
        EXPECT_TRUE(connection.IsUsable());
    }
    // Once the connection is lost, a transaction cannot begin. Close still answers true the first
    // time and false on a connection that is already closed.
    ado::testing::LoseConnections();
    EXPECT_FALSE(connection.BeginTrans());
    EXPECT_FALSE(connection.IsUsable());
    EXPECT_TRUE(connection.Close());
    EXPECT_FALSE(connection.Close());
}

// Values travel only as parameters. The text containing a quote and a DELETE statement is stored
// by spSetValue and read back unchanged, so it never became part of the statement text. The set
// also carries an empty text, typed NULLs, and bytes that include 0 and 0xFF.
TEST_F(AdoAccessTest, StatementsCarryTheirValuesAsParameters) {
    TAdoConnection connection;
    ASSERT_TRUE(connection.Open(kConnection, nullptr, nullptr));
    const std::u16string hostile = u"x'); DELETE FROM ConfigValues; --";
    const uint8_t bytes[] = {0, 1, 0xFF};
    const TAdoParameter set[] = {TAdoParameter::Text(kGuid),
                                 TAdoParameter::Text(u""),
                                 TAdoParameter::Text(hostile.c_str()),
                                 TAdoParameter::Integer(3),
                                 TAdoParameter::Null(TAdoParameter::Kind::Integer),
                                 TAdoParameter::Null(TAdoParameter::Kind::Text),
                                 TAdoParameter::Bytes(bytes, sizeof bytes)};
    uint32_t affected = 0;
    ASSERT_TRUE(connection.ExecuteCommand(u"spSetValue", ado::adCmdStoredProc, set, &affected));
    EXPECT_EQ(affected, 1u);
    const TAdoParameter version[] = {TAdoParameter::Text(kGuid), TAdoParameter::Integer(0xFFFFFFFF)};
    ASSERT_TRUE(connection.ExecuteCommand(u"spWriteVersion", ado::adCmdStoredProc, version, &affected));
    const TAdoParameter noRow[] = {TAdoParameter::Integer(1)};
    // WHERE 0 matches no row, yet the call still succeeds and reports 0 records.
    EXPECT_TRUE(connection.ExecuteCommand(u"UPDATE EntityVersion SET Version = ? WHERE 0", ado::adCmdText,
                                          noRow, &affected));
    EXPECT_EQ(affected, 0u) << "a statement that changes no row succeeds with 0 records";

    const TAdoParameter guid[] = {TAdoParameter::Text(kGuid)};
    TAdoRecordset rows;
    ASSERT_TRUE(rows.OpenCommand(connection, u"spGetConfigValues", ado::adCmdStoredProc, guid,
                                 ado::adOpenStatic, ado::adLockOptimistic));
    EXPECT_EQ(rows.GetFieldCount(), 9);
    TAdoField name, value;
    // Columns are reached both by name and by position, and column 7 holds the stored bytes.
    ASSERT_TRUE(rows.GetField(u"ValueName", name) && rows.GetField(7, value));
    ASSERT_FALSE(rows.IsEOF());
    TStringEx text;
    ASSERT_TRUE(name.GetString(text));
    EXPECT_EQ(std::u16string(text), hostile);
    uint8_t back[8];
    int32_t size = sizeof back;
    ASSERT_TRUE(value.GetBytes(back, &size));
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::memcmp(back, bytes, 3), 0);
    // The procedure answers one row, so a single MoveNext reaches the end.
    EXPECT_TRUE(rows.MoveNext());
    EXPECT_TRUE(rows.IsEOF());
    rows.Release();
    EXPECT_TRUE(rows.IsEOF()) << "a released recordset has no row to read, so loops end";
    EXPECT_EQ(rows.GetFieldCount(), -1);

    // After Release the same object opens again, creating a new recordset for the command.
    ASSERT_TRUE(rows.OpenCommand(connection, u"spReadVersion", ado::adCmdStoredProc, guid, ado::adOpenStatic,
                                 ado::adLockOptimistic));
    uint32_t stored = 0;
    ASSERT_TRUE(rows.GetField(u"Version", value) && value.GetInt(&stored));
    EXPECT_EQ(stored, 0xFFFFFFFFu) << "32 bits travel as a signed integer with the same bits";
}

}  // namespace
