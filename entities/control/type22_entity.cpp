/*
 * Entity of type 22 that adds no fields; it sets its class id, and casting defers to the base
 * entity.
 */
#include "entities/control/type22_entity.h"

#include "core/field_group.h"

TType22Entity::TType22Entity(const GUID& guid) : TEntity(guid, kEntityType) {
    SetClassId(kClassId);
}

bool TType22Entity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TType22Entity, TEntity>(*this, classId, out);
}
