// Helpers of the error objects: results of their own type id that add detail to a TResult.
#pragma once

#include <cstdint>
#include <span>

#include "core/result.h"
#include "core/result_messages.h"
#include "core/string_ex.h"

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

// One row of an error class's own description table.
struct TErrorText {
    uint32_t code;
    const WCHAR* text;
};

// An error class's GetDescription from its table: the code's text and true, or the text of an unknown code
// and false.
inline bool DescribeErrorCode(std::span<const TErrorText> table, uint32_t code, TStringEx& out) {
    for (const TErrorText& row : table) {
        if (row.code == code) {
            out = row.text;
            return true;
        }
    }
    out = kResultNoDescriptionText;
    return false;
}
