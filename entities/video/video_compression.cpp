/*
 * Holds one video compression setting and streams its eight fields in one fixed order, applying no
 * limits on read. It compares the fields either all together or only the five 32-bit numbers. Four
 * setters clamp their values, and format codes map to one-bit flags and back. The nine presets are
 * built once inside CompressionPreset and returned by reference, so a caller may keep the
 * reference for as long as the module lives.
 */
#include "entities/video/video_compression.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "core/stream_field.h"

// Only these four are set. BlockRefresh, OverlayRate, BitrateControl and InputFilter keep their
// member defaults, which is why every preset shares refresh 500, overlay 3000 and filter 2.
TVideoCompression::TVideoCompression(uint8_t format, uint32_t bitrate, uint32_t frameRate,
                                     uint32_t quantization)
    : TStreamable(kClassId),
      Format(format),
      FrameRate(frameRate),
      Quantization(quantization),
      Bitrate(bitrate) {}

bool TVideoCompression::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Format, bWrite, 0);
    StreamField(stream, BlockRefresh, bWrite, 0);
    StreamField(stream, FrameRate, bWrite, 0);
    StreamField(stream, OverlayRate, bWrite, 0);
    StreamField(stream, Quantization, bWrite, 0);
    StreamField(stream, Bitrate, bWrite, 0);
    StreamField(stream, BitrateControl, bWrite, 0);
    StreamField(stream, InputFilter, bWrite, 0);
    return true;
}

bool TVideoCompression::Equals(const TVideoCompression& other) const {
    // Format, BitrateControl and InputFilter are exactly the fields EqualsDwordFields leaves out,
    // so together the two calls cover all eight.
    return Format == other.Format && EqualsDwordFields(other) && BitrateControl == other.BitrateControl &&
           InputFilter == other.InputFilter;
}

bool TVideoCompression::EqualsDwordFields(const TVideoCompression& other) const {
    return BlockRefresh == other.BlockRefresh && FrameRate == other.FrameRate &&
           OverlayRate == other.OverlayRate && Quantization == other.Quantization && Bitrate == other.Bitrate;
}

void TVideoCompression::SetBlockRefresh(uint32_t refresh) {
    // std::clamp needs min <= max, which these constants keep. For example, 50 becomes 100, 4000
    // becomes 3500 and 1234 stays 1234.
    BlockRefresh = std::clamp(refresh, kMinBlockRefresh, kMaxBlockRefresh);
}

void TVideoCompression::SetFrameRate(uint32_t rate) {
    FrameRate = std::clamp(rate, kMinFrameRate, kMaxFrameRate);
}

void TVideoCompression::SetOverlayRate(uint32_t rate) {
    OverlayRate = std::clamp(rate, kMinOverlayRate, kMaxOverlayRate);
}

void TVideoCompression::SetQuantization(uint32_t quantization) {
    Quantization = std::clamp(quantization, kMinQuantization, kMaxQuantization);
}

// Several flags share format 3, so the two maps are not inverses:
// FlagFromFormat(FormatFromFlag(0x08)) gives 0x04, not 0x08.
uint8_t TVideoCompression::FormatFromFlag(uint8_t flag) {
    switch (flag) {
        case 0x01:
            return 1;
        case 0x02:
            return 2;
        case 0x04:
        case 0x08:
        case 0x10:
        case 0x40:
        case 0x80:
            return 3;
        case 0x20:
            return 6;
        default:
            return 0;
    }
}

uint8_t TVideoCompression::FlagFromFormat(uint8_t format) {
    switch (format) {
        case 1:
            return 0x01;
        case 2:
            return 0x02;
        case 3:
        // Format 5 maps to 0x04, yet FormatFromFlag(0x04) gives 3. Format 16 maps to 0x10, which
        // maps back to 3.
        case 5:
            return 0x04;
        case 6:
            return 0x20;
        case 16:
            return 0x10;
        default:
            return 0;
    }
}

const TVideoCompression& CompressionPreset(int n) {
    assert(n >= 1 && n <= kCompressionPresetCount);
    // Built on first use, so no other static's initialisation can find them unmade.
    static const std::array<TVideoCompression, kCompressionPresetCount> presets = {
        TVideoCompression(4, 1024, 30, 7), TVideoCompression(4, 1024, 25, 7),
        TVideoCompression(4, 512, 15, 8),  TVideoCompression(4, 512, 12, 8),
        TVideoCompression(4, 256, 10, 8),  TVideoCompression(4, 256, 8, 8),
        TVideoCompression(4, 128, 6, 8),   TVideoCompression(4, 64, 4, 8),
        TVideoCompression(4, 600, 30, 8),
    };
    // Where assertions are off, an out-of-range n is clamped instead of indexing outside the
    // array: 0 gives preset 1 and 12 gives preset 9.
    return presets[static_cast<size_t>(std::clamp(n, 1, kCompressionPresetCount) - 1)];
}
