/*
 * Wraps TRsaKey for one-shot PKCS #1 operations on DER key bytes, and makes and checks RSA key
 * pairs through OpenSSL's EVP interface. GenerateRsaKeyPair has GenerateKey make the key, with
 * progress passed on by ReportProgress. It then encodes both halves with Encoded and writes the
 * private half with WriteAll to a file it newly creates, and the public half with WriteFileBytes.
 * TestPrivateKey parses a private key, runs OpenSSL's key check, then signs a short text and
 * recovers it with the key's own public part.
 */
#include "core/util/rsa_functions.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Os/file.h"
#include "core/util/path_text.h"
#include "core/util/rsa_key.h"
#include "platform/kernel/native_path.h"

namespace {

// Handed to OpenSSL as the keygen context's app data. It stays valid because GenerateKey holds it
// by reference for the whole synchronous EVP_PKEY_keygen call.
struct Progress {
    TRsaProgressCallback callback;
    void* argument;
};

// Forwards OpenSSL's keygen info 0 and 1 as stage and count. Returning 1 lets generation go on,
// where 0 would abort it.
int ReportProgress(EVP_PKEY_CTX* ctx) {
    const auto* progress = static_cast<const Progress*>(EVP_PKEY_CTX_get_app_data(ctx));
    if (progress && progress->callback)
        progress->callback(EVP_PKEY_CTX_get_keygen_info(ctx, 0), EVP_PKEY_CTX_get_keygen_info(ctx, 1),
                           progress->argument);
    return 1;
}

// Null on any failed step. The context and exponent are freed on every path, and the caller owns
// and frees the returned key.
EVP_PKEY* GenerateKey(int32_t bits, uint32_t exponent, const Progress& progress) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* e = BN_new();
    EVP_PKEY* key = nullptr;
    if (ctx && e && BN_set_word(e, exponent) == 1 && EVP_PKEY_keygen_init(ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 &&
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1) {
        EVP_PKEY_CTX_set_app_data(ctx, const_cast<Progress*>(&progress));
        EVP_PKEY_CTX_set_cb(ctx, &ReportProgress);
        if (EVP_PKEY_keygen(ctx, &key) != 1) key = nullptr;
    }
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

// The DER form i2d writes; empty on failure.
template <class Encode>
std::vector<uint8_t> Encoded(EVP_PKEY* key, Encode encode) {
    // The first call, with a null out pointer, asks only for the length. The second call writes
    // and moves p forward, which is why it gets a copy of the data pointer. A length that differs
    // between the two calls is a failure.
    const int n = encode(key, nullptr);
    if (n <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    unsigned char* p = bytes.data();
    if (encode(key, &p) != n) return {};
    return bytes;
}

// Loops over partial writes and retries on EINTR. A write of 0 bytes fails rather than spinning
// forever. The fsync makes success mean the bytes were flushed.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
}

}  // namespace

bool RsaPublicDecrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* in, int32_t inLength,
                      uint8_t* out, int32_t outSize, uint32_t& written) {
    written = 0;
    TRsaKey rsa;
    return rsa.SetKey(key, keyLength, false) && rsa.Decrypt(in, inLength, out, outSize, written);
}

bool RsaPrivateEncrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* in, int32_t inLength,
                       uint8_t* out, int32_t outSize, uint32_t& written) {
    written = 0;
    TRsaKey rsa;
    return rsa.SetKey(key, keyLength, true) && rsa.Encrypt(in, inLength, out, outSize, written);
}

int32_t RsaKeySize(const uint8_t* key, uint32_t keyLength, bool bPrivate) {
    TRsaKey rsa;
    return rsa.SetKey(key, keyLength, bPrivate) ? rsa.KeySize() : 0;
}

bool GenerateRsaKeyPair(const TStringEx& publicPath, const TStringEx& privatePath, int32_t bits,
                        uint32_t exponent, TRsaProgressCallback callback, void* argument) {
    std::string privateNative;
    // The private path is converted before the costly generation, so a bad path fails at once.
    if (!ToNativePath(static_cast<const WCHAR*>(privatePath), privateNative)) return false;
    const Progress progress{callback, argument};
    EVP_PKEY* key = GenerateKey(bits, exponent, progress);
    if (!key) return false;
    std::vector<uint8_t> privateDer =
        Encoded(key, [](EVP_PKEY* k, unsigned char** p) { return i2d_PrivateKey(k, p); });
    const std::vector<uint8_t> publicDer =
        Encoded(key, [](EVP_PKEY* k, unsigned char** p) { return i2d_PublicKey(k, p); });
    EVP_PKEY_free(key);

    bool written = false;
    if (!privateDer.empty() && !publicDer.empty()) {
        // O_EXCL with O_NOFOLLOW makes the open fail on any existing name or link. The file
        // written here, and unlinked on failure, is therefore always one this call created.
        const int fd =
            ::open(privateNative.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            written = WriteAll(fd, privateDer);
            // A failed close also fails the call. The public file is written only once the private
            // one is whole.
            written = ::close(fd) == 0 && written;
            written = written &&
                      WriteFileBytes(publicPath, publicDer.data(), static_cast<uint32_t>(publicDer.size()));
            if (!written) ::unlink(privateNative.c_str());
        }
    }
    // The private DER is wiped on every path before the vector frees it.
    if (!privateDer.empty()) OPENSSL_cleanse(privateDer.data(), privateDer.size());
    return written;
}

bool TestPrivateKey(const uint8_t* der, uint32_t length) {
    if (!der || length == 0) return false;
    const unsigned char* p = der;
    EVP_PKEY* parsed = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(length));
    if (!parsed) return false;
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, parsed, nullptr);
    const bool consistent = check && EVP_PKEY_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    EVP_PKEY_free(parsed);
    if (!consistent) return false;

    TRsaKey privateKey;
    if (!privateKey.SetKey(der, length, true)) return false;
    // The public part is encoded from the private key and parsed again as a key of its own. The
    // round trip therefore also tests that encoding.
    const int32_t publicSize = privateKey.PublicKeySize();
    std::vector<uint8_t> publicDer(static_cast<size_t>(publicSize));
    uint32_t publicWritten = 0;
    TRsaKey publicKey;
    if (publicSize <= 0 || !privateKey.GetPublicKey(publicDer.data(), publicSize, &publicWritten) ||
        publicWritten != static_cast<uint32_t>(publicSize) ||
        !publicKey.SetKey(publicDer.data(), publicWritten, false))
        return false;

    static constexpr char kText[] = "This is a test";  // 15 bytes with its terminator
    // For a 1024-bit key, keySize is 128. The 15-byte text is under the 117-byte limit, the
    // signature must fill all 128 bytes, and exactly those 15 bytes must come back.
    const int32_t keySize = privateKey.KeySize();
    std::vector<uint8_t> signature(static_cast<size_t>(keySize));
    std::vector<uint8_t> recovered(static_cast<size_t>(keySize));
    uint32_t signedLength = 0;
    uint32_t recoveredLength = 0;
    return privateKey.Encrypt(reinterpret_cast<const uint8_t*>(kText), sizeof kText, signature.data(),
                              keySize, signedLength) &&
           signedLength == static_cast<uint32_t>(keySize) &&
           publicKey.Decrypt(signature.data(), keySize, recovered.data(), keySize, recoveredLength) &&
           recoveredLength == sizeof kText && std::memcmp(recovered.data(), kText, sizeof kText) == 0;
}

bool WriteFileBytes(const TStringEx& path, const uint8_t* data, uint32_t length) {
    // A null buffer is allowed only with length 0, which leaves an empty file. The check written
    // == length catches a short write.
    if (!data && length) return false;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!TFile_Create(WithSlashes(path), file)) return false;
    DWORD written = 0;
    const bool ok = length == 0 || TFile_Write(file, data, length, written);
    TFile_Close(file);
    return ok && written == length;
}
