// TType22Entity (class id 27, entity type 22): an entity with nothing beyond the header. It streams,
// copies and reconciles as the base entity does; only its class id and type differ. Nothing of it is
// stored.
#pragma once

#include <cstdint>

#include "core/entity.h"

class TType22Entity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassType22Entity;
    static constexpr uint32_t kEntityType = 22;

    explicit TType22Entity(const GUID& guid);
    ~TType22Entity() override = default;

    bool CastTo(uint32_t classId, void** out) override;
};
