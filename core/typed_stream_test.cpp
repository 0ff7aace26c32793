/*
 * Tests TTypedStream against golden byte sequences, in both directions, for every element kind. It
 * also tests against hostile input: wrong tags, truncation at every byte, lengths beyond the
 * stream, and a header that overstates the data. Written serialises one value into a fresh memory
 * stream and returns its payload. StreamOf builds a readable stream from bytes. ExpectUnreadable
 * reads one element and asserts the exception, its result and how many bytes the failure consumed.
 * AllElements pairs each golden element with a factory for a fresh reader, so the truncation and
 * wrong-tag tables run over every kind.
 */
#include "core/typed_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/result.h"
#include "core/streamable_test_support.h"
#include "core/string_ex.h"
#include "core/typed_value.h"
#include "core/typed_value_variable.h"
#include "core/vexa_exception.h"

namespace {

using streamable_test::Bytes;
using streamable_test::PayloadOf;
using streamable_test::StreamOf;

constexpr HRESULT kUnreadable = VexaHr(0x8004000C);
constexpr GUID kGuid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
// A GUID's first three fields travel little-endian (0x01020304 as 04 03 02 01), and its last eight
// bytes in order.
const Bytes kGuidBytes = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07,
                          0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};

// Takes head by value, so callers' vectors are left as they were.
Bytes Join(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

template <class Value>
Bytes Written(Value&& value) {
    // A fresh stream per call, so the bytes returned hold exactly one element.
    TMemoryStream stream(64);
    TTypedStream typed(stream);
    typed.WriteValue(value);
    return PayloadOf(stream);
}

// Reads one element with value; expects the typed stream's exception with its HRESULT.
void ExpectUnreadable(const Bytes& payload, TTypedValue& value, uint32_t consumed) {
    auto stream = StreamOf(payload);
    TTypedStream typed(*stream);
    try {
        typed.ReadValue(value);
        ADD_FAILURE() << "no exception";
    } catch (const TVexaException& e) {
        // The exception must carry a TResult, not some other result type.
        const auto* result = dynamic_cast<const TResult*>(e.GetResult());
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetCode(), 8u);
        EXPECT_EQ(result->GetHResult(), kUnreadable);
    }
    // The read position after the failure is the header plus the bytes consumed, so this checks
    // exactly how far a failing read advanced.
    EXPECT_EQ(stream->GetReadPosition(), TMemoryStream::kHeaderSize + consumed);
}

// A fixed kind: written as the golden bytes, read back equal from them.
template <class T>
void CheckFixed(T value, const Bytes& golden) {
    SCOPED_TRACE(testing::Message() << "tag " << int(golden[0]));
    T source = value;
    // Writes from a copy and reads into a zeroed target, so a value-initialised target cannot pass
    // by accident.
    EXPECT_EQ(Written(TTypedValue(source)), golden);
    auto stream = StreamOf(golden);
    TTypedStream typed(*stream);
    T target{};
    TTypedValue bound(target);
    typed.ReadValue(bound);
    // memcmp compares raw bytes, which also works for GUID and floating-point values without
    // relying on operator==.
    EXPECT_EQ(std::memcmp(&target, &value, sizeof(T)), 0);
    // A successful read consumes exactly the golden bytes, no more.
    EXPECT_EQ(stream->GetReadPosition(), TMemoryStream::kHeaderSize + golden.size());
}

template <class T>
void CheckEnum(T value, BYTE tag, const Bytes& golden) {
    SCOPED_TRACE(testing::Message() << "enum tag " << int(tag));
    T source = value;
    // TEnumValue writes the variable's own bytes under the given tag. The width follows sizeof the
    // variable, not the tag.
    EXPECT_EQ(Written(TEnumValue(source, tag)), golden);
    auto stream = StreamOf(golden);
    TTypedStream typed(*stream);
    T target{};
    TEnumValue bound(target, tag);
    typed.ReadValue(bound);
    EXPECT_EQ(std::memcmp(&target, &value, sizeof(T)), 0);
}

// Twenty bytes, to show that an enum element's width comes from the variable even under a tag
// whose fixed kind is 8 bytes wide.
struct Twenty {
    BYTE bytes[20];
};

TEST(TypedStreamGolden, FixedKindsBothDirections) {
    CheckFixed<uint8_t>(0xAB, {0x01, 0xAB});
    // Multi-byte values are little-endian: 0x1234 is written 34 12.
    CheckFixed<uint16_t>(0x1234, {0x02, 0x34, 0x12});
    CheckFixed<uint32_t>(1, {0x03, 0x01, 0x00, 0x00, 0x00});
    CheckFixed<int8_t>(-2, {0x04, 0xFE});
    CheckFixed<int16_t>(-2, {0x05, 0xFE, 0xFF});
    CheckFixed<int32_t>(1, {0x06, 0x01, 0x00, 0x00, 0x00});
    CheckFixed<int64_t>(0x0102030405060708, {0x07, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01});
    CheckFixed<GUID>(kGuid, Join({0x08}, kGuidBytes));
    CheckFixed<GUID>(GUID_NULL, Join({0x08}, Bytes(16, 0)));
    CheckFixed<bool>(true, {0x0C, 0x01});
    CheckFixed<bool>(false, {0x0C, 0x00});
    CheckFixed<double>(1.0, {0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F});
    CheckFixed<uint64_t>(0x8000000000000001, {0x10, 0x01, 0, 0, 0, 0, 0, 0, 0x80});
    CheckFixed<float>(1.0f, {0x11, 0x00, 0x00, 0x80, 0x3F});
}

TEST(TypedStreamGolden, EnumerationKindsTakeTheirWidthFromTheVariable) {
    enum class EntityType : uint32_t { Unit = 7 };
    CheckEnum(EntityType::Unit, kTagEnum, {0x0D, 0x07, 0x00, 0x00, 0x00});
    // Two bytes under the double tag, where TTypedValue would write eight.
    CheckEnum<uint16_t>(0x1234, kTagDouble, {0x0E, 0x34, 0x12});
    Twenty twenty{};
    for (int i = 0; i < 20; ++i) twenty.bytes[i] = BYTE(i + 1);
    Bytes golden{0x10};
    for (int i = 0; i < 20; ++i) golden.push_back(BYTE(i + 1));
    CheckEnum(twenty, kTagU64, golden);
    CheckEnum<uint32_t>(5, kTagResultCode, {0x13, 0x05, 0x00, 0x00, 0x00});
}

TEST(TypedStreamGolden, AnsiText) {
    // The length word, 4, counts the terminating zero byte.
    const Bytes abc = {0x09, 0x04, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00};
    EXPECT_EQ(Written(TAnsiStringValue("abc")), abc);
    // A null string writes length 0 and no payload.
    EXPECT_EQ(Written(TAnsiStringValue(nullptr)), (Bytes{0x09, 0, 0, 0, 0}));

    auto stream = StreamOf(abc);
    TTypedStream typed(*stream);
    TAnsiStringValue read;
    typed.ReadValue(read);
    EXPECT_STREQ(read.GetData(), "abc");
    EXPECT_EQ(read.GetSize(), 4u);
    TAnsiStringValue copy(read);
    EXPECT_STREQ(copy.GetData(), "abc");
    // The copy owns its own buffer instead of sharing the read one.
    EXPECT_NE(copy.GetData(), read.GetData());

    auto empty = StreamOf({0x09, 0, 0, 0, 0});
    TTypedStream emptyTyped(*empty);
    TAnsiStringValue none;
    emptyTyped.ReadValue(none);
    // A zero-length element reads back as null data, not as an empty string.
    EXPECT_EQ(none.GetData(), nullptr);
}

TEST(TypedStreamGolden, ByteBuffer) {
    const BYTE data[] = {1, 2, 3};
    const Bytes golden = {0x0B, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03};
    EXPECT_EQ(Written(TByteBufferValue(data, 3)), golden);
    EXPECT_EQ(Written(TByteBufferValue(nullptr, 0)), (Bytes{0x0B, 0, 0, 0, 0}));

    auto stream = StreamOf(golden);
    TTypedStream typed(*stream);
    TByteBufferValue read;
    typed.ReadValue(read);
    ASSERT_EQ(read.GetSize(), 3u);
    EXPECT_EQ(Bytes(read.GetData(), read.GetData() + 3), Bytes(data, data + 3));
}

TEST(TypedStreamGolden, BstrKeepsItsLengthAcrossRoundTrips) {
    // The length 8 is three 16-bit characters plus a 2-byte terminator.
    const Bytes abc = {0x0A, 0x08, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x00, 0x00};
    BSTR text = SysAllocString(u"abc");
    EXPECT_EQ(Written(TBstrValue(text)), abc);
    SysFreeString(text);
    // A null BSTR still writes the 2-byte terminator.
    EXPECT_EQ(Written(TBstrValue(nullptr)), (Bytes{0x0A, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));

    Bytes wire = abc;
    // Three round trips, to show that the length written does not grow with each pass.
    for (int trip = 0; trip < 3; ++trip) {
        auto stream = StreamOf(wire);
        TTypedStream typed(*stream);
        TBstrValue read;
        typed.ReadValue(read);
        ASSERT_EQ(SysStringLen(read.GetData()), 3u);
        EXPECT_EQ(std::u16string(read.GetData()), u"abc");
        // Detach hands the string to the test, which must free it after writing.
        BSTR taken = read.Detach();
        wire = Written(TBstrValue(taken));
        SysFreeString(taken);
        EXPECT_EQ(wire, abc);
    }
}

TEST(TypedStreamGolden, WideText) {
    // Wide text carries no terminator: "abc" has length 6.
    const Bytes abc = {0x0F, 0x06, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00};
    TStringEx source(u"abc");
    EXPECT_EQ(Written(TWideStringValue(source)), abc);
    TStringEx empty;
    EXPECT_EQ(Written(TWideStringValue(empty)), (Bytes{0x0F, 0, 0, 0, 0}));
    TStringEx blank(u"");
    // An empty and a blank string both write length 0.
    EXPECT_EQ(Written(TWideStringValue(blank)), (Bytes{0x0F, 0, 0, 0, 0}));

    auto stream = StreamOf(Join(abc, {0x0F, 0, 0, 0, 0}));
    TTypedStream typed(*stream);
    // The target begins longer than "abc", showing that reading replaces the old text rather than
    // overwriting its start.
    TStringEx target(u"previous text, longer");
    TWideStringValue first(target);
    typed.ReadValue(first);
    EXPECT_TRUE(target.Equals(u"abc"));
    TWideStringValue second(target);
    typed.ReadValue(second);
    // The following zero-length element empties the same target.
    EXPECT_EQ(target.GetLength(), 0u);
}

TEST(TypedStreamGolden, TagMismatchThrowsAndLeavesTheVariable) {
    int32_t target = 77;
    TTypedValue value(target);
    // An int32 reader (tag 6) meets a uint32 element (tag 3). Only the tag byte is consumed.
    ExpectUnreadable({0x03, 0x01, 0x00, 0x00, 0x00}, value, 1);
    EXPECT_EQ(target, 77);

    auto stream = StreamOf({0x03, 0x01, 0x00, 0x00, 0x00});
    TTypedStream typed(*stream);
    try {
        typed.ReadValue(value);
        FAIL();
    } catch (const TVexaException& e) {
        TStringEx text;
        // The description reproduces the HRESULT text and number.
        EXPECT_TRUE(e.GetDescription(text));
        EXPECT_TRUE(
            text.Equals(u"A network functions call failed, the current application isn't the same version "
                        u"as the Directory.\n(HRESULT 0x8004000c)"));
    }
}

TEST(TypedStreamRead, ANonZeroBoolByteReadsAsTrue) {
    // Any non-zero byte, here 2, reads as true.
    auto stream = StreamOf({0x0C, 0x02});
    TTypedStream typed(*stream);
    bool flag = false;
    TTypedValue value(flag);
    typed.ReadValue(value);
    EXPECT_TRUE(flag);
}

TEST(TypedStreamRead, ElementsFollowEachOther) {
    TMemoryStream stream(0);
    TTypedStream typed(stream);
    uint32_t count = 3;
    TStringEx name(u"Camera 1");
    GUID guid = kGuid;
    TTypedValue a(count), c(guid);
    TWideStringValue b(name);
    // The writes chain, since each WriteValue returns the stream.
    typed.WriteValue(a).WriteValue(b).WriteValue(c);

    // Reading happens on a copy of the written stream.
    TMemoryStream copy(stream);
    TTypedStream reader(copy);
    uint32_t count2 = 0;
    TStringEx name2;
    GUID guid2{};
    TTypedValue a2(count2), c2(guid2);
    TWideStringValue b2(name2);
    reader.ReadValue(a2).ReadValue(b2).ReadValue(c2);
    EXPECT_EQ(count2, 3u);
    EXPECT_TRUE(name2.Equals(u"Camera 1"));
    EXPECT_EQ(guid2, kGuid);
    // All three elements together consume the stream exactly.
    EXPECT_EQ(copy.GetReadPosition(), copy.GetSize());
}

// Malformed variable elements that a writer of this module never produces but a peer may send.
TEST(TypedStreamRead, MalformedButCompleteVariableElements) {
    {
        // An odd length of 3 gives "a": the lone byte after it is dropped, but all three bytes are
        // consumed, so the next element (01 07) reads as 7.
        auto stream = StreamOf({0x0F, 0x03, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x01, 0x07});
        TTypedStream typed(*stream);
        TStringEx text;
        TWideStringValue odd(text);
        typed.ReadValue(odd);
        EXPECT_TRUE(text.Equals(u"a"));
        uint8_t next = 0;
        TTypedValue after(next);
        typed.ReadValue(after);
        EXPECT_EQ(next, 7);
    }
    {
        auto stream = StreamOf({0x0A, 0x04, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00});
        TTypedStream typed(*stream);
        TBstrValue unterminated;
        typed.ReadValue(unterminated);
        // An unterminated BSTR of 4 bytes still yields a 2-character string.
        EXPECT_EQ(SysStringLen(unterminated.GetData()), 2u);
        EXPECT_EQ(std::u16string(unterminated.GetData()), u"ab");
    }
    {
        auto stream = StreamOf({0x0A, 0x03, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62});
        TTypedStream typed(*stream);
        TBstrValue odd;
        typed.ReadValue(odd);
        // An odd byte length of 3 is kept as SysStringByteLen 3.
        EXPECT_EQ(SysStringByteLen(odd.GetData()), 3u);
        EXPECT_EQ(odd.GetData()[1], u'b');  // the odd byte, then the terminator's zeros
    }
    {
        auto stream = StreamOf({0x09, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63});
        TTypedStream typed(*stream);
        TAnsiStringValue unterminated;
        typed.ReadValue(unterminated);
        // An unterminated ANSI payload still reads as a terminated "abc".
        EXPECT_STREQ(unterminated.GetData(), "abc");
    }
}

// Records whether the reader asked it to allocate.
class SpyValue : public TTypedValue {
public:
    // A variable kind with no storage. It only records whether SetSize was called.
    explicit SpyValue(BYTE t) : TTypedValue(t, nullptr, 0) {}
    bool IsFixedSize() const override { return false; }
    void SetSize(uint32_t n) override {
        asked = true;
        TTypedValue::SetSize(n);
    }
    bool asked = false;
};

TEST(TypedStreamHostile, LengthsBeyondTheStreamAllocateNothing) {
    // Every length exceeds the three bytes that follow the length word, from 4 up to 0xFFFFFFFF.
    const uint32_t lengths[] = {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x10000, 4};
    for (BYTE tag : {kTagAnsiText, kTagBstr, kTagByteBuffer, kTagWideText}) {
        for (uint32_t length : lengths) {
            SCOPED_TRACE(testing::Message() << "tag " << int(tag) << " length " << length);
            const Bytes payload = {
                tag,  BYTE(length), BYTE(length >> 8), BYTE(length >> 16), BYTE(length >> 24), 0x61,
                0x00, 0x62};
            SpyValue spy(tag);
            // 5 bytes consumed: the tag and the whole length word.
            ExpectUnreadable(payload, spy, 5);
            EXPECT_FALSE(spy.asked);

            TAnsiStringValue ansi;
            TBstrValue bstr;
            TByteBufferValue buffer;
            // The wide target starts as "kept" and must survive the failed read unchanged.
            TStringEx text(u"kept");
            TWideStringValue wide(text);
            TTypedValue* real[] = {&ansi, &bstr, &buffer, &wide};
            for (TTypedValue* value : real)
                if (value->GetType() == tag) ExpectUnreadable(payload, *value, 5);
            EXPECT_TRUE(text.Equals(u"kept"));
        }
    }
}

// Every golden element, for the truncation and wrong-tag tables: its bytes and a reader for it.
struct Element {
    Bytes bytes;
    std::function<std::unique_ptr<TTypedValue>()> makeReader;
};

std::vector<Element> AllElements() {
    // Statics outlive the call, so the references captured by the fixed readers stay valid inside
    // the returned table.
    static uint8_t u8;
    static uint16_t u16;
    static uint32_t u32;
    static int8_t i8;
    static int16_t i16;
    static int32_t i32;
    static int64_t i64;
    static GUID guid;
    static bool flag;
    static double real;
    static uint64_t u64;
    static float f32;
    static uint32_t code;
    static TStringEx wide;
    // Each fixed entry gets a factory that makes a new TTypedValue bound to its static variable.
    auto fixed = [](auto& variable) {
        return [&variable] { return std::make_unique<TTypedValue>(variable); };
    };
    return {
        {{0x01, 0xAB}, fixed(u8)},
        {{0x02, 0x34, 0x12}, fixed(u16)},
        {{0x03, 0x01, 0x00, 0x00, 0x00}, fixed(u32)},
        {{0x04, 0xFE}, fixed(i8)},
        {{0x05, 0xFE, 0xFF}, fixed(i16)},
        {{0x06, 0x01, 0x00, 0x00, 0x00}, fixed(i32)},
        {{0x07, 1, 2, 3, 4, 5, 6, 7, 8}, fixed(i64)},
        {Join({0x08}, kGuidBytes), fixed(guid)},
        {{0x09, 0x04, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00},
         [] { return std::make_unique<TAnsiStringValue>(); }},
        {{0x0A, 0x08, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x00, 0x00},
         [] { return std::make_unique<TBstrValue>(); }},
        {{0x0B, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03},
         [] { return std::make_unique<TByteBufferValue>(); }},
        {{0x0C, 0x01}, fixed(flag)},
        {{0x0E, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, fixed(real)},
        {{0x0F, 0x06, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00},
         [] { return std::make_unique<TWideStringValue>(wide); }},
        {{0x10, 1, 0, 0, 0, 0, 0, 0, 0x80}, fixed(u64)},
        {{0x11, 0x00, 0x00, 0x80, 0x3F}, fixed(f32)},
        {{0x13, 0x05, 0x00, 0x00, 0x00}, [] { return std::make_unique<TEnumValue>(code, kTagResultCode); }},
    };
}

TEST(TypedStreamHostile, TruncationAtEveryByteFailsCleanly) {
    for (const Element& element : AllElements()) {
        for (size_t cut = 0; cut < element.bytes.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "tag " << int(element.bytes[0]) << " cut at " << cut);
            const Bytes head(element.bytes.begin(), element.bytes.begin() + cut);
            auto reader = element.makeReader();
            const bool variable = !reader->IsFixedSize();
            // What a failing read has consumed: nothing of an empty stream, the tag, and the length word when
            // whole.
            const uint32_t consumed = cut == 0 ? 0 : (variable && cut >= 5 ? 5 : 1);
            ExpectUnreadable(head, *reader, consumed);
        }
        auto whole = StreamOf(element.bytes);
        TTypedStream typed(*whole);
        auto reader = element.makeReader();
        // The uncut bytes read without error, so each failure above comes from the cut alone.
        EXPECT_NO_THROW(typed.ReadValue(*reader));
    }
}

TEST(TypedStreamHostile, EveryOtherTagIsRefusedAfterOneByte) {
    const auto elements = AllElements();
    for (const Element& element : elements) {
        for (const Element& other : elements) {
            // Pairs with the same tag are skipped. Every other pair must fail after consuming one
            // byte.
            if (other.bytes[0] == element.bytes[0]) continue;
            SCOPED_TRACE(testing::Message()
                         << "tag " << int(element.bytes[0]) << " read as " << int(other.bytes[0]));
            auto reader = other.makeReader();
            ExpectUnreadable(element.bytes, *reader, 1);
        }
    }
}

// The reader trusts only the bytes really written, never the length word in the header, which anyone
// holding GetData() may change.
TEST(TypedStreamHostile, AHeaderClaimingMoreThanWasWrittenIsNotTrusted) {
    // The element's length word is 0x00010000, yet only two payload bytes follow.
    auto stream = StreamOf({0x0B, 0x00, 0x00, 0x01, 0x00, 0x01, 0x02});
    const uint32_t claimed = 0x01000000;
    // Overwrites the first four bytes of the stream's data with a larger count.
    std::memcpy(stream->GetData(), &claimed, sizeof claimed);
    TTypedStream typed(*stream);
    SpyValue spy(kTagByteBuffer);
    EXPECT_THROW(typed.ReadValue(spy), TVexaException);
    // The reader still refuses before asking for any allocation.
    EXPECT_FALSE(spy.asked);
}

TEST(TypedStreamHostile, FixedTruncationLeavesTheVariableWhole) {
    uint32_t target = 0xDEADBEEF;
    TTypedValue value(target);
    // The four-byte value has only two bytes after its tag.
    ExpectUnreadable({0x03, 0x01, 0x02}, value, 1);
    EXPECT_EQ(target, 0xDEADBEEFu);
}

// Readers of compound elements fail as an element does, counting only the bytes still unread, in 64 bits.
TEST(TypedStreamHostile, ReadersOfTheirOwnElementsFailAsAnElementDoes) {
    auto stream = StreamOf({0x03, 0x01, 0x00, 0x00, 0x00, 0x07});
    TTypedStream typed(*stream);
    uint32_t first = 0;
    TTypedValue value(first);
    typed.ReadValue(value);
    // Exactly one byte remains after the first element, so asking for 1 passes and asking for 2
    // fails.
    EXPECT_NO_THROW(typed.RequireRemaining(1));
    const std::function<void()> failures[] = {
        [&] { typed.RequireRemaining(2); },
        [&] { typed.RequireRemaining((uint64_t{1} << 32) + 1); },  // not cut to 1
        [] { TTypedStream::ThrowUnreadable(); },
    };
    for (const auto& fail : failures) {
        try {
            fail();
            ADD_FAILURE() << "no exception";
        } catch (const TVexaException& e) {
            const auto* result = dynamic_cast<const TResult*>(e.GetResult());
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->GetHResult(), kUnreadable);
        }
    }
    // The failures consume nothing: the position stays after the first element's 5 bytes.
    EXPECT_EQ(stream->GetReadPosition(), TMemoryStream::kHeaderSize + 5);
}

TEST(VexaException, CopiesOwnTheirResult) {
    TVexaException original(TResult(5, kGuid));
    TVexaException copy(original);
    ASSERT_NE(copy.GetResult(), nullptr);
    // A copy holds a separate result object, not the original's pointer.
    EXPECT_NE(copy.GetResult(), original.GetResult());
    EXPECT_EQ(dynamic_cast<const TResult*>(copy.GetResult())->GetCode(), 5u);

    TVexaException other{TResult(E_FAIL)};
    other = original;
    EXPECT_EQ(dynamic_cast<const TResult*>(other.GetResult())->GetCode(), 5u);
    const TVexaException& same = other;
    // Self-assignment must keep the result intact; the entity GUID is read back afterwards.
    other = same;
    EXPECT_EQ(dynamic_cast<const TResult*>(other.GetResult())->GetEntity(), kGuid);
    TStringEx text;
    EXPECT_TRUE(other.GetDescription(text));
    // The description renders the GUID in braces and the code as an error number.
    EXPECT_TRUE(
        text.Equals(u"The requested entity is unknown, the guid may be invalid. "
                    u"GUID({01020304-0506-0708-090A-0B0C0D0E0F10})\n(error 0x00000005)"));
}

}  // namespace
