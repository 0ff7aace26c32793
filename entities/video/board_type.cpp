/*
 * Implements TBoardType's stream form and its name lookups over a table of board type names
 * indexed by value. Stream carries SupportedFormat and SupportedOption as one two-byte element, so
 * both are staged in a local pair.
 */
#include "entities/video/board_type.h"

#include <iterator>

#include "core/stream_field.h"
#include "platform/base/wide_text.h"

namespace {

// Board types by value; index 0 stands for every value outside the table.
constexpr const WCHAR* kBoardTypeNames[] = {
    u"InvalidBoardType", u"Osprey",      u"Soft26x",
    u"OpkHalf",          u"MPEG4",       u"SoftMPEG4",
    u"DirectShow263",    u"FileEncoder", u"ArchiverFileEncoder",
    u"DEZEUnitEncoder",
};
// Ten names, so 9: valid board types run from 1 to 9.
constexpr uint8_t kLastBoardType = std::size(kBoardTypeNames) - 1;

}  // namespace

bool TBoardType::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, BoardNb, bWrite, 0);
    StreamField(stream, VideoCodecType, bWrite, 0);
    StreamField(stream, AnalogFormat, bWrite, 0);
    // On write, the pair carries the current values; on read, the element fills it and the fields
    // are set from it afterwards.
    uint8_t pair[2] = {SupportedFormat, SupportedOption};
    TEnumValue element(pair, kTagDouble);
    StreamElement(stream, element, bWrite);
    if (!bWrite) SetSupportedFormatAndOption(pair);
    StreamField(stream, FileName, bWrite, 0);
    return true;
}

bool TBoardType::SetVideoCodecType(uint8_t type) {
    if (type < 1 || type > kLastBoardType) return false;
    VideoCodecType = type;
    return true;
}

bool TBoardType::SetVideoCodecTypeByName(const WCHAR* name) {
    // Starts at 1, so the placeholder name at index 0 never matches; a null name matches nothing
    // and stores 0.
    for (uint8_t type = 1; type <= kLastBoardType; ++type) {
        if (name && crt::_wcsicmp(name, kBoardTypeNames[type]) == 0) {
            VideoCodecType = type;
            return true;
        }
    }
    VideoCodecType = 0;
    return false;
}

const WCHAR* TBoardType::GetVideoCodecTypeName() const {
    // Values past the table fall back to index 0.
    return kBoardTypeNames[VideoCodecType <= kLastBoardType ? VideoCodecType : 0];
}

uint32_t TBoardType::SetAnalogFormat(uint8_t format) {
    AnalogFormat = format;
    return 0;
}

bool TBoardType::SetAnalogFormatByName(const WCHAR* name) {
    // Stored first, so every failing name leaves NTSC.
    AnalogFormat = kNtsc;
    if (name && crt::_wcsicmp(name, u"NTSC") == 0) return true;
    if (name && crt::_wcsicmp(name, u"PAL") == 0) {
        AnalogFormat = kPal;
        return true;
    }
    return false;
}

const WCHAR* TBoardType::GetAnalogFormatName() const {
    return AnalogFormat == kPal ? u"PAL" : u"NTSC";
}

uint32_t TBoardType::SetBoardNb(uint32_t board) {
    BoardNb = static_cast<int32_t>(board);
    return 0;
}

void TBoardType::SetSupportedFormatAndOption(const uint8_t (&pair)[2]) {
    SupportedFormat = pair[0];
    SupportedOption = pair[1];
}
