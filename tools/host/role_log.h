// The local system's role as the configuration manager answers it, as one host log line.
#pragma once

#include <string_view>

#include "failover/config_mgr_interfaces.h"

namespace host {

// "<occasion>: system "<SystemID>", primary" (or "priority <n>", or "not in the priority list yet").
void LogRole(IConfigurationMgr& manager, std::string_view occasion);

}  // namespace host
