// TUserPrivileges: a user's privilege bits, a TBitMask (most significant bit of byte 0 first), with the
// stream form that carries it inside a user and inside the application command of kind 3.
#pragma once

#include <cstdint>

#include "entities/values/bit_mask.h"

class TTypedStream;

class TUserPrivileges : public TBitMask {
public:
    TUserPrivileges() = default;
    TUserPrivileges(const TUserPrivileges& other) = default;
    // Takes other's bit count and bytes, also when other has none (unlike TBitMask::Copy).
    TUserPrivileges& operator=(const TUserPrivileges& other);
    ~TUserPrivileges() override = default;

    // The bit count (tag 3) and, when it is above 0, the bytes (tag 11).
    //
    // Reading: a bit count whose bytes the stream cannot hold is refused (the typed stream's exception)
    // before anything is allocated; another bit count than the mask's reallocates it, zeroed; the bytes
    // sent are copied from the first on, at most as many as the mask holds (more are consumed and
    // ignored, fewer leave the rest as it was). A buffer that cannot be read throws with the mask's bit count
    // already taken.
    // Flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    bool operator==(const TUserPrivileges& other) const;
};
