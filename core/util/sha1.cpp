/*
 * Computes SHA-1 digests through an OpenSSL EVP context that TSha1 keeps behind its Context
 * struct. DigestFile digests a leading part of a file by streaming it through one TSha1 in
 * 10000-byte reads. TSha1 needs Init before Update, and Final ends the digest, so Update fails
 * again until Init is called; the started_ flag enforces this order. DigestFile calls Final only
 * once every wanted byte has been read.
 */
#include "core/util/sha1.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "Os/file.h"
#include "core/util/file_info.h"
#include "core/util/path_text.h"

struct TSha1::Context {
    // EVP_MD_CTX_new can return null; Init then leaves started_ false, so Update and Final refuse.
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

TSha1::TSha1() : context_(std::make_unique<Context>()) {}

TSha1::~TSha1() = default;

void TSha1::Init() {
    started_ = context_->md && EVP_DigestInit_ex(context_->md, EVP_sha1(), nullptr) == 1;
}

bool TSha1::Update(const uint8_t* data, int32_t length) {
    if (!started_ || !data || length <= 0) return false;
    return EVP_DigestUpdate(context_->md, data, static_cast<size_t>(length)) == 1;
}

void TSha1::Final(uint8_t* out, int32_t size) {
    // When the buffer is too small the digest stays started, so a later Final with 20 bytes can
    // still finish it.
    if (!started_ || !out || size < DigestLength()) return;
    unsigned int written = 0;
    (void)EVP_DigestFinal_ex(context_->md, out, &written);  // SHA-1 always gives its 20 bytes
    started_ = false;
}

bool DigestFile(const TStringEx& path, int32_t tail, uint8_t* out, int32_t size) {
    if (tail < 0 || !out || size < TSha1::DigestLength()) return false;
    // With this value the loop ends only on a zero-byte read, so the file size is never needed.
    uint64_t wanted = UINT64_MAX;  // with no tail: everything up to the end
    if (tail > 0) {
        uint64_t fileSize = 0;
        if (!GetFileSize(path, fileSize) || fileSize <= static_cast<uint64_t>(tail)) return false;
        // For example, 20132 bytes with tail 132 gives wanted = 20000, which is two full chunks.
        wanted = fileSize - static_cast<uint64_t>(tail);
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!TFile_Open(WithSlashes(path), file)) return false;
    TSha1 sha;
    sha.Init();
    constexpr DWORD kChunk = 10000;
    std::vector<uint8_t> chunk(kChunk);
    uint64_t done = 0;
    bool ok = true;
    while (done < wanted) {
        // The last read is clipped: with wanted = 10001 the second read asks for 1 byte.
        const DWORD ask = static_cast<DWORD>(std::min<uint64_t>(kChunk, wanted - done));
        DWORD got = 0;
        if (!TFile_Read(file, chunk.data(), ask, got)) {
            ok = false;
            break;
        }
        if (got == 0) {
            // With no tail, reaching the end of the file here is the normal way out of the loop.
            ok = wanted == UINT64_MAX;  // a file shorter than its size said is not digested
            break;
        }
        (void)sha.Update(chunk.data(), static_cast<int32_t>(got));  // started, data given, got > 0
        done += got;
    }
    TFile_Close(file);
    // On failure out is never written.
    if (ok) sha.Final(out, size);
    return ok;
}
