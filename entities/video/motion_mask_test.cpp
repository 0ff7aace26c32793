// Bit masks and motion masks: bits, grids, resampling, the stream form and the array forms.
#include "entities/video/motion_mask.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"

using namespace streamable_test;

namespace {

struct ArrayDeleter {
    void operator()(SAFEARRAY* a) const { TMotionMask::DestroySafeArray(a); }
};
using Array = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

Bytes StreamedMask(TMotionMask& mask) {
    TMemoryStream bytes(64);
    TTypedStream stream(bytes);
    mask.Stream(stream, true, 0);
    return PayloadOf(bytes);
}

// Reads payload into mask; true when every byte was consumed.
bool ReadMask(TMotionMask& mask, const Bytes& payload) {
    auto bytes = StreamOf(payload);
    TTypedStream stream(*bytes);
    mask.Stream(stream, false, 0);
    return bytes->GetReadPosition() == bytes->GetSize();
}

std::vector<std::pair<uint32_t, uint32_t>> SetCells(const TMotionMask& mask) {
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    for (uint32_t r = 0; r < mask.GetRows(); ++r)
        for (uint32_t c = 0; c < mask.GetColumns(); ++c)
            if (mask.IsCellSet(c, r)) cells.emplace_back(c, r);
    return cells;
}

// A VARIANT array of count elements, the first two the given variants, the rest VT_I4 0x1FF (cell byte
// 0xFF).
Array VariantArray(const VARIANT& columns, const VARIANT& rows, ULONG count) {
    Array array(SafeArrayCreateVector(VT_VARIANT, 0, count));
    LONG index = 0;
    VARIANT v = columns;
    SafeArrayPutElement(array.get(), &index, &v);
    index = 1;
    v = rows;
    SafeArrayPutElement(array.get(), &index, &v);
    for (index = 2; index < static_cast<LONG>(count); ++index) {
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = 0x1FF;
        SafeArrayPutElement(array.get(), &index, &v);
    }
    return array;
}

VARIANT Integer(VARTYPE vt, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt == VT_I2)
        v.iVal = static_cast<SHORT>(value);
    else
        v.lVal = value;
    return v;
}

}  // namespace

TEST(BitMask, BitsAreMostSignificantFirst) {
    TBitMask mask;
    EXPECT_EQ(mask.GetBit(3), 0);
    EXPECT_FALSE(mask.SetBit(0, 1));
    ASSERT_TRUE(mask.Allocate(8));
    EXPECT_TRUE(mask.SetBit(0, 1));
    EXPECT_EQ(mask.GetBytes()[0], 0x80);
    EXPECT_TRUE(mask.SetBit(7, 1));
    EXPECT_EQ(mask.GetBytes()[0], 0x81);
    EXPECT_FALSE(mask.SetBit(8, 1));
    EXPECT_TRUE(mask.SetBit(0, 2));  // only bit 0 of the value counts
    EXPECT_EQ(mask.GetBytes()[0], 0x01);

    mask.SetBit(7, 0);
    mask.SetBit(1, 1);
    EXPECT_EQ(mask.GetBit(9), 1);  // wraps to bit 1

    ASSERT_TRUE(mask.Allocate(28));
    EXPECT_EQ(mask.GetByteCount(), 4u);
    EXPECT_EQ(mask.GetBitCount(), 28u);
    mask.SetAll(true);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(mask.GetBit(i), 1) << i;
    mask.InvertAll();
    EXPECT_EQ(mask.GetBytes()[3], 0x00);

    TBitMask copy(mask);
    EXPECT_EQ(copy.GetBitCount(), 28u);
    TBitMask empty;
    TBitMask::Copy(copy, empty);  // a source without bits changes nothing
    EXPECT_EQ(copy.GetBitCount(), 28u);
    mask.Free();
    EXPECT_EQ(mask.GetBytes(), nullptr);
    EXPECT_EQ(TBitMask(mask).GetByteCount(), 0u);
}

TEST(MotionMask, ImageSizeGivesTheStandardGrids) {
    struct Case {
        uint32_t lines, width, rows;
    };
    const Case cases[] = {{288, 352, 36}, {576, 704, 36}, {144, 176, 36}, {448, 0, 36},
                          {240, 320, 30}, {480, 720, 30}, {0, 0, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        TMotionMask mask;
        ASSERT_TRUE(mask.SetImageSize(c.lines, c.width));
        EXPECT_EQ(mask.GetColumns(), 44u);
        EXPECT_EQ(mask.GetRows(), c.rows);
        EXPECT_EQ(mask.GetBitCount(), 44u * c.rows);
        EXPECT_EQ(mask.GetByteCount(), c.rows == 36 ? 198u : 165u);
    }
}

TEST(MotionMask, ResampleTable) {
    TMotionMask small;
    small.SetGridSize(22, 18);
    small.SetCellAtPixel(16, 16, true);  // cell (1, 1)
    TMotionMask large;
    large.SetGridSize(44, 36);
    EXPECT_FALSE(TMotionMask::Resample(small, large));
    EXPECT_EQ(SetCells(large), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {3, 2}, {2, 3}, {3, 3}}));
    TMotionMask back;
    back.SetGridSize(22, 18);
    EXPECT_FALSE(TMotionMask::Resample(large, back));
    EXPECT_EQ(SetCells(back), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));

    TMotionMask tall;
    tall.SetGridSize(44, 36);
    tall.SetAll(true);
    TMotionMask shorter;
    shorter.SetGridSize(44, 30);
    EXPECT_FALSE(TMotionMask::Resample(tall, shorter));
    EXPECT_EQ(shorter.GetSetCellCount(), 44u * 30);
    TMotionMask narrowTall;
    narrowTall.SetGridSize(22, 36);
    narrowTall.SetCellAtPixel(0, 0, true);
    EXPECT_FALSE(TMotionMask::Resample(shorter, narrowTall));
    EXPECT_EQ(SetCells(narrowTall), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));

    // No grid on either side, or the same grid.
    TMotionMask none;
    TMotionMask target;
    EXPECT_FALSE(TMotionMask::Resample(small, target));
    EXPECT_EQ(SetCells(target), SetCells(small));
    EXPECT_TRUE(TMotionMask::Resample(none, target));
    EXPECT_EQ(target.GetColumns(), 22u);
    EXPECT_TRUE(SetCells(target).empty());
    EXPECT_TRUE(TMotionMask::Resample(small, target));
    EXPECT_TRUE(target == small);
}

TEST(MotionMask, MarkMotionKeepsTheCountExact) {
    TMotionMask mask;
    mask.SetGridSize(44, 30);
    EXPECT_FALSE(mask.MarkMotion(3, 3, 0.9f, 0.4f));  // 1 + 0 < 2
    EXPECT_FALSE(mask.MarkMotion(3, 3, -0.9f, 0.4f));
    EXPECT_TRUE(mask.MarkMotion(3, 3, 1.0f, 0.0f));
    EXPECT_EQ(mask.GetSetCellCount(), 1u);
    EXPECT_FALSE(mask.MarkMotion(3, 3, 5.0f, 5.0f));  // already set
    EXPECT_TRUE(mask.MarkMotion(0, 29, 0.5f, -1.5f));
    EXPECT_EQ(mask.GetSetCellCount(), 2u);
    EXPECT_FALSE(mask.MarkMotion(44, 0, 9.0f, 9.0f));  // outside the grid
    mask.InvertAll();
    EXPECT_EQ(mask.GetSetCellCount(), 44u * 30 - 2);
    mask.ClearAll();
    EXPECT_EQ(mask.GetSetCellCount(), 0u);
}

// A pixel's cell is bit (y / 16) x columns + x / 16, by signed division: past the width it lands on the next
// row, and only a bit outside the mask's bytes is refused.
TEST(MotionMask, PixelsLandWhereTheirBitIs) {
    using Cells = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        int32_t x, y;
        bool set;
        Cells cells;  // on a 4 x 2 grid: 8 bits, one byte
    };
    const Case cases[] = {
        {63, 31, true, {{3, 1}}},  {64, 0, true, {{0, 1}}},  // past the width: the next row's first cell
        {-1, 16, true, {{0, 1}}},                            // -1 / 16 is 0
        {-16, 16, true, {{3, 0}}},                           // column -1 of row 1: the last cell of row 0
        {0, 32, false, {}},                                  // bit 8: past the byte
        {-16, 0, false, {}},                                 // bit -1
        {-16, -16, false, {}},     {INT32_MAX, INT32_MAX, false, {}}, {INT32_MIN, 16, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        TMotionMask mask;
        mask.SetGridSize(4, 2);
        EXPECT_EQ(mask.SetCellAtPixel(c.x, c.y, true), c.set);
        EXPECT_EQ(SetCells(mask), c.cells);
        if (c.set) {
            EXPECT_TRUE(mask.SetCellAtPixel(c.x, c.y, false));
            EXPECT_TRUE(SetCells(mask).empty());
        }
    }
    // The spare bits of the last byte are the mask's too: set, though no cell counts them.
    TMotionMask odd;
    odd.SetGridSize(5, 2);
    ASSERT_TRUE(odd.MarkMotion(0, 0, 1.0f, 0.0f));
    EXPECT_TRUE(odd.SetCellAtPixel(0, 32, true));  // bit 10
    EXPECT_EQ(odd.GetBytes()[1], 0x20);
    EXPECT_EQ(odd.GetSetCellCount(), 1u) << "the cached count was marked uncounted";
    EXPECT_TRUE(odd.SetCellAtPixel(0, 48, true));    // bit 15, the last of the byte
    EXPECT_FALSE(odd.SetCellAtPixel(16, 48, true));  // bit 16
}

TEST(MotionMask, EqualityNeedsCells) {
    TMotionMask a;
    TMotionMask b;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    a.SetGridSize(4, 2);
    b = a;
    EXPECT_TRUE(a == b);
    b.SetCellAtPixel(0, 0, true);
    EXPECT_FALSE(a == b);
    a |= b;
    EXPECT_TRUE(a == b);
    TMotionMask c;
    c.SetGridSize(4, 2);
    a &= c;
    EXPECT_EQ(a.GetSetCellCount(), 0u);
    TMotionMask copy(b);
    EXPECT_TRUE(copy == b);
}

TEST(MotionMask, StreamGoldenAndReadBack) {
    TMotionMask empty;
    EXPECT_EQ(StreamedMask(empty), Hex("06 00 00 00 00 06 00 00 00 00"));
    TMotionMask read;
    read.SetGridSize(3, 3);
    EXPECT_TRUE(ReadMask(read, Hex("06 00 00 00 00 06 00 00 00 00")));
    EXPECT_EQ(read.GetBitCount(), 0u);
    EXPECT_EQ(read.GetBytes(), nullptr);

    TMotionMask mask;
    mask.SetGridSize(5, 2);
    mask.SetCellAtPixel(0, 0, true);
    mask.SetCellAtPixel(79, 31, true);  // cell (4, 1), bit 9
    EXPECT_EQ(StreamedMask(mask), Hex("06 05 00 00 00 06 02 00 00 00 0B 02 00 00 00 80 40"));

    // A 44 x 30 stream into a 44 x 36 mask: the streamed grid and cells, nothing else.
    TMotionMask source;
    source.SetGridSize(44, 30);
    source.SetCellAtPixel(16, 16, true);
    TMotionMask target;
    target.SetGridSize(44, 36);
    target.SetAll(true);
    EXPECT_TRUE(ReadMask(target, StreamedMask(source)));
    EXPECT_EQ(target.GetRows(), 30u);
    EXPECT_EQ(SetCells(target), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
    // The same grid again: the cells are the stream's, not a mix with the old ones.
    target.SetAll(true);
    EXPECT_TRUE(ReadMask(target, StreamedMask(source)));
    EXPECT_EQ(target.GetSetCellCount(), 1u);
}

// A grid whose cells the stream cannot carry is refused before anything is allocated; the mask keeps
// what it held.
TEST(MotionMask, HostileGridsAreRefused) {
    const Bytes cases[] = {
        Hex("06 FF FF 00 00 06 FF FF 00 00 0B 01 00 00 00 00"),
        Hex("06 FF FF FF FF 06 FF FF FF FF 0B 01 00 00 00 00"), Hex("06 00 00 01 00 06 00 00 01 00"),
        Hex("06 80 00 00 00 06 01 00 00 00 0B 02 00 00 00 00 00"),  // 16 bytes needed, 7 left
    };
    for (const Bytes& c : cases) {
        TMotionMask mask;
        mask.SetGridSize(4, 2);
        mask.SetCellAtPixel(0, 0, true);
        auto bytes = StreamOf(c);
        TTypedStream stream(*bytes);
        EXPECT_THROW(mask.Stream(stream, false, 0), TVexaException);
        EXPECT_EQ(mask.GetColumns(), 4u);
        EXPECT_EQ(SetCells(mask), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
    }
}

TEST(MotionMask, ToSafeArrayCarriesTheGridInTwoBytes) {
    TMotionMask mask;
    mask.SetGridSize(44, 36);
    mask.SetCellAtPixel(0, 0, true);
    SAFEARRAY* raw = nullptr;
    ASSERT_TRUE(mask.ToSafeArray(&raw));
    Array array(raw);
    LONG upper = 0;
    SafeArrayGetUBound(array.get(), 1, &upper);
    EXPECT_EQ(upper, 199);
    const BYTE* elements = static_cast<const BYTE*>(array->pvData);
    EXPECT_EQ(elements[0], 44);
    EXPECT_EQ(elements[1], 36);
    EXPECT_EQ(elements[2], 0x80);

    TMotionMask back;
    EXPECT_TRUE(back.FromSafeArray(array.get()));
    EXPECT_TRUE(back == mask);

    // Columns or rows past one byte are refused, not cut to their low byte.
    TMotionMask wide;
    wide.SetGridSize(256, 1);
    raw = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_FALSE(wide.ToSafeArray(&raw));
    EXPECT_EQ(raw, nullptr);
    EXPECT_FALSE(TMotionMask().ToSafeArray(nullptr));
}

TEST(MotionMask, FromVariantArrays) {
    // VT_I2 44 and VT_I4 30 with 167 elements: every cell byte present.
    Array array = VariantArray(Integer(VT_I2, 44), Integer(VT_I4, 30), 167);
    TMotionMask mask;
    ASSERT_TRUE(mask.FromSafeArray(array.get()));
    EXPECT_EQ(mask.GetColumns(), 44u);
    EXPECT_EQ(mask.GetRows(), 30u);
    EXPECT_EQ(mask.GetSetCellCount(), 44u * 30);

    // References are followed once; other types give a grid of 0 and leave a cell byte alone.
    VARIANT rows = Integer(VT_UINT, 2);
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &rows;
    Array referenced = VariantArray(Integer(VT_UI4, 8), byRef, 4);
    LONG index = 3;
    VARIANT other = Integer(VT_EMPTY, 0);
    SafeArrayPutElement(referenced.get(), &index, &other);
    TMotionMask small;
    ASSERT_TRUE(small.FromSafeArray(referenced.get()));
    EXPECT_EQ(small.GetColumns(), 8u);
    EXPECT_EQ(small.GetRows(), 2u);
    ASSERT_EQ(small.GetByteCount(), 2u);
    EXPECT_EQ(small.GetBytes()[0], 0xFF);
    EXPECT_EQ(small.GetBytes()[1], 0x00);

    TMotionMask none;
    ASSERT_TRUE(none.FromSafeArray(VariantArray(Integer(VT_EMPTY, 0), Integer(VT_INT, 5), 2).get()));
    EXPECT_EQ(none.GetColumns(), 0u);
    EXPECT_EQ(none.GetRows(), 5u);
}

TEST(MotionMask, HostileArraysAreRefused) {
    TMotionMask mask;
    mask.SetGridSize(4, 2);
    mask.SetCellAtPixel(0, 0, true);
    struct Case {
        const char* name;
        Array array;
    };
    Case cases[] = {
        {"0xFFFF x 0xFFFF", VariantArray(Integer(VT_I4, 0xFFFF), Integer(VT_I4, 0xFFFF), 5)},
        {"negative columns", VariantArray(Integer(VT_I2, -1), Integer(VT_I2, 2), 5)},
        {"256 rows", VariantArray(Integer(VT_I2, 1), Integer(VT_UI4, 256), 5)},
        {"one element", Array(SafeArrayCreateVector(VT_UI1, 0, 1))},
        {"indices from 1", Array(SafeArrayCreateVector(VT_UI1, 1, 4))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(mask.FromSafeArray(c.array.get()));
        EXPECT_EQ(mask.GetColumns(), 4u);
        EXPECT_EQ(SetCells(mask), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
    }
    EXPECT_FALSE(mask.FromSafeArray(nullptr));
    EXPECT_TRUE(TMotionMask::DestroySafeArray(nullptr));
}
