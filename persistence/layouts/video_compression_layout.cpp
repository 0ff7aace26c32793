// A video compression in a folder given by the caller: "BlockRefresh", "FrameRate", "OverlayRate",
// "Format", "Quantization", "Bitrate", "BitrateControl" and "InputFilter", all dwords, written in that
// order.
#include "entities/video/video_compression.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

// Names of the compression's dwords, each looked up inside the folder the caller passes, or at the
// store root when that folder is nullptr. SaveVideoCompression writes them in this order, and
// LoadVideoCompression reads the same eight names.
constexpr const WCHAR* kBlockRefreshValue = u"BlockRefresh";
constexpr const WCHAR* kFrameRateValue = u"FrameRate";
constexpr const WCHAR* kOverlayRateValue = u"OverlayRate";
constexpr const WCHAR* kFormatValue = u"Format";
constexpr const WCHAR* kQuantizationValue = u"Quantization";
constexpr const WCHAR* kBitrateValue = u"Bitrate";
constexpr const WCHAR* kBitrateControlValue = u"BitrateControl";
constexpr const WCHAR* kInputFilterValue = u"InputFilter";

}  // namespace

// Each value goes through the compression's own setter, and only when it is present. A missing
// value therefore keeps what the compression already held, and the setters' limits apply to what
// is read: in the tests, a stored FrameRate of 0 loads as 1 and a Quantization of 99 loads as 31.
// Every path returns true, so callers ignore the result and rely on the values alone.
bool TEntityConfigSerializer::LoadVideoCompression(TConfigStore& store, const WCHAR* folder,
                                                   TVideoCompression& compression) {
    using C = TVideoCompression;
    (void)ReadDwordInto(store, folder, kBlockRefreshValue, compression, &C::SetBlockRefresh);
    (void)ReadDwordInto(store, folder, kFrameRateValue, compression, &C::SetFrameRate);
    (void)ReadDwordInto(store, folder, kOverlayRateValue, compression, &C::SetOverlayRate);
    (void)ReadDwordInto(store, folder, kFormatValue, compression, &C::SetFormat);
    (void)ReadDwordInto(store, folder, kQuantizationValue, compression, &C::SetQuantization);
    (void)ReadDwordInto(store, folder, kBitrateValue, compression, &C::SetBitrate);
    // BitrateControl is read into a bool and set only when present. A stored 7 loads as true, and
    // on save the flag is written back as 1 or 0.
    bool control = false;
    if (ReadDword(store, folder, kBitrateControlValue, control)) compression.SetBitrateControl(control);
    (void)ReadDwordInto(store, folder, kInputFilterValue, compression, &C::SetInputFilter);
    return true;
}

bool TEntityConfigSerializer::SaveVideoCompression(TConfigStore& store, const WCHAR* folder,
                                                   const TVideoCompression& compression) {
    // Nothing is written before these values, so writes starts empty. Each call records one
    // write's result, and Ok() gives the combined result to the caller. No field mask is consulted
    // here: every value is written, and the caller decides whether the group is saved at all.
    TStoreWrites writes;
    writes(store.SetDword(folder, kBlockRefreshValue, compression.GetBlockRefresh()));
    writes(store.SetDword(folder, kFrameRateValue, compression.GetFrameRate()));
    writes(store.SetDword(folder, kOverlayRateValue, compression.GetOverlayRate()));
    writes(store.SetDword(folder, kFormatValue, compression.GetFormat()));
    writes(store.SetDword(folder, kQuantizationValue, compression.GetQuantization()));
    writes(store.SetDword(folder, kBitrateValue, compression.GetBitrate()));
    writes(store.SetDword(folder, kBitrateControlValue, compression.GetBitrateControl() ? 1 : 0));
    writes(store.SetDword(folder, kInputFilterValue, compression.GetInputFilter()));
    return writes.Ok();
}
