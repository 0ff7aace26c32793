// The text form of Bin values in the stores that hold text only (SQL and XML): two upper-case
// hexadecimal digits per byte, in order.
#pragma once

#include <cstdint>

#include "core/string_ex.h"
#include "platform/base/types.h"

// "%02X" per byte; no bytes (or more than a text can hold) give the empty text.
TStringEx BinaryToHex(const void* data, uint32_t size);

// Reads the bytes of a text written by BinaryToHex. *size is the buffer's capacity on entry and the
// number of bytes on success. An odd last digit is ignored. Fails, writing nothing and leaving *size
// as it was, when the text holds a character that is not a hexadecimal digit or needs more than the
// capacity. A null or empty text gives 0 bytes.
uint32_t HexToBinary(const WCHAR* text, void* buffer, uint32_t* size);
