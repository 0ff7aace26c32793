// The registration scripts of the module's two classes (resources REGISTRY 101 and 102), UTF-8.
#pragma once

extern const char kConfigMgrRegistrationScript[];
extern const char kReplicatorRegistrationScript[];
