// The signature trailer of a resource library, appended after the library's own bytes:
//   [n bytes: the RSA (PKCS #1 v1.5) private-key signature of the SHA-1 digest of every byte before it]
//   [u32 little-endian: n, 1 to 1024]
//
// - ReadSignatureLength(path, n): the last 4 bytes as n; false unless 1 <= n <= 1024.
// - ReadSignature(path, buffer, n): reads the trailer again (it must still say n) and the n signature bytes
//   before it; false when the file is too short to hold them.
// - VerifyResourceDll(path, key, key length): the file carries a good signature for the DER public key:
//   the block the key recovers from the signature is exactly the 20-byte digest of the file without its
//   trailer. False for an empty path, no key, any failure to read, decrypt or digest, and a file that holds
//   nothing but a trailer. Checked on every system (no version passes a file unchecked). It opens the path
//   as it is given, so callers check a TSealedCopy of the file (of at most kMaxResourceLibraryBytes) and
//   load that copy (resource_libraries.cpp does, to choose a library too).
// - AppendSignatureTrailer(path, private key DER, length): signs the file's bytes as they are and appends the
//   trailer; what the build tool does to a library. False when the file cannot be read or written or the
//   key cannot sign.
#pragma once

#include <cstdint>

#include "core/string_ex.h"

inline constexpr uint32_t kMaxSignatureLength = 1024;
// The largest resource library file taken: libraries hold string tables only, far smaller than this.
inline constexpr uint64_t kMaxResourceLibraryBytes = uint64_t{16} << 20;

[[nodiscard]] bool ReadSignatureLength(const TStringEx& path, uint32_t& n);
[[nodiscard]] bool ReadSignature(const TStringEx& path, uint8_t* buffer, uint32_t n);
[[nodiscard]] bool VerifyResourceDll(const TStringEx& path, const uint8_t* key, uint32_t keyLength);
[[nodiscard]] bool AppendSignatureTrailer(const TStringEx& path, const uint8_t* privateKey,
                                          uint32_t keyLength);
