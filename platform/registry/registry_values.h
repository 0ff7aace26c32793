// Several values of one key written by one registry call, for a caller that writes a group of values
// together (a store's entity header) and would otherwise pay a call, and a statement, for each.
//
// Contract:
// - SetValues(key, values, count): what RegSetValueExW would do for each value in order, as one call:
//   every value is written, or on failure none. The handle needs KEY_SET_VALUE. A name given twice ends
//   with the data given last, in the enumeration place of its first. count 0 writes nothing. Errors as
//   RegSetValueExW's: ERROR_INVALID_PARAMETER (before anything is written) for a name longer than a value
//   name may be or null data with a size, else the handle's or the hive's error. The failing-write seam
//   (registry_test_seams.h) counts the call as one write.
// - Inside a registry transaction of the calling thread the call joins it, as every registry call does.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

namespace registry {

struct ValueWrite {
    LPCWSTR name = nullptr;  // null or empty: the key's default value
    DWORD type = 0;
    const BYTE* data = nullptr;
    DWORD size = 0;
};

LONG SetValues(HKEY key, const ValueWrite* values, size_t count);

}  // namespace registry
