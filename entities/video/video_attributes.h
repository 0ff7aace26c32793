// TVideoAttributes (class id 69): the picture adjustments of a video encoder input. It travels only inside
// its encoder (no factory builds it). One thread at a time.
#pragma once

#include <array>
#include <cstdint>

#include "core/class_ids.h"
#include "core/streamable.h"

class TVideoAttributes : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassVideoAttributes;
    // The array form: Brigthness, Contrast, GainU, GainV, Hue.
    using Values = std::array<uint32_t, 5>;

    // Brigthness, Contrast, Hue and Saturation 0; GainU 254, GainV 180.
    TVideoAttributes() : TStreamable(kClassId) {}
    // From the array form; Saturation 0.
    explicit TVideoAttributes(const Values& values) : TStreamable(kClassId) { *this = values; }
    TVideoAttributes(const TVideoAttributes& other) = default;
    TVideoAttributes& operator=(const TVideoAttributes& other) = default;
    // From the array form; Saturation becomes 0.
    TVideoAttributes& operator=(const Values& values);
    ~TVideoAttributes() override = default;

    // The array form of the five values (Saturation has no place in it).
    Values Export() const;

    // Brigthness, Contrast (tag 6); GainU, GainV (tag 3); Hue, Saturation (tag 6). True; malformed input
    // throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    // Brigthness, Contrast, GainU, GainV and Hue equal; Saturation is not compared.
    bool Equals(const TVideoAttributes& other) const;
    bool NotEquals(const TVideoAttributes& other) const { return !Equals(other); }

    // The spelling peers and stores use.
    int32_t Brigthness = 0;
    int32_t Contrast = 0;
    uint32_t GainU = 254;
    uint32_t GainV = 180;
    int32_t Hue = 0;
    int32_t Saturation = 0;
};
