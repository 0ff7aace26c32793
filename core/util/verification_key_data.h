// The scrambled verification key the build carries (a generated source defines these; the length is 0 in a
// build without a key).
#pragma once

#include <cstdint>

extern const uint8_t kStoredVerificationKey[];
extern const uint32_t kStoredVerificationKeyLength;
inline constexpr uint8_t kVerificationKeyMask = 0xA5;
