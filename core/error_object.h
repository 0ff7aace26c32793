// Helpers of the error objects: results of their own type id that add detail to a TResult.
#pragma once

#include <cstdint>

#include "core/result.h"

// The result seen as error class E (through CastTo), or null when it is not one.
template <class E>
const E* ResultCast(const TResult& result) {
    void* out = nullptr;
    // CastTo only answers a pointer; it changes nothing.
    return const_cast<TResult&>(result).CastTo(E::kTypeId, &out) ? static_cast<const E*>(out) : nullptr;
}

// An error class's CastTo: its own type id gives the object itself; any other goes to TResult.
template <class E>
bool CastErrorTo(E& self, uint32_t typeId, void** out) {
    if (typeId == E::kTypeId) {
        *out = &self;
        return true;
    }
    return self.TResult::CastTo(typeId, out);
}
