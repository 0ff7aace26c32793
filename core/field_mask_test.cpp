/*
 * Tests cover the mask's stream bytes, the presence rule under polarity 1 and the whole-mask bit
 * operations.
 */
#include "core/field_mask.h"

#include <gtest/gtest.h>

#include "core/streamable_test_support.h"

using namespace streamable_test;

TEST(FieldMask, StreamsItsFourBytesLowestFirstAndReadingReplacesThem) {
    TFieldMask mask(false);
    mask.SetName(true);
    mask.SetIsRunning(true);
    // Name is bit 0 and IsRunning bit 9, so the word is 0x201; its bytes 01 02 00 00 each go out
    // after tag 01.
    EXPECT_EQ(Streamed(mask, 1), Hex("01 01 01 02 01 00 01 00"));

    // The target starts with every bit set, so the result shows that reading replaces the word
    // rather than merging into it.
    TFieldMask read(true);
    EXPECT_TRUE(ReadInto(read, Hex("01 01 01 02 01 00 01 00")));
    EXPECT_EQ(read.GetValue(), 0x201u);
    EXPECT_EQ(read.GetPolarity(), 1u);
    EXPECT_EQ(read.GetBits()[1], 0x02);
}

TEST(FieldMask, PresenceFollowsThePolarityRule) {
    TFieldMask none(false);
    TFieldMask all(true);
    for (uint32_t bit = 0; bit < 32; ++bit) {
        EXPECT_FALSE(none.HasField(bit));
        EXPECT_TRUE(all.HasField(bit));
    }
    // The UniqueID group comes from the included rows; the value check shows it sits at bit 12.
    none.SetUniqueIDField(true);
    EXPECT_TRUE(none.HasUniqueIDField());
    EXPECT_EQ(none.GetValue(), 1u << 12);
    none.SetUniqueIDField(false);
    EXPECT_FALSE(none.HasField(TFieldMask::kUniqueIDField));
    EXPECT_EQ(TFieldMask(all).GetPolarity(), 1u);
    EXPECT_EQ(TFieldMask(0x5u).GetValue(), 0x5u);
}

TEST(FieldMask, WholeMaskOperations) {
    TFieldMask mask(0x0Fu);
    EXPECT_TRUE(mask.Includes(TFieldMask(false)));
    EXPECT_TRUE(mask.Includes(TFieldMask(0x05u)));
    EXPECT_FALSE(mask.Includes(TFieldMask(0x10u)));
    // 0x0F & 0x3C keeps only bits 2 and 3, giving 0x0C.
    EXPECT_EQ((TFieldMask(0x0Fu) &= TFieldMask(0x3Cu)).GetValue(), 0x0Cu);
    EXPECT_EQ((TFieldMask(0x0Fu) |= TFieldMask(0x30u)).GetValue(), 0x3Fu);
    EXPECT_EQ(TFieldMask(0x0Fu).Exclude(TFieldMask(0x05u)).GetValue(), 0x0Au);

    TFieldMask inverted(mask);
    inverted.Invert();
    // Excluding a mask from itself clears every bit whatever it held.
    EXPECT_EQ(inverted.Exclude(inverted).GetValue(), 0u);
    mask.SetAll(true);
    EXPECT_EQ(mask.GetValue(), ~0u);
}
