// Byte-order helpers for the wire formats of the network layer: each reverses unconditionally.
#pragma once

#include "platform/base/types.h"

inline WORD ByteOrder_Swap16(WORD v) {
    return __builtin_bswap16(v);
}
inline DWORD ByteOrder_Swap32(DWORD v) {
    return __builtin_bswap32(v);
}
inline ULONGLONG ByteOrder_Swap64(ULONGLONG v) {
    return __builtin_bswap64(v);
}

// Reverses Data1, Data2 and Data3 each; the eight bytes of Data4 stay as they are.
inline GUID ByteOrder_SwapGuid(const GUID& g) {
    GUID r = g;
    r.Data1 = ByteOrder_Swap32(g.Data1);
    r.Data2 = ByteOrder_Swap16(g.Data2);
    r.Data3 = ByteOrder_Swap16(g.Data3);
    return r;
}
