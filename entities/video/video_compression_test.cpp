// The members of the video device family: compression settings and presets, picture attributes and the
// board description.
#include "entities/video/video_compression.h"

#include <gtest/gtest.h>

#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"
#include "entities/video/board_type.h"
#include "entities/video/video_attributes.h"

using namespace streamable_test;

// Checks the default field values against a fixed byte image, then shows that reading keeps
// out-of-range values and rejects every truncated input.
TEST(VideoCompression, DefaultsGoldenStreamAndReadingDoesNotClamp) {
    const TVideoCompression compression;
    EXPECT_EQ(compression.GetClassId(), 70u);
    // Format, refresh 500, 30 frames, overlay 3000, quantization 8, 600 bit/s, no control, filter 2.
    const Bytes golden =
        Hex("01 04  03 F4 01 00 00  03 1E 00 00 00  03 B8 0B 00 00  03 08 00 00 00"
            "  03 58 02 00 00  0C 00  01 02");
    EXPECT_EQ(Streamed(compression, 0), golden);

    // A frame rate of 0 and a quantization of 99 arrive as they were sent.
    Bytes hostile = golden;
    // After the two-byte format, each 32-bit field takes a tag byte and four value bytes. Offset 8
    // is therefore the frame rate's first value byte, and offset 18 is the quantization's.
    hostile[8] = 0;
    hostile[18] = 99;
    TVideoCompression read;
    // Passes only because Stream reads through StreamField and not the clamping setters.
    ASSERT_TRUE(ReadInto(read, hostile));
    EXPECT_EQ(read.GetFrameRate(), 0u);
    EXPECT_EQ(read.GetQuantization(), 99u);
    // Every proper prefix is tried, from the empty input to one byte short. This covers cuts both
    // at a tag and inside a value, and each must throw.
    for (size_t n = 0; n < golden.size(); ++n) {
        TVideoCompression cut;
        EXPECT_THROW(ReadInto(cut, Bytes(golden.begin(), golden.begin() + n)), TVexaException) << n;
    }
}

TEST(VideoCompression, LimitedSettersClamp) {
    struct Case {
        const char* name;
        // Pointers to members let one loop drive every setter and getter pair. SetBitrate fits the
        // same signature, so the unclamped setter is checked the same way.
        void (TVideoCompression::*set)(uint32_t);
        uint32_t (TVideoCompression::*get)() const;
        uint32_t given, kept;
    };
    using C = TVideoCompression;
    const Case cases[] = {
        {"refresh below", &C::SetBlockRefresh, &C::GetBlockRefresh, 50, 100},
        {"refresh above", &C::SetBlockRefresh, &C::GetBlockRefresh, 4000, 3500},
        {"refresh inside", &C::SetBlockRefresh, &C::GetBlockRefresh, 1234, 1234},
        {"frame rate 0", &C::SetFrameRate, &C::GetFrameRate, 0, 1},
        {"frame rate above", &C::SetFrameRate, &C::GetFrameRate, 60, 30},
        {"overlay below", &C::SetOverlayRate, &C::GetOverlayRate, 10, 50},
        {"overlay above", &C::SetOverlayRate, &C::GetOverlayRate, 3001, 3000},
        {"quantization below", &C::SetQuantization, &C::GetQuantization, 1, 2},
        {"quantization above", &C::SetQuantization, &C::GetQuantization, 40, 31},
        // The bit rate takes anything.
        {"bit rate", &C::SetBitrate, &C::GetBitrate, 0xFFFFFFFF, 0xFFFFFFFF},
        {"bit rate 0", &C::SetBitrate, &C::GetBitrate, 0, 0},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case name, since every case shares the same two expect
        // lines.
        SCOPED_TRACE(c.name);
        TVideoCompression compression;
        (compression.*c.set)(c.given);
        EXPECT_EQ((compression.*c.get)(), c.kept);
    }
}

TEST(VideoCompression, EqualityPresetsAndFormatFlags) {
    TVideoCompression a;
    TVideoCompression b;
    b.SetFormat(3);
    // Format lies outside the five 32-bit fields, so changing only it keeps EqualsDwordFields true
    // while Equals turns false.
    EXPECT_TRUE(a.EqualsDwordFields(b));
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.NotEquals(b));
    b = a;
    // b is first reset from a, so InputFilter is the only difference, another field the dword
    // comparison skips.
    b.SetInputFilter(7);
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.EqualsDwordFields(b));

    struct Preset {
        uint32_t bitrate, frameRate, quantization;
    };
    const Preset presets[] = {{1024, 30, 7}, {1024, 25, 7}, {512, 15, 8}, {512, 12, 8}, {256, 10, 8},
                              {256, 8, 8},   {128, 6, 8},   {64, 4, 8},   {600, 30, 8}};
    for (int n = 1; n <= kCompressionPresetCount; ++n) {
        SCOPED_TRACE(n);
        const TVideoCompression& preset = CompressionPreset(n);
        const Preset& p = presets[n - 1];
        EXPECT_EQ(preset.GetFormat(), 4);
        EXPECT_EQ(preset.GetBitrate(), p.bitrate);
        EXPECT_EQ(preset.GetFrameRate(), p.frameRate);
        EXPECT_EQ(preset.GetQuantization(), p.quantization);
        // These four values are not passed to the preset constructor, so they must equal the class
        // defaults.
        EXPECT_EQ(preset.GetBlockRefresh(), 500u);
        EXPECT_EQ(preset.GetOverlayRate(), 3000u);
        EXPECT_FALSE(preset.GetBitrateControl());
        EXPECT_EQ(preset.GetInputFilter(), 2);
    }
    // Comparing addresses shows the default is the preset object itself and not a copy.
    EXPECT_EQ(&DefaultArchiveCompression(), &CompressionPreset(5));
    // Preset 9 is the plain default.
    EXPECT_TRUE(CompressionPreset(9).Equals(TVideoCompression()));

    // The counter is unsigned rather than uint8_t: a uint8_t counter could never exceed 0xFF, so
    // the loop would not end. All 256 inputs are checked against the listed map.
    for (unsigned flag = 0; flag <= 0xFF; ++flag) {
        uint8_t expected = 0;
        if (flag == 0x01) expected = 1;
        if (flag == 0x02) expected = 2;
        if (flag == 0x04 || flag == 0x08 || flag == 0x10 || flag == 0x40 || flag == 0x80) expected = 3;
        if (flag == 0x20) expected = 6;
        EXPECT_EQ(TVideoCompression::FormatFromFlag(static_cast<uint8_t>(flag)), expected) << flag;
    }
    for (unsigned format = 0; format <= 0xFF; ++format) {
        uint8_t expected = 0;
        if (format == 1) expected = 0x01;
        if (format == 2) expected = 0x02;
        if (format == 3 || format == 5) expected = 0x04;
        if (format == 6) expected = 0x20;
        if (format == 16) expected = 0x10;
        EXPECT_EQ(TVideoCompression::FlagFromFormat(static_cast<uint8_t>(format)), expected) << format;
    }
}

TEST(VideoAttributes, DefaultsStreamArrayFormAndEquality) {
    TVideoAttributes attributes;
    EXPECT_EQ(attributes.GetClassId(), 69u);
    // -1 shows the signed tag 6 form with all value bytes FF. Saturation 9 shows that the field is
    // streamed even though Equals and the array form ignore it.
    attributes.Brigthness = -1;
    attributes.Saturation = 9;
    // Brigthness and Contrast signed, the gains unsigned, Hue and Saturation signed.
    const Bytes golden =
        Hex("06 FF FF FF FF  06 00 00 00 00  03 FE 00 00 00  03 B4 00 00 00"
            "  06 00 00 00 00  06 09 00 00 00");
    EXPECT_EQ(Streamed(attributes, 0), golden);
    TVideoAttributes read;
    ASSERT_TRUE(ReadInto(read, golden));
    // Writing what was read must give the same bytes back, so a read loses none of the six fields.
    EXPECT_EQ(Streamed(read, 0), golden);

    const TVideoAttributes fromArray(TVideoAttributes::Values{1, 2, 3, 4, 5});
    EXPECT_EQ(fromArray.Saturation, 0);
    EXPECT_EQ(fromArray.Export(), (TVideoAttributes::Values{1, 2, 3, 4, 5}));
    // read holds Saturation 9 from the golden bytes, so this checks that assigning an array resets
    // it to 0, not merely leaves a default.
    read = TVideoAttributes::Values{6, 7, 8, 9, 10};
    EXPECT_EQ(read.Saturation, 0);
    EXPECT_EQ(read.Hue, 10);

    TVideoAttributes other = attributes;
    other.Saturation = 0;  // not compared
    EXPECT_TRUE(attributes.Equals(other));
    // GainV is among the compared fields, so this one change breaks equality.
    other.GainV = 1;
    EXPECT_TRUE(attributes.NotEquals(other));
}

TEST(BoardType, CapabilityPairTravelsAsTwoBytesOfTag14) {
    TBoardType board;
    EXPECT_EQ(board.GetClassId(), 71u);
    // 0x21 contains the bit 0x01 but not 0x02, and option 0x02 is the second option bit. The Has
    // and Is expectations below rely on this.
    board.SetSupportedFormatAndOption({0x21, 0x02});
    board.SetBoardNb(3);
    board.SetFileName(u"a");
    // The format and option pair appears after tag 0E as the two bytes 21 02.
    const Bytes golden = Hex("06 03 00 00 00  01 00  01 00  0E 21 02  0F 02 00 00 00 61 00");
    EXPECT_EQ(Streamed(board, 0), golden);
    TBoardType read;
    ASSERT_TRUE(ReadInto(read, golden));
    EXPECT_EQ(read.GetSupportedFormat(), 0x21);
    EXPECT_EQ(read.GetSupportedOption(), 0x02);
    EXPECT_TRUE(read.HasSupportedFormat(0x01));
    EXPECT_FALSE(read.HasSupportedFormat(0x02));
    EXPECT_FALSE(read.IsOption1Supported());
    EXPECT_TRUE(read.IsOption2Supported());
    EXPECT_EQ(Streamed(read, 0), golden);
}

TEST(BoardType, BoardTypesAndAnalogFormatsByValueAndName) {
    const char16_t* const names[] = {u"InvalidBoardType", u"Osprey",      u"Soft26x",
                                     u"OpkHalf",          u"MPEG4",       u"SoftMPEG4",
                                     u"DirectShow263",    u"FileEncoder", u"ArchiverFileEncoder",
                                     u"DEZEUnitEncoder"};
    TBoardType board;
    // Type 1 is set before each by-name set, so a by-name set that did nothing would leave 1. That
    // fails the check for every type except 1.
    for (uint8_t type = 1; type <= 9; ++type) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(board.SetVideoCodecType(type));
        EXPECT_EQ(std::u16string(board.GetVideoCodecTypeName()), names[type]);
        board.SetVideoCodecType(1);
        EXPECT_TRUE(board.SetVideoCodecTypeByName(names[type]));
        EXPECT_EQ(board.GetVideoCodecType(), type);
    }
    EXPECT_FALSE(board.SetVideoCodecType(10));  // refused, the old value kept
    EXPECT_FALSE(board.SetVideoCodecType(0));
    // 9 is left from the loop's last by-name set, so both refusals kept the old value.
    EXPECT_EQ(board.GetVideoCodecType(), 9);
    // Lowercase is accepted, so the name lookup is expected to ignore case.
    EXPECT_TRUE(board.SetVideoCodecTypeByName(u"mpeg4"));
    EXPECT_EQ(board.GetVideoCodecType(), 4);
    EXPECT_FALSE(board.SetVideoCodecTypeByName(u"MPEG-4"));
    // Unlike the numeric setter, an unknown name returns false and still changes the type, here to
    // 0.
    EXPECT_EQ(board.GetVideoCodecType(), 0);
    EXPECT_EQ(std::u16string(board.GetVideoCodecTypeName()), u"InvalidBoardType");
    EXPECT_FALSE(board.SetVideoCodecTypeByName(nullptr));

    EXPECT_TRUE(board.SetAnalogFormatByName(u"pal"));
    EXPECT_EQ(board.GetAnalogFormat(), 1);
    EXPECT_EQ(std::u16string(board.GetAnalogFormatName()), u"PAL");
    EXPECT_TRUE(board.SetAnalogFormatByName(u"Ntsc"));
    EXPECT_EQ(board.GetAnalogFormat(), 0);
    EXPECT_FALSE(board.SetAnalogFormatByName(u"SECAM"));
    EXPECT_EQ(board.GetAnalogFormat(), 0);
    // The test expects 0 back and the name NTSC, the name format 0 was shown to have just above.
    EXPECT_EQ(board.SetAnalogFormat(7), 0u);
    EXPECT_EQ(std::u16string(board.GetAnalogFormatName()), u"NTSC");
}
