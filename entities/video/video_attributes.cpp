/*
 * Converts picture adjustments to and from a five-value array, streams all six fields and compares
 * them. Saturation is outside the array, so assigning an array sets it to 0, Export drops it and
 * Equals ignores it.
 */
#include "entities/video/video_attributes.h"

#include "core/stream_field.h"

TVideoAttributes& TVideoAttributes::operator=(const Values& values) {
    // The signed fields take the array's value by cast. For example, 0xFFFFFFFF becomes -1, and
    // Export casts it back to 0xFFFFFFFF.
    Brigthness = static_cast<int32_t>(values[0]);
    Contrast = static_cast<int32_t>(values[1]);
    GainU = values[2];
    GainV = values[3];
    Hue = static_cast<int32_t>(values[4]);
    Saturation = 0;
    return *this;
}

TVideoAttributes::Values TVideoAttributes::Export() const {
    return {static_cast<uint32_t>(Brigthness), static_cast<uint32_t>(Contrast), GainU, GainV,
            static_cast<uint32_t>(Hue)};
}

bool TVideoAttributes::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Brigthness, bWrite, 0);
    StreamField(stream, Contrast, bWrite, 0);
    StreamField(stream, GainU, bWrite, 0);
    StreamField(stream, GainV, bWrite, 0);
    StreamField(stream, Hue, bWrite, 0);
    StreamField(stream, Saturation, bWrite, 0);
    return true;
}

bool TVideoAttributes::Equals(const TVideoAttributes& other) const {
    return Brigthness == other.Brigthness && Contrast == other.Contrast && GainU == other.GainU &&
           GainV == other.GainV && Hue == other.Hue;
}
