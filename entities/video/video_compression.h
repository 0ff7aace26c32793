// TVideoCompression (class id 70): how a video stream is compressed: a format code, the refresh, frame,
// overlay and bit rates, the quantization and two options. The compression of a video encoder, of every
// archive schedule item and the two configured compressions of a video device's archiving settings.
//
// Nine presets exist (CompressionPreset); the fifth is the default of the archiving settings and of
// schedule items. The four limited setters clamp to their limits; a stream read does not. It travels only
// inside its owners (no factory builds it). One thread at a time.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/streamable.h"

class TVideoCompression : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassVideoCompression;
    static constexpr uint32_t kMinBlockRefresh = 100, kMaxBlockRefresh = 3500;
    static constexpr uint32_t kMinFrameRate = 1, kMaxFrameRate = 30;
    static constexpr uint32_t kMinOverlayRate = 50, kMaxOverlayRate = 3000;
    static constexpr uint32_t kMinQuantization = 2, kMaxQuantization = 31;

    // Format 4, refresh 500, 30 frames, overlay 3000, quantization 8, 600 bit/s, no bit-rate control,
    // input filter 2.
    TVideoCompression() : TStreamable(kClassId) {}
    // A preset: these four, the others at their defaults.
    TVideoCompression(uint8_t format, uint32_t bitrate, uint32_t frameRate, uint32_t quantization);
    TVideoCompression(const TVideoCompression& other) = default;
    TVideoCompression& operator=(const TVideoCompression& other) = default;
    ~TVideoCompression() override = default;

    // Format (tag 1); BlockRefresh, FrameRate, OverlayRate, Quantization, Bitrate (tag 3); BitrateControl
    // (tag 12); InputFilter (tag 1). True; malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    // All eight fields.
    bool Equals(const TVideoCompression& other) const;
    bool NotEquals(const TVideoCompression& other) const { return !Equals(other); }
    // Only BlockRefresh, FrameRate, OverlayRate, Quantization and Bitrate.
    bool EqualsDwordFields(const TVideoCompression& other) const;

    uint8_t GetFormat() const { return Format; }
    uint32_t GetBlockRefresh() const { return BlockRefresh; }
    uint32_t GetFrameRate() const { return FrameRate; }
    uint32_t GetOverlayRate() const { return OverlayRate; }
    uint32_t GetQuantization() const { return Quantization; }
    uint32_t GetBitrate() const { return Bitrate; }
    bool GetBitrateControl() const { return BitrateControl; }
    uint8_t GetInputFilter() const { return InputFilter; }

    void SetFormat(uint8_t format) { Format = format; }
    // Clamped to [kMinBlockRefresh, kMaxBlockRefresh].
    void SetBlockRefresh(uint32_t refresh);
    // Clamped to [kMinFrameRate, kMaxFrameRate]: 0 becomes 1.
    void SetFrameRate(uint32_t rate);
    // Clamped to [kMinOverlayRate, kMaxOverlayRate].
    void SetOverlayRate(uint32_t rate);
    // Clamped to [kMinQuantization, kMaxQuantization].
    void SetQuantization(uint32_t quantization);
    void SetBitrate(uint32_t bitrate) { Bitrate = bitrate; }
    void SetBitrateControl(bool control) { BitrateControl = control; }
    void SetInputFilter(uint8_t filter) { InputFilter = filter; }

    // Format code of a one-bit format flag: 0x01 gives 1, 0x02 gives 2, 0x04, 0x08, 0x10, 0x40 and 0x80
    // give 3, 0x20 gives 6, anything else 0.
    static uint8_t FormatFromFlag(uint8_t flag);
    // The reverse: 1 gives 0x01, 2 gives 0x02, 3 and 5 give 0x04, 6 gives 0x20, 16 gives 0x10, anything
    // else 0.
    static uint8_t FlagFromFormat(uint8_t format);

private:
    uint8_t Format = 4;
    uint32_t BlockRefresh = 500;
    uint32_t FrameRate = 30;
    uint32_t OverlayRate = 3000;
    uint32_t Quantization = 8;
    uint32_t Bitrate = 600;
    bool BitrateControl = false;
    uint8_t InputFilter = 2;
};

// Preset n (1 to 9), built on first use and never destroyed before the module ends.
// REQUIRES: 1 <= n <= kCompressionPresetCount.
inline constexpr int kCompressionPresetCount = 9;
const TVideoCompression& CompressionPreset(int n);
// The default compression of archiving settings and schedule items: preset 5.
inline const TVideoCompression& DefaultArchiveCompression() {
    return CompressionPreset(5);
}
