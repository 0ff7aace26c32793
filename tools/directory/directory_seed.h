// What the directory stand-in holds when it starts: seeded entities and the fail-over group's priority
// list, as the command line gives them.
//
// - SeedGuid(i): the GUID of the i-th seeded entity (i from 1): {5EED0000 + i-0000-0000-0000-000000000000}
//   in braces, so scripts and tests can name them.
// - SeedEntities(set, n): n sites ("Site 1" ...), stamped now, added without notification to anyone.
// - ParsePriorityEntry("NAME=HOST:PORT", entry): false for any other form (an empty name or host, a port
//   outside 1..65535).
// - MakePriorityList(entries[, guid]): the priority-list entity (its fixed GUID unless another is given) with
//   the entries in the order given (priority 0 first, the primary), each reached over the network protocol
//   at its port; putting it into the entity set stamps it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "entities/applications/priority_list_entity.h"
#include "failover/config_mgr_settings.h"
#include "tools/directory/directory_entity_set.h"

// One member of the priority list as the command line names it: NAME=HOST:PORT.
struct TPriorityListMember {
    std::u16string name;
    std::u16string host;
    uint32_t port = 0;
};

GUID SeedGuid(uint32_t index);
void SeedEntities(TDirectoryEntitySet& entities, uint32_t count);
[[nodiscard]] bool ParsePriorityEntry(const std::string& text, TPriorityListMember& entry);
std::unique_ptr<TPriorityListEntity> MakePriorityList(
    const std::vector<TPriorityListMember>& entries, const GUID& guid = TConfigMgrSettings::kPriorityListGuid);
