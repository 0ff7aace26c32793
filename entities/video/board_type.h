// TBoardType (class id 71): the capture board or codec that produces a video device's picture: its
// supported formats and options, board number, board type (VideoCodecType), analog format and, for a
// file-fed device, the file. The VidDevice group of a video device; it travels only inside its owner (no
// factory builds it). One thread at a time.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/streamable.h"
#include "core/string_ex.h"

class TBoardType : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassBoardType;
    static constexpr uint8_t kNtsc = 0;
    static constexpr uint8_t kPal = 1;

    // Everything 0 (NTSC, no board type), no file.
    TBoardType() : TStreamable(kClassId) {}
    TBoardType(const TBoardType& other) = default;
    TBoardType& operator=(const TBoardType& other) = default;
    ~TBoardType() override = default;

    // BoardNb (tag 6); VideoCodecType, AnalogFormat (tag 1); SupportedFormat and SupportedOption as one
    // two-byte element of tag 14, format first; FileName (tag 15). True; malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    // Board types 1 to 9 are accepted (true); any other value changes nothing (false).
    bool SetVideoCodecType(uint8_t type);
    // The type whose name matches without regard to case (true); no match stores 0 (false).
    bool SetVideoCodecTypeByName(const WCHAR* name);
    uint8_t GetVideoCodecType() const { return VideoCodecType; }
    // The board type's name; "InvalidBoardType" outside 1 to 9.
    const WCHAR* GetVideoCodecTypeName() const;

    // Any value; 0.
    uint32_t SetAnalogFormat(uint8_t format);
    // "NTSC" gives 0, "PAL" 1, either case (true); anything else stores 0 (false).
    bool SetAnalogFormatByName(const WCHAR* name);
    uint8_t GetAnalogFormat() const { return AnalogFormat; }
    // "PAL" for 1, "NTSC" for every other value.
    const WCHAR* GetAnalogFormatName() const;

    // 0.
    uint32_t SetBoardNb(uint32_t board);
    int32_t GetBoardNb() const { return BoardNb; }

    // SupportedFormat from pair[0], SupportedOption from pair[1].
    void SetSupportedFormatAndOption(const uint8_t (&pair)[2]);
    uint8_t GetSupportedFormat() const { return SupportedFormat; }
    uint8_t GetSupportedOption() const { return SupportedOption; }
    // True when the field and the mask share a bit.
    bool HasSupportedFormat(uint8_t mask) const { return (SupportedFormat & mask) != 0; }
    bool HasSupportedOption(uint8_t mask) const { return (SupportedOption & mask) != 0; }
    bool IsOption1Supported() const { return HasSupportedOption(0x01); }
    bool IsOption2Supported() const { return HasSupportedOption(0x02); }

    const TStringEx& GetFileName() const { return FileName; }
    void SetFileName(const WCHAR* name) { FileName = name; }

private:
    uint8_t SupportedFormat = 0;
    uint8_t SupportedOption = 0;
    int32_t BoardNb = 0;
    uint8_t VideoCodecType = 0;
    uint8_t AnalogFormat = kNtsc;
    TStringEx FileName;
};
