// The calling thread's registry transaction, as the hives see it.
#pragma once

#include <memory>

#include "platform/registry/hive.h"

namespace registry {

// The connection that the calling thread's transaction holds on hive, joining it (and taking the hive's
// write lock) on first use. Null with *error unchanged when the thread has no transaction; null with
// *error set when joining failed.
HiveDb* TransactionConnection(Hive& hive, LONG* error);

}  // namespace registry
