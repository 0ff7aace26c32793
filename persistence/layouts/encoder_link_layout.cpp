// The encoder link's store, on top of the header: "EncoderGuid" (GUID text) and "EncoderGuidTimestamp".
#include "entities/control/encoder_link_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kEncoderGuidValue = u"EncoderGuid";
constexpr const WCHAR* kEncoderGuidTimestamp = u"EncoderGuidTimestamp";

}  // namespace

bool TEntityConfigSerializer::LoadEncoderLink(TConfigStore& store, TEncoderLinkEntity& entity) {
    const bool header = LoadEntity(store, entity);
    // A link without its reference or the reference's timestamp is not whole: the load fails.
    TGuid encoder;
    const bool guidRead = store.GetGuid(nullptr, kEncoderGuidValue, encoder) != 0;
    if (guidRead) entity.SetEncoderGuid(*encoder.GetGuid());
    TDateTime stamp;
    const bool stampRead = GetTimestamp(store, nullptr, kEncoderGuidTimestamp, stamp) != 0;
    if (stampRead) entity.SetEncoderGuidTimestamp(stamp);
    return header && guidRead && stampRead;
}

bool TEntityConfigSerializer::SaveEncoderLink(TConfigStore& store, const TEncoderLinkEntity& entity) {
    TStoreWrites writes(SaveEntity(store, entity));
    if (entity.GetFieldMask().HasEncoderGuidField()) {
        writes(store.SetGuid(nullptr, kEncoderGuidValue, entity.GetEncoderGuid()));
        writes(SetTimestamp(store, nullptr, kEncoderGuidTimestamp, entity.GetEncoderGuidTimestamp()));
    }
    return writes.Ok();
}
