// The settings records of an audio device entity: its compression, its gain and volume, the description
// of the device and the silence detection. Value members without class id; their fields are the
// interface, and each streams its fields as the device's stream form lays them out. One thread at a time.
#pragma once

#include <cstdint>

class TTypedStream;

struct TAudioCompression {
    uint8_t AudioFormat = 1;
    // A rate code: 0 8000 Hz, 1 11025 Hz, 2 16000 Hz, 3 22050 Hz, 4 32000 Hz, 5 44100 Hz.
    uint8_t SamplingRate = 0;
    uint8_t NumChannel = 1;
    uint32_t SampleBits = 16;

    // AudioFormat, SamplingRate, NumChannel (tag 1), SampleBits (tag 3).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool operator==(const TAudioCompression&) const = default;

    // The sampling rate in hertz; 0 for an unknown code.
    uint32_t GetSamplingRateHz() const;
    // Bytes per second: rate x channels x bits / 8.
    uint32_t GetByteRate() const;

    // Format code to the second numbering: 1 gives 115, 2 116, 3 121, 4 117, 7 118, 8 120, 9 119, any
    // other 114.
    static uint32_t ToFormatNumber(uint8_t format);
    // The reverse: 115 gives 1, 116 2, 117 4, 118 7, 119 9, 120 8, 121 3, any other 0.
    static uint8_t FromFormatNumber(uint32_t number);
};

struct TAudioAttributes {
    uint32_t Gain = 680;
    uint32_t Volume = 40000;

    // Gain, Volume (tag 3).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool operator==(const TAudioAttributes&) const = default;
};

struct TAudioDeviceInfo {
    // Bit set of formats.
    uint32_t SupportedFormat = 0;
    int32_t DeviceID = 0;
    uint8_t CodecType = 0;
    uint8_t InputType = 2;

    // DeviceID (tag 6), CodecType (tag 1), SupportedFormat (tag 3), InputType (tag 1).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool operator==(const TAudioDeviceInfo&) const = default;

    // Codec types 1 to 7 are accepted (true); another changes nothing (false).
    bool SetCodecType(uint8_t type);
    // Input types 1 and 2 are accepted (true); another changes nothing (false).
    bool SetInputType(uint8_t type);
    // Any value; 0.
    uint32_t SetDeviceID(uint32_t id);
    void SetSupportedFormat(const uint32_t& formats) { SupportedFormat = formats; }
    // True when SupportedFormat and mask share a bit.
    bool IsFormatSupported(uint32_t mask) const { return (SupportedFormat & mask) != 0; }
    uint8_t GetCodecType() const { return CodecType; }
    int32_t GetDeviceID() const { return DeviceID; }
    uint8_t GetInputType() const { return InputType; }
};

struct TSilenceDetection {
    uint32_t SilenceDetectThreshold = 15;
    uint32_t NbFramesToWake = 5;
    uint32_t NbFramesToSilence = 100;
    uint32_t NbFramesToAdapt = 500;
    uint8_t SilenceDetectMode = 0;

    // The four numbers (tag 3), then the mode (tag 1).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool operator==(const TSilenceDetection&) const = default;

    void SetSilenceDetectThreshold(uint32_t value) { SilenceDetectThreshold = value; }
    void SetNbFramesToWake(uint32_t value) { NbFramesToWake = value; }
    void SetNbFramesToSilence(uint32_t value) { NbFramesToSilence = value; }
    void SetNbFramesToAdapt(uint32_t value) { NbFramesToAdapt = value; }
    void SetSilenceDetectMode(uint8_t value) { SilenceDetectMode = value; }
};
