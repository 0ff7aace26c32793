// The module's object map: its two classes, in this order, with their registration scripts.
#pragma once

#include <span>

#include "failover/server_module.h"

std::span<ObjectMapEntry> ObjectMap();
