// The write-fault seam as the registry calls see it.
#pragma once

namespace registry {

// Counts one registry write; true when this is the write that FailNthWrite armed.
bool ConsumeWriteFault();

}  // namespace registry
