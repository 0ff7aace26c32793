#include "failover/object_map.h"

#include "failover/config_mgr.h"
#include "failover/module_ids.h"
#include "failover/replicator.h"

namespace {

// A class is served once its entry has a creator.
ObjectMapEntry g_objectMap[] = {
    {&CLSID_NORVVexaConfigMgr, IDR_NORVVEXACONFIGMGR, &com::CreatePlainInstance<CNORVVexaConfigMgr>},
    {&CLSID_NORVVexaReplicator, IDR_NORVVEXAREPLICATOR, &com::CreatePlainInstance<CNORVVexaReplicator>},
};

}  // namespace

std::span<ObjectMapEntry> ObjectMap() {
    return g_objectMap;
}
