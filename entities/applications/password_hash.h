// The password hash that a user stores and a login record carries: a CRC-32 (reflected table, polynomial
// 0xEDB88320) of the text's ANSI bytes, without terminator, from kPasswordHashSeed and without final
// inversion. Every side that computes or compares hashes (user entities, login records, peers) uses this
// one form, so stored and sent hashes agree; "123456789" hashes to 0x340BC6D9.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

inline constexpr uint32_t kPasswordHashSeed = 0xFFFFFFFF;

// A null text hashes as the empty text, whose hash is kPasswordHashSeed.
uint32_t PasswordHash(const WCHAR* text);
