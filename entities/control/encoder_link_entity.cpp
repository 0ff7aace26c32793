/*
 * Implements an entity that links to an encoder by GUID: one field group holds EncoderGuid with
 * its timestamp and drives streaming, reconciling and copying. CopyLink copies the pair directly,
 * and CreateEncoderEntity builds an encoder entity through the entity factory under the link's
 * name.
 */
#include "entities/control/encoder_link_entity.h"

#include "core/entity_factory.h"
#include "core/field_group.h"

const TFieldGroupLevel<TEncoderLinkEntity>& TEncoderLinkEntity::FieldGroups() {
    using E = TEncoderLinkEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::EncoderGuid, &E::EncoderGuidTimestamp>(TFieldMask::kEncoderGuidField),
    };
    static constexpr auto form = StandardStreamForm<1>();
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TEncoderLinkEntity::TEncoderLinkEntity(const GUID& guid, uint32_t entityType) : TEntity(guid, entityType) {
    SetClassId(kClassId);
}

bool TEncoderLinkEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TEncoderLinkEntity, TEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TEncoderLinkEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TEncoderLinkEntity, TEntity>(*this, classId, out);
}

bool TEncoderLinkEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    // The base level is copied first and its result returned; the link group is copied only from a
    // source of this class.
    const bool base = TEntity::CopyFrom(src, bStampNow);
    if (const TEncoderLinkEntity* source = EntityCast<TEncoderLinkEntity>(src))
        FieldGroups().Copy(*this, *source, bStampNow);
    return base;
}

uint32_t TEncoderLinkEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TEncoderLinkEntity, TEntity>(*this, other, reply, FieldGroups());
}

void TEncoderLinkEntity::SetEncoderGuid(const GUID& encoder) {
    GetFieldMask().SetEncoderGuidField(true);
    EncoderGuid = encoder;
}

void TEncoderLinkEntity::CopyLink(TEncoderLinkEntity& destination, const TEncoderLinkEntity& source) {
    // Copies the GUID and timestamp without touching the destination's field mask.
    destination.EncoderGuid = source.EncoderGuid;
    destination.EncoderGuidTimestamp = source.EncoderGuidTimestamp;
}

std::unique_ptr<TEntity> TEncoderLinkEntity::CreateEncoderEntity() const {
    std::unique_ptr<TEntity> encoder = TEntityFactory::CreateEntityByType(kEncoderEntityType, EncoderGuid);
    // A null result from the factory is returned as is; the name is set only on a created entity.
    if (encoder) encoder->SetName(Name);
    return encoder;
}
