/*
 * Checks the BSTR layout and contract: the byte-length prefix read straight from memory, null
 * handling, embedded zeros, zero-fill when no source is given, odd byte lengths, and refusal of
 * sizes beyond 32 bits. Each test frees what it allocates with SysFreeString.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// Reads the four bytes before the text directly instead of calling SysStringByteLen, so the test
// checks the memory layout itself.
DWORD StoredPrefix(BSTR text) {
    DWORD stored;
    std::memcpy(&stored, reinterpret_cast<const BYTE*>(text) - 4, 4);
    return stored;
}

TEST(Bstr, LayoutIsByteLengthThenTextThenZero) {
    BSTR text = SysAllocString(u"abc");
    ASSERT_NE(text, nullptr);
    // "abc" is 3 two-byte characters, so the prefix holds 6.
    EXPECT_EQ(StoredPrefix(text), 6u);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(SysStringByteLen(text), 6u);
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_EQ(text[3], 0);
    SysFreeString(text);
}

TEST(Bstr, NullIsAcceptedEverywhere) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, LengthCountsEmbeddedZeros) {
    // The middle zero is stored and counted: the length is 3, not the 1 that a scan for a zero
    // would give.
    const OLECHAR source[] = {u'a', 0, u'b'};
    BSTR text = SysAllocStringLen(source, 3);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(text[1], 0);
    EXPECT_EQ(text[2], u'b');
    EXPECT_EQ(text[3], 0);
    SysFreeString(text);
}

TEST(Bstr, WithoutSourceIsZeroFilled) {
    BSTR chars = SysAllocStringLen(nullptr, 4);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(chars[i], 0);
    EXPECT_EQ(SysStringLen(chars), 4u);
    SysFreeString(chars);

    // A zero-length request still allocates a block, holding just the prefix and the terminator.
    BSTR empty = SysAllocStringLen(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(Bstr, ByteLengthMayBeOdd) {
    BSTR text = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringByteLen(text), 3u);
    EXPECT_EQ(SysStringLen(text), 1u);
    const auto* bytes = reinterpret_cast<const BYTE*>(text);
    // The five bytes compared are the three source bytes followed by the two-byte terminator.
    EXPECT_EQ(std::memcmp(bytes, "abc\0\0", 5), 0);
    SysFreeString(text);

    BSTR blank = SysAllocStringByteLen(nullptr, 8);
    EXPECT_EQ(SysStringLen(blank), 4u);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(blank[i], 0);
    SysFreeString(blank);
}

TEST(Bstr, SizeBeyondThirtyTwoBitsIsRefused) {
    // UINT max characters is twice that many bytes, and UINT max minus 5 bytes plus the 6 bytes of
    // prefix and terminator is one past the DWORD range.
    EXPECT_EQ(SysAllocStringLen(nullptr, std::numeric_limits<UINT>::max()), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, std::numeric_limits<UINT>::max()), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, std::numeric_limits<UINT>::max() - 5), nullptr);
}

}  // namespace
