/*
 * Implements the encoder level of the video device. A static table pairs each of its three groups
 * with its value member, its timestamp member and its mask bit. Stream, CopyFrom and Reconcile
 * pass that table to level templates, with TVideoDeviceEntity as the level below. Supported
 * actions come from a fixed list, and supported events from one contiguous range. Setters mark a
 * group present but leave its timestamp for the caller to set.
 */
#include "entities/video/video_encoder_entity.h"

#include <algorithm>

#include "core/field_group.h"
#include "entities/values/event_action_record.h"

namespace {

// In the order EnumSupportedActions reports them.
constexpr uint32_t kActions[] = {7, 8, 13, 14, 4, 0x502, 0x503, 0x601, 0x602};
constexpr uint32_t kFirstEvent = 0x40000008;
// Inclusive bounds: nine events, 0x40000008 through 0x40000010.
constexpr uint32_t kLastEvent = 0x40000010;

}  // namespace

const TFieldGroupLevel<TVideoEncoderEntity>& TVideoEncoderEntity::FieldGroups() {
    using E = TVideoEncoderEntity;
    // Built once on first use. The array order is the stream order, so compression travels before
    // the attributes.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::VidCompression, &E::VidCompressionTimestamp>(TFieldMask::kVidCompressionField),
        FieldGroup<E, &E::VidAttribut, &E::VidAttributTimestamp>(TFieldMask::kVidAttributField),
        FieldGroup<E, &E::DualEncoder, &E::DualEncoderTimestamp>(TFieldMask::kDualEncoderField),
    };
    static constexpr auto form = StandardStreamForm<3>();
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TVideoEncoderEntity::TVideoEncoderEntity(const GUID& guid) : TVideoDeviceEntity(guid, kEntityType) {
    // Set after the base constructor, which has received entity type 1 through kEntityType.
    SetClassId(kClassId);
}

bool TVideoEncoderEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TVideoEncoderEntity, TVideoDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TVideoEncoderEntity::IsActionSupported(uint32_t actionId) const {
    // A linear search of the nine ids; only membership counts here, not order.
    return std::find(std::begin(kActions), std::end(kActions), actionId) != std::end(kActions);
}

bool TVideoEncoderEntity::IsEventSupported(uint32_t eventId) const {
    return eventId >= kFirstEvent && eventId <= kLastEvent;
}

bool TVideoEncoderEntity::EnumSupportedActions(TSupportedActionList& actions) const {
    for (uint32_t action : kActions) AddSupportedAction(actions, action, 0, nullptr);
    return true;
}

bool TVideoEncoderEntity::EnumSupportedEvents(TEventList& events) const {
    for (uint32_t event = kFirstEvent; event <= kLastEvent; ++event) events.Add(event, 0, nullptr);
    return true;
}

bool TVideoEncoderEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TVideoEncoderEntity, TVideoDeviceEntity>(*this, classId, out);
}

bool TVideoEncoderEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TVideoEncoderEntity, TVideoDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TVideoEncoderEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TVideoEncoderEntity, TVideoDeviceEntity>(*this, other, reply, FieldGroups());
}

void TVideoEncoderEntity::SetVidAttribut(const TVideoAttributes& attributes) {
    // The mask bit is set even when the new value equals the one already held.
    GetFieldMask().SetVidAttributField(true);
    VidAttribut = attributes;
}

void TVideoEncoderEntity::SetVidCompression(const TVideoCompression& compression) {
    GetFieldMask().SetVidCompressionField(true);
    VidCompression = compression;
}

void TVideoEncoderEntity::SetDualEncoder(bool dual) {
    GetFieldMask().SetDualEncoderField(true);
    DualEncoder = dual;
}
