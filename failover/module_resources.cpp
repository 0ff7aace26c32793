/*
 * Builds the module's resources from texts compiled into it: two registry scripts and the type
 * library text, each stored under the module's instance and a resource type. Unregistering takes
 * back what was registered for that instance.
 */
#include "failover/module_resources.h"

#include <cstring>
#include <vector>

#include "failover/module_ids.h"
#include "failover/registration_scripts.h"
#include "failover/type_library_text.h"
#include "platform/com/module_resource.h"

namespace {

// Copies the text's bytes up to its terminating zero and leaves the zero out, so each resource
// holds only the text.
std::vector<BYTE> Bytes(const char* text) {
    return std::vector<BYTE>(text, text + std::strlen(text));
}

}  // namespace

void RegisterModuleResources(HINSTANCE instance) {
    resources::RegisterResource(instance, u"REGISTRY", IDR_NORVVEXACONFIGMGR,
                                Bytes(kConfigMgrRegistrationScript));
    resources::RegisterResource(instance, u"REGISTRY", IDR_NORVVEXAREPLICATOR,
                                Bytes(kReplicatorRegistrationScript));
    resources::RegisterResource(instance, u"TYPELIB", IDR_TYPELIB, Bytes(kTypeLibraryText));
}

void UnregisterModuleResources(HINSTANCE instance) {
    resources::UnregisterResources(instance);
}
