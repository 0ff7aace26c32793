// The ADO access layer: the field rules, IsUsable, statements with parameters, and rows changed through a
// recordset.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "persistence/ado/ado_connection.h"
#include "persistence/ado/ado_field.h"
#include "persistence/ado/ado_recordset.h"
#include "platform/ado/ado_test_seams.h"

namespace {

using ado::Value;
using ado::ValueKind;

constexpr const WCHAR* kConnection =
    u"PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=\\Vexarion;Initial Catalog=\"Access\"";
constexpr const WCHAR* kGuid = u"{6B1E0C3A-42D1-4F0B-9A11-203344556677}";

// Wraps one value in a detached field named "F", so the getter and setter rules can be checked on
// a single value with no connection or recordset. Each call builds a new field.
TAdoField FieldOf(Value value) {
    return TAdoField(ado::Field::Detached(u"F", std::move(value)));
}

// GetInt takes every integer kind of up to 32 bits. Signed kinds are sign-extended into the 32-bit
// result, so I1 -128 gives 0xFFFFFF80, and Bool's -1 gives 1. Both 64-bit cases are refused, even
// 5, which fits. Null, text, real and bytes are refused as well.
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
        // Tags any failure with the numeric kind of the case's value.
        SCOPED_TRACE(static_cast<int>(c.value.kind));
        // No case expects the sentinel 0xA5A5A5A5, so it shows whether a failed read wrote
        // anything.
        uint32_t out = 0xA5A5A5A5;
        EXPECT_EQ(FieldOf(c.value).GetInt(&out), c.ok);
        EXPECT_EQ(out, c.ok ? c.out : 0xA5A5A5A5u) << "a failed read writes nothing";
    }
    uint32_t out = 0;
    // A default-constructed TAdoField has no field behind it, so GetInt fails.
    EXPECT_FALSE(TAdoField().GetInt(&out)) << "no field bound";
}

// The capacity must hold the text plus its terminator. 63 characters fit in 64 but 64 do not, and
// a capacity of 0 fails even for one character. An I4 is rendered as decimal: "-42" needs 3
// characters plus the terminator, so a capacity of 4 is enough. Bytes are refused as text.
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
        // The buffer is prefilled with '#' so that a failing GetText that wrote even its first
        // character is caught.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(FieldOf(c.value).GetText(buffer, c.capacity), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::u16string(buffer), c.text);
        } else {
            EXPECT_EQ(buffer[0], u'#') << "nothing copied";
        }
    }
    // GetString into a TStringEx takes no capacity from the caller, so a 5000-character text comes
    // back whole.
    TStringEx any;
    ASSERT_TRUE(FieldOf(Value::OfText(std::u16string(5000, u'n'))).GetString(any));
    EXPECT_EQ(any.GetLength(), 5000u);
}

// GetBytes takes the capacity in *size. On success it sets *size to the value's length. On failure
// nothing is copied and *size ends up equal to the capacity: for example 4096 for the 5000-byte
// value, and 0 for the single byte with no room.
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
        // One byte beyond the capacity, preset to 0xEE, lets the check below see a write past the
        // end. For capacity 0 the buffer is just that one byte.
        std::vector<uint8_t> buffer(static_cast<size_t>(c.capacity) + 1, 0xEE);
        int32_t size = c.capacity;
        EXPECT_EQ(FieldOf(Value::OfBytes(c.value)).GetBytes(buffer.data(), &size), c.ok);
        EXPECT_EQ(size, c.size);
        if (c.ok) {
            EXPECT_TRUE(std::equal(c.value.begin(), c.value.end(), buffer.begin()));
        }
        // After a success the byte right after the value must be untouched. After a failure the
        // first byte must be, which shows nothing was copied. large[0] is 0, so a copy there would
        // show.
        EXPECT_EQ(buffer[c.ok ? c.value.size() : 0], 0xEE) << "nothing written past what fits";
    }
    int32_t size = 10;
    uint8_t buffer[10];
    // The same 10-byte buffer serves both refusals. Null and text are not byte strings.
    EXPECT_FALSE(FieldOf(Value::Null()).GetBytes(buffer, &size)) << "NULL is no byte string";
    EXPECT_FALSE(FieldOf(Value::OfText(u"ab")).GetBytes(buffer, &size));
    uint32_t actual = 0;
    // GetActualSize reports the value's full length without any buffer: 5000 here, where GetBytes
    // into 4096 bytes failed.
    EXPECT_TRUE(FieldOf(Value::OfBytes(large)).GetActualSize(&actual));
    EXPECT_EQ(actual, 5000u);
}

// GetFloat takes an R8 that fits in a float, and takes R4 directly. 1e300 is outside float range,
// and Bool, text and the date kind are refused. In every refused case f keeps its -1.
TEST(AdoField, RealsDatesAndTimesByTheValuesType) {
    const Value date = Value::OfDate(45352.25);  // 2024-03-01 06:00:00
    float f = -1;
    EXPECT_TRUE(FieldOf(Value::Real(1.5)).GetFloat(&f));
    EXPECT_EQ(f, 1.5f);
    EXPECT_TRUE(FieldOf(Value::Real4(-2.25f)).GetFloat(&f));
    EXPECT_EQ(f, -2.25f);
    for (const Value& v :
         {Value::Real(1e300), Value::Integer(ValueKind::Bool, -1), Value::OfText(u"1"), date}) {
        SCOPED_TRACE(static_cast<int>(v.kind));
        f = -1;
        EXPECT_FALSE(FieldOf(v).GetFloat(&f)) << "beyond a 4-byte real, or no real";
        EXPECT_EQ(f, -1);
    }

    // GetDate takes the date kind and also R8, the form the existing comment describes. Null and a
    // date written as text are refused.
    DATE d = 0;
    EXPECT_TRUE(FieldOf(date).GetDate(&d));
    EXPECT_EQ(d, 45352.25);
    EXPECT_TRUE(FieldOf(Value::Real(45352.5)).GetDate(&d)) << "how a date column hands a date back";
    EXPECT_FALSE(FieldOf(Value::Null()).GetDate(&d));
    EXPECT_FALSE(FieldOf(Value::OfText(u"2024-03-01")).GetDate(&d));

    // The quarter day in 45352.25 becomes 6 hours: 0.25 × 24.
    SYSTEMTIME st{};
    ASSERT_TRUE(FieldOf(date).GetSystemTime(&st));
    EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
              std::vector<int>({2024, 3, 1, 6, 0, 0}));
    SYSTEMTIME untouched{};
    untouched.wYear = 7;
    // On this failure the caller's SYSTEMTIME keeps what it held, shown by wYear staying 7.
    EXPECT_FALSE(FieldOf(Value::OfDate(1e9)).GetSystemTime(&untouched)) << "past the year 9999";
    EXPECT_EQ(untouched.wYear, 7);

    DBTIMESTAMP ts{};
    ASSERT_TRUE(FieldOf(date).GetTimestamp(&ts));
    EXPECT_EQ(
        std::vector<long>({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, long(ts.fraction)}),
        std::vector<long>({2024, 3, 1, 6, 0, 0, 0}));
    // Unlike GetSystemTime, GetTimestamp clears its output on failure. ts still held the 2024 date
    // from the call above, so a year of 0 proves it was zeroed.
    EXPECT_FALSE(FieldOf(Value::OfDate(1e9)).GetTimestamp(&ts));
    EXPECT_EQ(ts.year, 0) << "all zero on failure";
    EXPECT_EQ(ts.fraction, 0u);
}

// A column of dates or reals hands a whole number out as an integer: it reads as the number it is.
TEST(AdoField, AWholeNumberAnswersTheRealAndDateGetters) {
    // date is whether GetDate succeeds and real is whether GetFloat does. GetDate needs the
    // integer to convert to a double with no loss. GetFloat accepts a rounded result, so both big
    // unsigned and 2^53+1 values read as reals but not as dates. Bool and text answer neither
    // getter.
    struct Case {
        Value value;
        bool date;  // GetDate answers
        bool real;  // GetFloat answers
        double number;
    } cases[] = {
        {Value::Integer(ValueKind::I4, 45352), true, true, 45352},  // 2024-03-01 00:00:00
        {Value::Integer(ValueKind::I8, -2), true, true, -2},
        {Value::Integer(ValueKind::I2, 7), true, true, 7},
        {Value::Integer(ValueKind::UI4, 0xFFFFFFFF), true, true, 4294967295.0},
        // No exact date: 2^64 - 1 and 2^53 + 1.
        {Value::Integer(ValueKind::UI8, -1), false, true, 18446744073709551615.0},
        {Value::Integer(ValueKind::I8, (int64_t{1} << 53) + 1), false, true, 9007199254740993.0},
        {Value::Integer(ValueKind::Bool, -1), false, false, 0},
        {Value::OfText(u"45352"), false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value.kind));
        DATE d = -1;
        EXPECT_EQ(FieldOf(c.value).GetDate(&d), c.date);
        // The comparison is exact against the double, so a date read must carry the integer
        // unchanged.
        EXPECT_EQ(d, c.date ? c.number : -1);
        float f = -1;
        EXPECT_EQ(FieldOf(c.value).GetFloat(&f), c.real);
        // The expected value is the case's number cast to float, so rounding is expected here. For
        // example, 4294967295 reads as the float nearest to it.
        EXPECT_EQ(f, c.real ? static_cast<float>(c.number) : -1.0f);
    }
    // An I4 whole number also answers the calendar getters, at midnight because it has no
    // fractional day.
    SYSTEMTIME st{};
    ASSERT_TRUE(FieldOf(cases[0].value).GetSystemTime(&st));
    EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
              std::vector<int>({2024, 3, 1, 0, 0, 0}));
    DBTIMESTAMP ts{};
    ASSERT_TRUE(FieldOf(cases[0].value).GetTimestamp(&ts));
    EXPECT_EQ(std::vector<long>({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second}),
              std::vector<long>({2024, 3, 1, 0, 0, 0}));
}

// Each successful GetBstr puts a new text into the caller's BSTR. Text comes as is, an I2 is
// rendered as decimal, and null gives an empty BSTR.
TEST(AdoField, GetBstrReplacesTheCallersTextOnlyWhenItReads) {
    BSTR text = SysAllocString(u"old");
    ASSERT_TRUE(FieldOf(Value::OfText(u"new")).GetBstr(&text));
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"new");
    ASSERT_TRUE(FieldOf(Value::Integer(ValueKind::I2, -7)).GetBstr(&text));
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"-7");
    ASSERT_TRUE(FieldOf(Value::Null()).GetBstr(&text));
    EXPECT_EQ(SysStringLen(text), 0u);
    // kept records the pointer after the null read, so the two refused reads can be checked
    // against it.
    const BSTR kept = text;
    EXPECT_FALSE(FieldOf(Value::Integer(ValueKind::Error, 0)).GetBstr(&text));
    EXPECT_FALSE(FieldOf(Value::OfBytes({1})).GetBstr(&text));
    EXPECT_EQ(text, kept) << "the caller's text is neither freed nor replaced";
    // Releases the last BSTR the field handed out.
    SysFreeString(text);
    EXPECT_FALSE(TAdoField().GetBstr(&text)) << "no field bound";
}

// Setters on a field of one row of its own: what each one sets, read back by the getters.
TEST(AdoField, SettersSetWhatTheGettersRead) {
    // One field is reused for every setter. Each set replaces the value and its kind, and the
    // getters then read that kind.
    TAdoField field = FieldOf(Value::Null());
    uint32_t n = 0xFFFFFFFF;
    // SetInt takes a pointer. All 32 bits, 0xFFFFFFFF, must come back through GetInt.
    ASSERT_TRUE(field.SetInt(&n));
    uint32_t back = 0;
    ASSERT_TRUE(field.GetInt(&back));
    EXPECT_EQ(back, 0xFFFFFFFFu);
    ASSERT_TRUE(field.SetString(nullptr));
    // The text starts as "x", so a length of 0 proves GetString overwrote it.
    TStringEx text(u"x");
    ASSERT_TRUE(field.GetString(text));
    EXPECT_EQ(text.GetLength(), 0u) << "a null text is the empty text";
    const float f = 0.1f;
    // A float set with SetFloat reads back exactly through GetFloat, even 0.1f.
    ASSERT_TRUE(field.SetFloat(&f));
    float g = 0;
    ASSERT_TRUE(field.GetFloat(&g));
    EXPECT_EQ(g, f);
    const uint8_t bytes[] = {0, 0xFF, 7};
    ASSERT_TRUE(field.SetBytes(bytes, 3));
    uint8_t read[4];
    int32_t size = sizeof read;
    ASSERT_TRUE(field.GetBytes(read, &size));
    EXPECT_EQ(size, 3);
    // A null source with a non-zero length is refused, and so is a negative length.
    EXPECT_FALSE(field.SetBytes(nullptr, 3));
    EXPECT_FALSE(field.SetBytes(bytes, -1));
    ASSERT_TRUE(field.SetEmpty());
    // empty starts with '#'. A 2-character buffer must come back with just the terminator after
    // SetEmpty.
    WCHAR empty[2] = {u'#'};
    ASSERT_TRUE(field.GetText(empty, 2));
    EXPECT_EQ(empty[0], u'\0');

    const DATE date = 45351.999976851854;  // 2024-02-29 23:59:58
    ASSERT_TRUE(field.SetDate(&date));
    DATE d = 0;
    ASSERT_TRUE(field.GetDate(&d));
    EXPECT_EQ(d, date);
    // The SYSTEMTIME fields in order are year, month, day of week, day, hour, minute, second and
    // milliseconds. The 999 milliseconds are what the existing comment below refers to.
    const SYSTEMTIME st{2024, 2, 4, 29, 23, 59, 58, 999};
    ASSERT_TRUE(field.SetSystemTime(&st));
    ASSERT_TRUE(field.GetDate(&d));
    EXPECT_NEAR(d, date, 1e-9) << "a DATE holds whole seconds here: the milliseconds are dropped";
    // 2023 is not a leap year, so February 29 is refused.
    const SYSTEMTIME noDay{2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(field.SetSystemTime(&noDay));

    // The DBTIMESTAMP fields in order are year, month, day, hour, minute, second and fraction. The
    // memcmp up to the offset of fraction compares every field before it.
    const DBTIMESTAMP ts{2024, 2, 29, 23, 59, 58, 123456789};
    ASSERT_TRUE(field.SetTimestamp(&ts));
    DBTIMESTAMP out{};
    ASSERT_TRUE(field.GetTimestamp(&out));
    EXPECT_EQ(std::memcmp(&out, &ts, offsetof(DBTIMESTAMP, fraction)), 0);
    EXPECT_EQ(out.fraction, 0u) << "the fraction is dropped with the milliseconds";
    // A timestamp that names no moment would otherwise carry over into another day or month.
    const DBTIMESTAMP refused[] = {
        {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0},         {2024, 1, 1, 24, 0, 0, 0},
        {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 0, 1000000000}, {99, 12, 31, 0, 0, 0, 0},
    };
    // Each bad timestamp comes after the valid February 29 one, so a day of 29 shows the refusal
    // left the field unchanged. The refused timestamps are 2023-02-29, month 13, hour 24, minute
    // 60, a fraction of 10^9, and year 99, which is before the years a DATE holds.
    for (const DBTIMESTAMP& bad : refused) {
        SCOPED_TRACE(bad.year * 100 + bad.month);
        EXPECT_FALSE(field.SetTimestamp(&bad));
        ASSERT_TRUE(field.GetTimestamp(&out));
        EXPECT_EQ(out.day, 29) << "the value stayed";
    }
    EXPECT_FALSE(field.SetInt(nullptr));
    EXPECT_FALSE(TAdoField().SetEmpty()) << "no field bound";
}

// A fraction just under a second must be dropped, not rounded up. Rounding up would turn
// 2024-02-29 23:59:59 into March 1, turn the last second of a year into the next year, and push
// 9999-12-31 past the DATE range. A fraction of 1 is dropped as well.
TEST(AdoField, SetTimestampTakesEveryFractionOfASecond) {
    TAdoField field = FieldOf(Value::Null());
    const DBTIMESTAMP cases[] = {
        {2024, 2, 29, 23, 59, 59, 999999999},
        {2024, 12, 31, 23, 59, 59, 999999950},
        {9999, 12, 31, 23, 59, 59, 999999999},
        {2024, 3, 1, 0, 0, 0, 1},
    };
    for (const DBTIMESTAMP& ts : cases) {
        SCOPED_TRACE(ts.year * 10000 + ts.month * 100 + ts.day);
        ASSERT_TRUE(field.SetTimestamp(&ts));
        DBTIMESTAMP out{};
        ASSERT_TRUE(field.GetTimestamp(&out));
        EXPECT_EQ(std::memcmp(&out, &ts, offsetof(DBTIMESTAMP, fraction)), 0) << "the same second";
        EXPECT_EQ(out.fraction, 0u);
    }
}

// Each test gets its own fixture, holding a TemporaryServerFolder for as long as the test runs.
class AdoAccessTest : public ::testing::Test {
protected:
    // Calls FailNthStatement with a count of 0 when each test ends, so a statement failure one
    // test armed is not left for the next.
    ~AdoAccessTest() override { ado::testing::FailNthStatement(0); }
    ado::testing::TemporaryServerFolder server;
};

TEST_F(AdoAccessTest, IsUsableTellsADroppedConnection) {
    TAdoConnection connection;
    // A closed connection answers IsUsable false, and -1 from GetState and GetErrorCount. It
    // cannot begin a transaction.
    EXPECT_FALSE(connection.IsUsable()) << "closed";
    EXPECT_EQ(connection.GetState(), -1);
    EXPECT_EQ(connection.GetErrorCount(), -1);
    EXPECT_FALSE(connection.BeginTrans());
    ASSERT_TRUE(connection.Open(kConnection, u"", u""));
    EXPECT_TRUE(connection.IsUsable());

    // Only an E_FAIL with a network or link-failure description counts as a dropped connection. An
    // E_FAIL with another text, or another number with network words, leaves the connection
    // usable.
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
        // Arms the next statement to fail with this number and description.
        ado::testing::FailNthStatement(1, c.number, c.description);
        uint32_t affected = 99;
        EXPECT_FALSE(connection.Execute(u"SELECT 1", &affected, ado::adCmdText));
        // affected starts at 99, so a 0 shows that a failed Execute resets it.
        EXPECT_EQ(affected, 0u);
        EXPECT_EQ(connection.GetErrorCount(), 1);
        TAdoError error;
        ASSERT_TRUE(connection.GetError(0, error));
        EXPECT_EQ(error.GetNumber(), c.number);
        EXPECT_EQ(std::u16string(error.GetDescription()), c.description);
        // The state stays open in every case. IsUsable judges by the recorded errors, so clearing
        // them with ClearErrors makes the connection usable again.
        EXPECT_EQ(connection.IsUsable(), c.usable);
        EXPECT_EQ(connection.GetState(), ado::adStateOpen);
        EXPECT_TRUE(connection.ClearErrors());
        EXPECT_TRUE(connection.IsUsable());
    }
    // LoseConnections drops the link under the open object. BeginTrans then fails and IsUsable
    // says false. Close still succeeds once, and a second Close fails.
    ado::testing::LoseConnections();
    EXPECT_FALSE(connection.BeginTrans());
    EXPECT_FALSE(connection.IsUsable());
    EXPECT_TRUE(connection.Close());
    EXPECT_FALSE(connection.Close());
}

TEST_F(AdoAccessTest, StatementsCarryTheirValuesAsParameters) {
    TAdoConnection connection;
    ASSERT_TRUE(connection.Open(kConnection, nullptr, nullptr));
    // This text has quotes, a statement separator and a comment marker. Reading it back unchanged
    // below shows that parameters carry it as data, not as part of the statement.
    const std::u16string hostile = u"x'); DELETE FROM ConfigValues; --";
    const uint8_t bytes[] = {0, 1, 0xFF};
    // The parameters go to spSetValue in order. There are two nulls, one typed as integer and one
    // as text, and the byte value is read back later through field 7.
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
    // 0xFFFFFFFF is written as a version here and read back at the end of the test.
    const TAdoParameter version[] = {TAdoParameter::Text(kGuid), TAdoParameter::Integer(0xFFFFFFFF)};
    ASSERT_TRUE(connection.ExecuteCommand(u"spWriteVersion", ado::adCmdStoredProc, version, &affected));
    const TAdoParameter noRow[] = {TAdoParameter::Integer(1)};
    // With adCmdText, each ? is bound to the next parameter. WHERE 0 matches no row.
    EXPECT_TRUE(connection.ExecuteCommand(u"UPDATE EntityVersion SET Version = ? WHERE 0", ado::adCmdText,
                                          noRow, &affected));
    EXPECT_EQ(affected, 0u) << "a statement that changes no row succeeds with 0 records";

    const TAdoParameter guid[] = {TAdoParameter::Text(kGuid)};
    TAdoRecordset rows;
    // OpenCommand runs the procedure with its parameters and keeps the rowset it returns, 9
    // columns here.
    ASSERT_TRUE(rows.OpenCommand(connection, u"spGetConfigValues", ado::adCmdStoredProc, guid,
                                 ado::adOpenStatic, ado::adLockOptimistic));
    EXPECT_EQ(rows.GetFieldCount(), 9);
    TAdoField name, value;
    // A field can be taken by name or by index. The field objects stay bound to the recordset and
    // read whatever row is current.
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
    // spSetValue wrote exactly one row, so one MoveNext reaches EOF.
    EXPECT_TRUE(rows.MoveNext());
    EXPECT_TRUE(rows.IsEOF());
    // After Release, IsEOF is true and GetFieldCount is -1.
    rows.Release();
    EXPECT_TRUE(rows.IsEOF()) << "a released recordset has no row to read, so loops end";
    EXPECT_EQ(rows.GetFieldCount(), -1);

    // The released TAdoRecordset can be opened again with another command.
    ASSERT_TRUE(rows.OpenCommand(connection, u"spReadVersion", ado::adCmdStoredProc, guid, ado::adOpenStatic,
                                 ado::adLockOptimistic));
    uint32_t stored = 0;
    ASSERT_TRUE(rows.GetField(u"Version", value) && value.GetInt(&stored));
    EXPECT_EQ(stored, 0xFFFFFFFFu) << "32 bits travel as a signed integer with the same bits";
}

// The value rows of kGuid as the SQL store reads them: (ValueName, ValueInt) of each.
std::vector<std::pair<std::u16string, uint32_t>> StoredValues(const TAdoConnection& connection) {
    // Uses EXPECT rather than ASSERT, because googletest's fatal assertions can only be used in
    // functions returning void.
    const TAdoParameter guid[] = {TAdoParameter::Text(kGuid)};
    TAdoRecordset rows;
    EXPECT_TRUE(rows.OpenCommand(connection, u"spGetConfigValues", ado::adCmdStoredProc, guid,
                                 ado::adOpenStatic, ado::adLockOptimistic));
    TAdoField name, value;
    std::vector<std::pair<std::u16string, uint32_t>> out;
    // If either column is missing, the empty result makes the caller's comparison fail.
    if (!rows.GetField(u"ValueName", name) || !rows.GetField(u"ValueInt", value)) return out;
    // The two fields are bound once before the loop and read each row in turn as MoveNext changes
    // the current row.
    for (; !rows.IsEOF(); rows.MoveNext()) {
        TStringEx text;
        uint32_t n = 0;
        EXPECT_TRUE(name.GetString(text));
        (void)value.GetInt(&n);  // NULL for a text value: 0 stands
        out.emplace_back(std::u16string(text), n);
    }
    return out;
}

// The seven columns are bound by index below, in this order.
constexpr const WCHAR* kValueRows =
    u"SELECT Guid, Keyname, ValueName, IsFolder, Type, ValueInt, ValueStr FROM ConfigValues WHERE Guid = ?";

TEST_F(AdoAccessTest, RowsOfOneTableAreAddedChangedAndDeletedThroughARecordset) {
    TAdoConnection connection;
    ASSERT_TRUE(connection.Open(kConnection, nullptr, nullptr));
    const TAdoParameter guid[] = {TAdoParameter::Text(kGuid)};
    TAdoRecordset rows;
    // Static with an optimistic lock, so rows can be added, changed and deleted in place. The
    // count is 0 because this test's store starts with no rows for kGuid.
    ASSERT_TRUE(rows.OpenCommand(connection, kValueRows, ado::adCmdText, guid, ado::adOpenStatic,
                                 ado::adLockOptimistic));
    EXPECT_EQ(rows.GetRecordCount(), 0);
    TAdoField fields[7];
    for (int32_t i = 0; i < 7; ++i) ASSERT_TRUE(rows.GetField(i, fields[i]));
    // A structured binding of a reference to the array names the seven fields in column order.
    auto& [guidField, keyname, valueName, isFolder, type, valueInt, valueStr] = fields;
    const uint32_t zero = 0, one = 1, two = 2, seven = 7, eight = 8;
    // add starts a new row and fills the columns every value row needs, stopping at the first
    // failure. The caller then sets the value column and calls Update.
    auto add = [&](const WCHAR* name, const uint32_t* typeOf) {
        return rows.AddNew() && guidField.SetString(kGuid) && keyname.SetString(u"") &&
               valueName.SetString(name) && isFolder.SetInt(&zero) && type.SetInt(typeOf);
    };
    ASSERT_TRUE(add(u"Count", &one) && valueInt.SetInt(&seven));
    ASSERT_TRUE(rows.Update());
    ASSERT_TRUE(add(u"Text", &two) && valueStr.SetString(u"a'b"));
    ASSERT_TRUE(rows.Update());
    using Rows = std::vector<std::pair<std::u16string, uint32_t>>;
    // Each Update has reached the store by now. The Text row shows 0 because its ValueInt is null
    // and GetInt leaves n unchanged.
    EXPECT_EQ(StoredValues(connection), (Rows{{u"Count", 7}, {u"Text", 0}}));

    // Returns to the Count row. Setting a field there and calling Update rewrites that row.
    ASSERT_TRUE(rows.MoveFirst());
    ASSERT_TRUE(valueInt.SetInt(&eight));
    ASSERT_TRUE(rows.Update());
    ASSERT_TRUE(rows.MoveLast());
    // Under an optimistic lock, Delete removes the Text row from the store at once, leaving a
    // record count of 1.
    ASSERT_TRUE(rows.Delete());
    EXPECT_EQ(rows.GetRecordCount(), 1);
    EXPECT_EQ(StoredValues(connection), (Rows{{u"Count", 8}}));
    // MovePrevious from the deleted last row lands on the Count row, which keeps the value 8
    // written above.
    ASSERT_TRUE(rows.MovePrevious());
    uint32_t stored = 0;
    ASSERT_TRUE(valueInt.GetInt(&stored));
    EXPECT_EQ(stored, 8u) << "the row holds what was written";

    // Kept until UpdateBatch with a batch lock.
    TAdoRecordset batch;
    ASSERT_TRUE(batch.OpenCommand(connection, kValueRows, ado::adCmdText, guid, ado::adOpenStatic,
                                  ado::adLockBatchOptimistic));
    // With adLockBatchOptimistic, DeleteAll only marks the rows, so the store still has one row
    // until UpdateBatch sends the batch.
    ASSERT_TRUE(batch.DeleteAll());
    EXPECT_EQ(StoredValues(connection).size(), 1u);
    ASSERT_TRUE(batch.UpdateBatch());
    EXPECT_TRUE(StoredValues(connection).empty());
}

TEST_F(AdoAccessTest, RecordsetsAreCreatedSharedAndOpenedAgain) {
    TAdoConnection connection;
    // SetCommandTimeout needs an open connection.
    EXPECT_FALSE(connection.SetCommandTimeout(5)) << "no connection";
    ASSERT_TRUE(connection.Open(kConnection, nullptr, nullptr));
    EXPECT_TRUE(connection.SetCommandTimeout(5));
    // The versions are written out of order, so ORDER BY Version returns 1, 2, 3, and MoveLast
    // lands on 3.
    const std::pair<const WCHAR*, uint32_t> versions[] = {{u"{3}", 3}, {u"{1}", 1}, {u"{2}", 2}};
    for (const auto& [name, version] : versions) {
        const TAdoParameter p[] = {TAdoParameter::Text(name), TAdoParameter::Integer(version)};
        ASSERT_TRUE(connection.ExecuteCommand(u"spWriteVersion", ado::adCmdStoredProc, p, nullptr));
    }
    TAdoRecordset a;
    // Before Create there is no recordset to set or move. After Create it exists but is closed:
    // the cache size 0 is refused, the record count is -1, and Reopen has no source from an
    // earlier Open.
    EXPECT_FALSE(a.SetCacheSize(8)) << "no recordset yet";
    EXPECT_FALSE(a.MoveLast());
    ASSERT_TRUE(a.Create());
    EXPECT_TRUE(a.SetCacheSize(8));
    EXPECT_FALSE(a.SetCacheSize(0));
    EXPECT_EQ(a.GetRecordCount(), -1) << "closed";
    EXPECT_FALSE(a.Reopen(ado::adOpenStatic, ado::adLockReadOnly, ado::adCmdText)) << "no source yet";
    ASSERT_TRUE(a.Open(u"SELECT Version FROM EntityVersion ORDER BY Version", connection, ado::adOpenStatic,
                       ado::adLockReadOnly, ado::adCmdText));
    EXPECT_EQ(a.GetRecordCount(), 3);

    TAdoRecordset b, c;
    // Attach and AttachUnknown share the very recordset a holds, not a copy. An object that is not
    // a recordset is refused, and so is nullptr.
    ASSERT_TRUE(b.Attach(a.Get()));
    EXPECT_FALSE(c.AttachUnknown(std::make_shared<ado::Command>())) << "not a recordset";
    EXPECT_FALSE(c.Attach(nullptr));
    ASSERT_TRUE(c.AttachUnknown(a.Get()));
    // MoveLast through b moves the one shared current row, so a's field reads 3. MovePrevious
    // through c then gives 2.
    ASSERT_TRUE(b.MoveLast());
    TAdoField version;
    uint32_t n = 0;
    ASSERT_TRUE(a.GetField(u"Version", version) && version.GetInt(&n));
    EXPECT_EQ(n, 3u) << "one recordset, one current row";
    ASSERT_TRUE(c.MovePrevious());
    ASSERT_TRUE(version.GetInt(&n));
    EXPECT_EQ(n, 2u);

    // There is no further rowset, so NextRecordset fails and leaves the shared recordset closed
    // for a, b and c alike.
    EXPECT_FALSE(c.NextRecordset()) << "one statement, one rowset";
    EXPECT_TRUE(a.IsEOF()) << "and the rows were the last: closed for every holder";
    EXPECT_EQ(b.GetFieldCount(), -1);
    // Reopen runs the source remembered from Open again with the options given, and b sees the 3
    // rows through the shared object.
    ASSERT_TRUE(a.Reopen(ado::adOpenStatic, ado::adLockReadOnly, ado::adCmdText));
    EXPECT_EQ(b.GetRecordCount(), 3);
    EXPECT_FALSE(a.NextRecordset());
}

// A date or real written through a recordset, read by the date and real getters right after Update and
// from a new read. A column of dates or of numbers keeps a whole day as an integer.
TEST_F(AdoAccessTest, DatesAndRealsReadBackByTheirGettersWhateverTheColumnKeeps) {
    TAdoConnection connection;
    ASSERT_TRUE(connection.Open(kConnection, nullptr, nullptr));
    uint32_t affected = 0;
    // The four columns are a DATETIME, a NUMERIC, a REAL and one with no declared type, so each
    // can keep the same date in its own way.
    ASSERT_TRUE(connection.Execute(u"CREATE TABLE Stamps (d DATETIME, n NUMERIC, r REAL, a)", &affected,
                                   ado::adCmdText));
    const WCHAR* const columns[] = {u"d", u"n", u"r", u"a"};
    // A whole day with no time, which the date and number columns can keep as an integer.
    const DATE midnight = 45352.0;  // 2024-03-01 00:00:00
    TAdoRecordset rows;
    ASSERT_TRUE(rows.Open(u"SELECT d, n, r, a FROM Stamps", connection, ado::adOpenStatic,
                          ado::adLockOptimistic, ado::adCmdText));
    ASSERT_TRUE(rows.AddNew());
    // The same DATE is set into each of the four columns of the new row.
    for (const WCHAR* column : columns) {
        TAdoField field;
        ASSERT_TRUE(rows.GetField(column, field) && field.SetDate(&midnight));
    }
    ASSERT_TRUE(rows.Update());
    TAdoRecordset again;
    ASSERT_TRUE(again.Open(u"SELECT d, n, r, a FROM Stamps", connection, ado::adOpenStatic,
                           ado::adLockReadOnly, ado::adCmdText));
    // Every column is read twice: from the written recordset right after Update, and from a
    // separate read-only recordset. Each time, every getter must give the same midnight.
    for (TAdoRecordset* read : {&rows, &again}) {
        for (const WCHAR* column : columns) {
            SCOPED_TRACE(std::string(read == &rows ? "after Update, " : "read again, ") + char(column[0]));
            TAdoField field;
            ASSERT_TRUE(read->GetField(column, field));
            DATE d = 0;
            EXPECT_TRUE(field.GetDate(&d));
            EXPECT_EQ(d, midnight);
            SYSTEMTIME st{};
            ASSERT_TRUE(field.GetSystemTime(&st));
            EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
                      std::vector<int>({2024, 3, 1, 0, 0, 0}));
            DBTIMESTAMP ts{};
            ASSERT_TRUE(field.GetTimestamp(&ts));
            EXPECT_EQ(std::vector<long>({ts.year, ts.month, ts.day, ts.hour, long(ts.fraction)}),
                      std::vector<long>({2024, 3, 1, 0, 0}));
            float f = 0;
            EXPECT_TRUE(field.GetFloat(&f));
            // 45352 is exactly representable as a float, so the comparison can be exact.
            EXPECT_EQ(f, 45352.0f);
        }
    }
    // A real column written with a whole number reads as a real at once.
    TAdoField real;
    // After SetInt and Update on the REAL column, the raw ado::Field from Get() shows the stored
    // value's kind without TAdoField's conversions: R8, holding 2.0.
    ASSERT_TRUE(rows.GetField(u"r", real));
    const uint32_t two = 2;
    ASSERT_TRUE(real.SetInt(&two) && rows.Update());
    ado::Value value;
    std::shared_ptr<ado::Field> raw;
    ASSERT_EQ(rows.Get()->get_Field(u"r", &raw), S_OK);
    ASSERT_EQ(raw->get_Value(&value), S_OK);
    EXPECT_EQ(value.kind, ado::ValueKind::R8);
    EXPECT_EQ(value.real, 2.0);
}

// A failure of each kind, and what the connection's Errors tell of it.
TEST_F(AdoAccessTest, AChangeThatFailsSaysWhy) {
    TAdoConnection connection;
    ASSERT_TRUE(connection.Open(kConnection, nullptr, nullptr));
    const TAdoParameter guid[] = {TAdoParameter::Text(kGuid)};
    // lastError reads the first entry of the connection's Errors as a number and a description.
    auto lastError = [&] {
        TAdoError error;
        EXPECT_TRUE(connection.GetError(0, error));
        return std::make_pair(error.GetNumber(), std::u16string(error.GetDescription()));
    };
    // says checks the number and that the description contains the words. On a mismatch it prints
    // the text narrowed char by char.
    auto says = [&](HRESULT number, std::u16string_view words) {
        const auto [n, text] = lastError();
        EXPECT_EQ(n, number);
        EXPECT_NE(text.find(words), std::u16string::npos) << std::string(text.begin(), text.end());
    };

    TAdoRecordset rows;
    ASSERT_TRUE(rows.Create());
    // A recordset that is created but not open refuses AddNew.
    EXPECT_FALSE(rows.AddNew()) << "bad state: not open";
    ASSERT_TRUE(rows.OpenCommand(connection, u"spGetConfigValues", ado::adCmdStoredProc, guid,
                                 ado::adOpenStatic, ado::adLockOptimistic));
    // Rows from a stored procedure cannot take a new row. The error names the feature as not
    // available.
    EXPECT_FALSE(rows.AddNew()) << "bad state: a procedure's rows";
    says(ado::adErrFeatureNotAvailable, u"stored procedure");
    // Released so the same object can reopen on the plain SELECT.
    rows.Release();

    ASSERT_TRUE(rows.OpenCommand(connection, kValueRows, ado::adCmdText, guid, ado::adOpenStatic,
                                 ado::adLockOptimistic));
    TAdoField valueInt, valueStr, type;
    ASSERT_TRUE(rows.GetField(u"ValueInt", valueInt) && rows.GetField(u"ValueStr", valueStr) &&
                rows.GetField(u"Type", type));
    const uint32_t one = 1;
    // There are no rows and no new row, so neither setting a field nor deleting has a record to
    // act on.
    EXPECT_FALSE(valueInt.SetInt(&one)) << "no current record: no rows";
    says(ado::adErrNoCurrentRecord, u"current record");
    EXPECT_FALSE(rows.Delete());

    // AddNew gives a current record, but text is not converted into the integer column. GetFloat
    // on the text column of the new row fails as well.
    ASSERT_TRUE(rows.AddNew());
    EXPECT_FALSE(valueInt.SetString(u"1")) << "type mismatch";
    says(ado::adErrDataConversion, u"wrong type");
    float real = 0;
    EXPECT_FALSE(valueStr.GetFloat(&real));

    // The table's own checks refuse a row without its Guid: the statement fails, the row stays unwritten.
    ASSERT_TRUE(type.SetInt(&one) && valueInt.SetInt(&one));
    // The refused row stays in progress, so the next Update runs its statement again.
    EXPECT_FALSE(rows.Update());
    says(ado::DB_E_ERRORSINCOMMAND, u"constraint failed");
    // That next statement is armed to fail with a 300-character description, to show how long a
    // description can be.
    ado::testing::FailNthStatement(1, ado::DB_E_ERRORSINCOMMAND, std::u16string(300, u'd'));
    EXPECT_FALSE(rows.Update());
    EXPECT_EQ(lastError().second.size(), 256u) << "the description is cut to 256 characters";

    // A transaction the server rolled back by itself runs no write, so nothing is kept outside it.
    ASSERT_TRUE(connection.BeginTrans());
    {
        // While full exists, spSetValue with a 64 KiB byte value (64 << 10 = 65536) fails, and per
        // the comment above the server rolls the transaction back.
        ado::testing::FullCatalogs full;
        const std::vector<uint8_t> big(64 << 10, 0x5A);
        const TAdoParameter set[] = {TAdoParameter::Text(kGuid),
                                     TAdoParameter::Text(u""),
                                     TAdoParameter::Text(u"Big"),
                                     TAdoParameter::Integer(3),
                                     TAdoParameter::Null(TAdoParameter::Kind::Integer),
                                     TAdoParameter::Null(TAdoParameter::Kind::Text),
                                     TAdoParameter::Bytes(big.data(), big.size())};
        ASSERT_FALSE(connection.ExecuteCommand(u"spSetValue", ado::adCmdStoredProc, set, nullptr));
    }
    // The in-progress row gets the columns its table requires, so the only thing left to refuse it
    // is the ended transaction.
    TAdoField guidField, keyname, name, isFolder;
    const uint32_t zero = 0;
    ASSERT_TRUE(rows.GetField(u"Guid", guidField) && rows.GetField(u"Keyname", keyname) &&
                rows.GetField(u"ValueName", name) && rows.GetField(u"IsFolder", isFolder));
    ASSERT_TRUE(guidField.SetString(kGuid) && keyname.SetString(u"") && name.SetString(u"V") &&
                isFolder.SetInt(&zero));
    EXPECT_FALSE(rows.Update()) << "a dropped transaction";
    says(ado::DB_E_ERRORSINCOMMAND, u"Roll back the transaction");
    // RollbackTrans still succeeds, and the row's change, kept in progress, is written by the next
    // Update.
    ASSERT_TRUE(connection.RollbackTrans());
    ASSERT_TRUE(rows.Update()) << "the change stayed in progress and runs once the transaction ended";
    EXPECT_EQ(StoredValues(connection).size(), 1u);

    // After the link is lost, setting a field on the local row still works, but Update fails and
    // the connection reports that it is no longer usable.
    ado::testing::LoseConnections();
    ASSERT_TRUE(valueInt.SetInt(&zero));
    EXPECT_FALSE(rows.Update());
    EXPECT_FALSE(connection.IsUsable()) << "a lost connection tells";
}

}  // namespace
