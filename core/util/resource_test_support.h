// Test support for signed resource libraries: key pairs made when a test process first asks (no private
// key is kept in the sources), the bytes of test files, and signature trailers built case by case.
#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/util/rsa_functions.h"
#include "platform/base/temp_folder.h"

namespace resource_test {

// Test cases of one program run as processes of their own, at the same time; those that put files beside
// the program hold this while they do, so they take turns.
class ProgramFolderTurn {
public:
    explicit ProgramFolderTurn(const std::filesystem::path& folder)
        : fd_(::open((folder / ".test-turn").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~ProgramFolderTurn() {
        if (fd_ >= 0) ::close(fd_);  // closing gives the turn back
    }
    ProgramFolderTurn(const ProgramFolderTurn&) = delete;
    ProgramFolderTurn& operator=(const ProgramFolderTurn&) = delete;

private:
    int fd_;
};

struct KeyPair {
    std::vector<uint8_t> publicKey;
    std::vector<uint8_t> privateKey;
};

inline std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline KeyPair MakeKeyPair() {
    TempFolder folder;
    KeyPair keys;
    if (!GenerateRsaKeyPair(folder.Wide("public.der").c_str(), folder.Wide("private.der").c_str(), 1024,
                            65537, nullptr, nullptr))
        return keys;
    const std::string pub = FileBytes(folder.Path() / "public.der");
    const std::string priv = FileBytes(folder.Path() / "private.der");
    keys.publicKey.assign(pub.begin(), pub.end());
    keys.privateKey.assign(priv.begin(), priv.end());
    return keys;
}

// The pair the tests sign with, and another one whose signatures must not pass.
inline const KeyPair& TestKeys() {
    static const KeyPair keys = MakeKeyPair();
    return keys;
}
inline const KeyPair& OtherKeys() {
    static const KeyPair keys = MakeKeyPair();
    return keys;
}

inline std::string Sha1(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

inline std::string LittleEndian(uint32_t n) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    return bytes;
}

// `content` followed by the trailer of `block` signed with the private key (by default the block is the
// content's digest: a good signature).
inline std::string WithTrailer(const std::string& content, const KeyPair& keys, std::string block = {}) {
    if (block.empty()) block = Sha1(content);
    std::vector<uint8_t> signature(1024);
    uint32_t n = 0;
    if (!RsaPrivateEncrypt(keys.privateKey.data(), static_cast<uint32_t>(keys.privateKey.size()),
                           reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()),
                           signature.data(), static_cast<int32_t>(signature.size()), n))
        return content;
    return content + std::string(signature.begin(), signature.begin() + n) + LittleEndian(n);
}

struct Variant {
    const char* name;
    std::string bytes;
};

// A good library and every way its trailer can be wrong; only the first is good.
inline std::vector<Variant> Variants(const std::string& library) {
    std::string flipped = WithTrailer(library, TestKeys());
    flipped[flipped.size() / 3] ^= 0x01;
    return {
        {"good", WithTrailer(library, TestKeys())},
        {"a byte of the library flipped", flipped},
        {"trailer 0", library + LittleEndian(0)},
        {"trailer 1025", library + std::string(1025, 'x') + LittleEndian(1025)},
        {"trailer past the file's start", std::string("tiny") + LittleEndian(1000)},
        {"trailer only", WithTrailer("", TestKeys())},
        {"trailer 1024 that does not decrypt", library + std::string(1024, '\x5a') + LittleEndian(1024)},
        {"signed with another key", WithTrailer(library, OtherKeys())},
        {"the digest followed by more bytes", WithTrailer(library, TestKeys(), Sha1(library) + "more")},
        {"the digest of other bytes", WithTrailer(library, TestKeys(), Sha1(library + "x"))},
        {"no trailer at all", library},
        {"empty file", ""},
    };
}

}  // namespace resource_test
