// RSA helpers over DER key bytes (PKCS #1), each building a TRsaKey for the call, and the making and the
// self test of key pairs. PKCS #1 v1.5 padding throughout.
//
// - RsaPublicDecrypt: recovers with the public key what the private key signed (TRsaKey::Decrypt).
// - RsaPrivateEncrypt: signs the bytes as they are with the private key (TRsaKey::Encrypt); applied to a
//   SHA-1 digest it makes the block a resource library's signature trailer holds.
// - RsaKeySize: the key's modulus in bytes; 0 when the bytes do not parse.
// - GenerateRsaKeyPair(public path, private path, bits, exponent, callback, argument): a new key pair; the
//   callback (may be null) hears the generator's progress as (stage, count, argument). The public key is
//   written to its file (created or replaced); the private key to a NEW file of mode 0600 (an existing name,
//   a link included, fails the call before anything is written). True when both files were written whole;
//   on failure the private file made by the call is removed again.
// - TestPrivateKey(der, length): the key parses and passes OpenSSL's consistency check, and a text it signs
//   is recovered by its public part.
// - WriteFileBytes(path, data, length): creates or replaces the file with the bytes; true when all were
//   written.
#pragma once

#include <cstdint>

#include "core/string_ex.h"

using TRsaProgressCallback = void (*)(int stage, int count, void* argument);

[[nodiscard]] bool RsaPublicDecrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* in,
                                    int32_t inLength, uint8_t* out, int32_t outSize, uint32_t& written);
[[nodiscard]] bool RsaPrivateEncrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* in,
                                     int32_t inLength, uint8_t* out, int32_t outSize, uint32_t& written);
int32_t RsaKeySize(const uint8_t* key, uint32_t keyLength, bool bPrivate);
[[nodiscard]] bool GenerateRsaKeyPair(const TStringEx& publicPath, const TStringEx& privatePath, int32_t bits,
                                      uint32_t exponent, TRsaProgressCallback callback, void* argument);
[[nodiscard]] bool TestPrivateKey(const uint8_t* der, uint32_t length);
[[nodiscard]] bool WriteFileBytes(const TStringEx& path, const uint8_t* data, uint32_t length);
