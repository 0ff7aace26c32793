// The resources the module carries: the registration scripts (REGISTRY 101, 102) and the type library
// (TYPELIB 1), registered under the module's handle while it is loaded.
#pragma once

#include "platform/base/types.h"

void RegisterModuleResources(HINSTANCE instance);
void UnregisterModuleResources(HINSTANCE instance);
