/*
 * Implements the I/O pin level: a single field group, Config, under one timestamp, streamed in the
 * standard form. Stream, CastTo, CopyFrom and Reconcile pass this level's table to the shared
 * helpers, with TNetworkDeviceEntity as the next level down. SetConfig marks the group present and
 * copies the value.
 */
#include "entities/devices/io_pin_entity.h"

#include "core/field_group.h"
#include "entities/values/signed_word_field.h"

bool TIoPinConfig::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // PinNumber and BoardNumber go through StreamWordAsSigned and the two bytes through
    // StreamField, in the order pin, type, capabilities, board, which differs from the order the
    // struct declares them.
    StreamWordAsSigned(stream, PinNumber, bWrite);
    StreamField(stream, BoardType, bWrite, 0);
    StreamField(stream, Capabilities, bWrite, 0);
    StreamWordAsSigned(stream, BoardNumber, bWrite);
    // Always true; StreamWordAsSigned and StreamField report nothing back here.
    return true;
}

const TFieldGroupLevel<TIoPinEntity>& TIoPinEntity::FieldGroups() {
    using E = TIoPinEntity;
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::Config, &E::ConfigTimestamp>(TFieldMask::kConfigField),
    };
    // For its one group the standard form gives the value, then this level's flag, then the
    // timestamp.
    static constexpr auto form = StandardStreamForm<1>();
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TIoPinEntity::TIoPinEntity(const GUID& guid, uint32_t entityType) : TNetworkDeviceEntity(guid, entityType) {
    // Replaces the class id set by the base constructor; a derived pin's constructor sets its own
    // id again after this one.
    SetClassId(kClassId);
}

bool TIoPinEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TIoPinEntity, TNetworkDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TIoPinEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TIoPinEntity, TNetworkDeviceEntity>(*this, classId, out);
}

bool TIoPinEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TIoPinEntity, TNetworkDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TIoPinEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TIoPinEntity, TNetworkDeviceEntity>(*this, other, reply, FieldGroups());
}

void TIoPinEntity::SetConfig(const TIoPinConfig& config) {
    GetFieldMask().SetConfigField(true);
    Config = config;
}
