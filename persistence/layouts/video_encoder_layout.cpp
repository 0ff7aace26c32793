// The video encoder's store, on top of the video device: the six attribute values with
// "VidAttributTimestamp", the compression's values at the root with "VidCompressionTimestamp", and
// "DualEncoder" with its timestamp.
#include <tuple>

#include "entities/video/video_encoder_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

// Companion stamps of the attribute and compression groups. The compression's own values carry no
// folder of their own and sit at the device root.
constexpr const WCHAR* kVidAttributTimestamp = u"VidAttributTimestamp";
constexpr const WCHAR* kVidCompressionTimestamp = u"VidCompressionTimestamp";
// The flag is stored as a dword of 1 or 0.
constexpr const WCHAR* kDualEncoderValue = u"DualEncoder";
constexpr const WCHAR* kDualEncoderTimestamp = u"DualEncoderTimestamp";

// The attributes in the order they are written; "Brigthness" as the stores spell it.
constexpr const WCHAR* kAttributeNames[] = {u"Brigthness", u"Contrast", u"GainU",
                                            u"GainV",      u"Hue",      u"Saturation"};

// The attribute fields in kAttributeNames' order.
template <class Attributes>
auto AttributeFields(Attributes& a) {
    // References to the six fields, in the same order as kAttributeNames. Load and save pair them
    // by position, so reordering either list without the other would swap which names go with
    // which fields.
    return std::tie(a.Brigthness, a.Contrast, a.GainU, a.GainV, a.Hue, a.Saturation);
}

}  // namespace

// The video device is loaded first, and its result is the only one returned. Attributes and
// compression are read into new objects, so a missing value takes the default, not the entity's
// own. DualEncoder is the exception: it is set only when stored.
bool TEntityConfigSerializer::LoadVideoEncoder(TConfigStore& store, TVideoEncoderEntity& entity) {
    const bool device = LoadVideoDevice(store, entity);

    TVideoAttributes attributes;  // a missing value keeps a new attribute set's
    std::apply(
        [&](auto&... field) {
            // i advances once per field. A comma fold runs its operands left to right, so the nth
            // field is paired with kAttributeNames[n].
            size_t i = 0;
            ((void)ReadDword(store, nullptr, kAttributeNames[i++], field), ...);
        },
        AttributeFields(attributes));
    // Set even when none of the six values was stored; the tests expect the group present with the
    // defaults.
    entity.SetVidAttribut(attributes);
    ReadTimestamp(store, kVidAttributTimestamp, entity, &TVideoEncoderEntity::SetVidAttributTimestamp);

    // A new default compression. With nullptr as the folder, its eight values are read from the
    // device root, next to the attribute values.
    TVideoCompression compression;
    (void)LoadVideoCompression(store, nullptr, compression);  // always true
    entity.SetVidCompression(compression);
    ReadTimestamp(store, kVidCompressionTimestamp, entity, &TVideoEncoderEntity::SetVidCompressionTimestamp);

    // The flag is set only when stored. A missing DualEncoder leaves the entity's own flag and its
    // field-mask presence as they were.
    bool dual = false;
    if (ReadDword(store, nullptr, kDualEncoderValue, dual)) entity.SetDualEncoder(dual);
    ReadTimestamp(store, kDualEncoderTimestamp, entity, &TVideoEncoderEntity::SetDualEncoderTimestamp);
    return device;
}

// The video device is saved first, and its result seeds writes. Each encoder group is written,
// with its timestamp, only when its mask flag is set.
bool TEntityConfigSerializer::SaveVideoEncoder(TConfigStore& store, const TVideoEncoderEntity& entity) {
    TStoreWrites writes(SaveVideoDevice(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasVidAttributField()) {
        std::apply(
            [&](const auto&... field) {
                // The same left-to-right pairing as in the load. The cast stores signed or
                // narrower attribute fields as 32-bit patterns.
                size_t i = 0;
                (writes(store.SetDword(nullptr, kAttributeNames[i++], static_cast<uint32_t>(field))), ...);
            },
            AttributeFields(entity.GetVidAttribut()));
        writes(SetTimestamp(store, nullptr, kVidAttributTimestamp, entity.GetVidAttributTimestamp()));
    }
    if (mask.HasVidCompressionField()) {
        // A nullptr folder puts the compression's values at the device root.
        writes(SaveVideoCompression(store, nullptr, entity.GetVidCompression()));
        writes(SetTimestamp(store, nullptr, kVidCompressionTimestamp, entity.GetVidCompressionTimestamp()));
    }
    if (mask.HasDualEncoderField()) {
        writes(store.SetDword(nullptr, kDualEncoderValue, entity.GetDualEncoder() ? 1 : 0));
        writes(SetTimestamp(store, nullptr, kDualEncoderTimestamp, entity.GetDualEncoderTimestamp()));
    }
    return writes.Ok();
}
