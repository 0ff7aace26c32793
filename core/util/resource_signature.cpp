/*
 * Reads, checks and writes the signature trailer at the end of a resource library file.
 * ReadSignatureLength and ReadSignature each open the file by path and read the little-endian
 * length in its last four bytes through ReadTrailer. VerifyResourceDll calls them in that order
 * and recovers a block from the signature with the public key. It then compares that block with
 * the SHA-1 digest of the file minus its 4 + n trailing bytes. AppendSignatureTrailer digests the
 * whole file, signs that digest with the private key, and appends the signature and its length
 * with POSIX calls.
 */
#include "core/util/resource_signature.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Os/file.h"
#include "core/util/path_text.h"
#include "core/util/rsa_functions.h"
#include "core/util/sha1.h"
#include "platform/kernel/native_path.h"

namespace {

// The u32 at the end of the open file.
bool ReadTrailer(HANDLE file, uint32_t& n) {
    uint8_t bytes[4];
    DWORD got = 0;
    // Seeking four bytes back from the end fails for a file under four bytes, so a 3-byte file
    // gives false here.
    if (!TFile_Seek(file, -4, FILE_END) || !TFile_Read(file, bytes, 4, got) || got != 4) return false;
    // The bytes are assembled least significant first. For example, 00 04 00 00 gives 1024.
    n = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
        static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

}  // namespace

bool ReadSignatureLength(const TStringEx& path, uint32_t& n) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!TFile_Open(WithSlashes(path), file)) return false;
    const bool read = ReadTrailer(file, n);
    TFile_Close(file);
    // The file is closed whether or not the read worked. A read trailer of 0 or 1025 still gives
    // false through the range test.
    return read && n >= 1 && n <= kMaxSignatureLength;
}

bool ReadSignature(const TStringEx& path, uint8_t* buffer, uint32_t n) {
    // The range test runs before any file is opened, so an out-of-range n never reaches the seek
    // below.
    if (!buffer || n < 1 || n > kMaxSignatureLength) return false;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!TFile_Open(WithSlashes(path), file)) return false;
    uint32_t again = 0;
    DWORD got = 0;
    // A seek before the file's start fails, so a file too short for its trailer is refused here.
    const bool read = ReadTrailer(file, again) && again == n &&
                      TFile_Seek(file, -static_cast<LONG>(4 + n), FILE_END) &&
                      TFile_Read(file, buffer, n, got) && got == n;
    TFile_Close(file);
    return read;
}

bool VerifyResourceDll(const TStringEx& path, const uint8_t* key, uint32_t keyLength) {
    // An empty path, a null key or a zero key length is refused before any file access.
    if (path.GetLength() == 0 || !key || keyLength == 0) return false;
    uint32_t n = 0;
    if (!ReadSignatureLength(path, n)) return false;
    // ReadSignatureLength has bounded n to 1 to 1024, so this allocation is at most 1024 bytes.
    std::vector<uint8_t> signature(n);
    if (!ReadSignature(path, signature.data(), n)) return false;
    const int32_t keySize = RsaKeySize(key, keyLength, false);
    // A key the size query cannot parse gives zero or less. The recovered buffer is sized to the
    // key's size.
    if (keySize <= 0) return false;
    std::vector<uint8_t> recovered(static_cast<size_t>(keySize));
    uint32_t recoveredLength = 0;
    if (!RsaPublicDecrypt(key, keyLength, signature.data(), static_cast<int32_t>(n), recovered.data(),
                          keySize, recoveredLength))
        return false;
    uint8_t digest[20];
    // Because n is at most 1024, 4 + n always fits in int32_t.
    if (!DigestFile(path, static_cast<int32_t>(4 + n), digest, sizeof digest)) return false;
    // The recovered block must be exactly 20 bytes long. A signed block of the digest plus four
    // more bytes decrypts to 24 bytes and fails here.
    return recoveredLength == sizeof digest && std::memcmp(recovered.data(), digest, sizeof digest) == 0;
}

bool AppendSignatureTrailer(const TStringEx& path, const uint8_t* privateKey, uint32_t keyLength) {
    uint8_t digest[20];
    if (!DigestFile(path, 0, digest, sizeof digest)) return false;
    const int32_t keySize = RsaKeySize(privateKey, keyLength, true);
    // A signature longer than kMaxSignatureLength could never be read back by ReadSignatureLength,
    // so it is refused before signing. A 1024-bit key gives 128 bytes.
    if (keySize <= 0 || static_cast<uint32_t>(keySize) > kMaxSignatureLength) return false;
    std::vector<uint8_t> trailer(static_cast<size_t>(keySize));
    uint32_t n = 0;
    if (!RsaPrivateEncrypt(privateKey, keyLength, digest, sizeof digest, trailer.data(), keySize, n))
        return false;
    // The vector is trimmed to the signature length the call reports, before the length bytes are
    // added.
    trailer.resize(n);
    // The length is appended least significant byte first. For example, n = 128 gives 80 00 00 00,
    // which ReadTrailer decodes back to 128.
    for (int i = 0; i < 4; ++i) trailer.push_back(static_cast<uint8_t>(n >> (8 * i)));

    std::string native;
    if (!ToNativePath(static_cast<const WCHAR*>(path), native)) return false;
    // O_APPEND makes every write land at the current end of the file, after the library's own
    // bytes.
    const int fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    // The loop handles partial writes and retries EINTR. A zero return or any other error stops it
    // with done short, so the call returns false.
    while (done < trailer.size()) {
        const ssize_t w = ::write(fd, trailer.data() + done, trailer.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    // A failing close also counts as failure, even when every byte was written.
    return ::close(fd) == 0 && done == trailer.size();
}
