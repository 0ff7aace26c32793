// The type-22 entity stores nothing, not even its header: its load and save touch the store not at all.
#include "entities/control/type22_entity.h"
#include "persistence/entity_config_serializer.h"

bool TEntityConfigSerializer::LoadType22(TConfigStore&, TType22Entity&) {
    return true;
}

bool TEntityConfigSerializer::SaveType22(TConfigStore&, const TType22Entity&) {
    return true;
}
