/*
 * Implements the audio settings records. Each Stream writes or reads its fields in one fixed
 * order, using the same StreamField calls in both directions, so the field order in each method is
 * the stream layout. The helpers derive rates from the SamplingRate code and map format codes
 * through the tables below.
 */
#include "entities/video/audio_device_settings.h"

#include <iterator>

#include "core/stream_field.h"

namespace {

// Indexed by the SamplingRate code; a code of 6 or more is past the end.
constexpr uint32_t kSamplingRates[] = {8000, 11025, 16000, 22050, 32000, 44100};

// Format code and its number in the second numbering; other codes map to kOtherFormatNumber.
struct TFormatNumber {
    uint8_t format;
    uint32_t number;
};
constexpr TFormatNumber kFormatNumbers[] = {{1, 115}, {2, 116}, {3, 121}, {4, 117},
                                            {7, 118}, {8, 120}, {9, 119}};
// Not a number in kFormatNumbers, so FromFormatNumber(114) gives 0.
constexpr uint32_t kOtherFormatNumber = 114;

}  // namespace

bool TAudioCompression::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, AudioFormat, bWrite, 0);
    StreamField(stream, SamplingRate, bWrite, 0);
    StreamField(stream, NumChannel, bWrite, 0);
    StreamField(stream, SampleBits, bWrite, 0);
    return true;
}

uint32_t TAudioCompression::GetSamplingRateHz() const {
    return SamplingRate < std::size(kSamplingRates) ? kSamplingRates[SamplingRate] : 0;
}

uint32_t TAudioCompression::GetByteRate() const {
    // The product is taken in 64 bits because SampleBits is 32 bits wide, then cast back. The
    // defaults give 8000 x 1 x 16 / 8 = 16000.
    return static_cast<uint32_t>(static_cast<uint64_t>(GetSamplingRateHz()) * NumChannel * SampleBits / 8);
}

uint32_t TAudioCompression::ToFormatNumber(uint8_t format) {
    for (const TFormatNumber& row : kFormatNumbers)
        if (row.format == format) return row.number;
    return kOtherFormatNumber;
}

uint8_t TAudioCompression::FromFormatNumber(uint32_t number) {
    for (const TFormatNumber& row : kFormatNumbers)
        if (row.number == number) return row.format;
    return 0;
}

bool TAudioAttributes::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Gain, bWrite, 0);
    StreamField(stream, Volume, bWrite, 0);
    return true;
}

bool TAudioDeviceInfo::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, DeviceID, bWrite, 0);
    StreamField(stream, CodecType, bWrite, 0);
    StreamField(stream, SupportedFormat, bWrite, 0);
    StreamField(stream, InputType, bWrite, 0);
    return true;
}

bool TAudioDeviceInfo::SetCodecType(uint8_t type) {
    // The range is checked before the store, so a rejected code leaves the old value.
    if (type < 1 || type > 7) return false;
    CodecType = type;
    return true;
}

bool TAudioDeviceInfo::SetInputType(uint8_t type) {
    if (type < 1 || type > 2) return false;
    InputType = type;
    return true;
}

uint32_t TAudioDeviceInfo::SetDeviceID(uint32_t id) {
    // Reinterprets the bits: 0xFFFFFFFF becomes -1.
    DeviceID = static_cast<int32_t>(id);
    return 0;
}

bool TSilenceDetection::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, SilenceDetectThreshold, bWrite, 0);
    StreamField(stream, NbFramesToWake, bWrite, 0);
    StreamField(stream, NbFramesToSilence, bWrite, 0);
    StreamField(stream, NbFramesToAdapt, bWrite, 0);
    StreamField(stream, SilenceDetectMode, bWrite, 0);
    return true;
}
