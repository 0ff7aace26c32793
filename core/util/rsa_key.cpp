/*
 * Holds an RSA key as a private copy of its DER bytes plus the parsed OpenSSL key, kept behind the
 * opaque Key so the header needs no OpenSSL types. SetKey copies the bytes and then parses them.
 * Clear wipes and frees both, and copying re-runs SetKey on the other object's bytes. Each Encrypt
 * or Decrypt builds a fresh context through Context, and private_ chooses sign or encrypt,
 * verify-recover or decrypt.
 */
#include "core/util/rsa_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>

struct TRsaKey::Key {
    EVP_PKEY* pkey;
};

namespace {

// RAII for one operation's context.
struct Context {
    // The context may be null, and every user checks ctx before using it.
    explicit Context(EVP_PKEY* key) : ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)) {}
    ~Context() { EVP_PKEY_CTX_free(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    EVP_PKEY_CTX* ctx;
};

// With a 128-byte modulus this allows at most 117 bytes of input.
constexpr int32_t kPaddingOverhead = 11;

}  // namespace

TRsaKey::TRsaKey() = default;

TRsaKey::TRsaKey(const TRsaKey& other) : private_(other.private_) {
    if (!other.bytes_.empty())
        (void)SetKey(other.bytes_.data(), static_cast<uint32_t>(other.bytes_.size()), other.private_);
}

// Without this check, Clear would wipe other's bytes before they are copied.
TRsaKey& TRsaKey::operator=(const TRsaKey& other) {
    if (this == &other) return *this;
    Clear();
    private_ = other.private_;
    if (!other.bytes_.empty())
        (void)SetKey(other.bytes_.data(), static_cast<uint32_t>(other.bytes_.size()), other.private_);
    return *this;
}

TRsaKey::~TRsaKey() {
    Clear();
}

void TRsaKey::Clear() {
    // The bytes are wiped before release so key material does not stay in freed memory.
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
    if (key_) {
        EVP_PKEY_free(key_->pkey);
        delete key_;
        key_ = nullptr;
    }
}

bool TRsaKey::SetKey(const uint8_t* der, uint32_t length, bool bPrivate) {
    // Checked before Clear, so a null or empty call keeps the earlier key. A parse failure instead
    // leaves bytes_ set but key_ null, so KeySize is then 0 and every operation fails.
    if (!der || length == 0) return false;
    Clear();
    bytes_.assign(der, der + length);
    private_ = bPrivate;
    // d2i advances p, so it is given a copy of the data pointer.
    const unsigned char* p = bytes_.data();
    EVP_PKEY* pkey = bPrivate ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(length))
                              : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(length));
    if (!pkey) return false;
    key_ = new Key{pkey};
    return true;
}

int32_t TRsaKey::KeySize() const {
    return key_ ? EVP_PKEY_get_size(key_->pkey) : 0;
}

bool TRsaKey::Encrypt(const uint8_t* in, int32_t length, uint8_t* out, int32_t size,
                      uint32_t& written) const {
    written = 0;
    const int32_t keySize = KeySize();
    // For keySize 128, a length of 0 to 117 and a size of at least 128 pass. The max with 0 keeps
    // the bound from going negative when the key size is 0.
    if (!key_ || !in || !out || length < 0 || length > std::max(keySize - kPaddingOverhead, 0) ||
        size < keySize)
        return false;
    Context context(key_->pkey);
    if (!context.ctx) return false;
    size_t outLength = static_cast<size_t>(size);
    bool done;
    // No digest is set on the sign context, so the bytes are padded and signed as they are.
    // Verify-recover in Decrypt returns them unchanged.
    if (private_) {
        done = EVP_PKEY_sign_init(context.ctx) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(context.ctx, RSA_PKCS1_PADDING) == 1 &&
               EVP_PKEY_sign(context.ctx, out, &outLength, in, static_cast<size_t>(length)) == 1;
    } else {
        done = EVP_PKEY_encrypt_init(context.ctx) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(context.ctx, RSA_PKCS1_PADDING) == 1 &&
               EVP_PKEY_encrypt(context.ctx, out, &outLength, in, static_cast<size_t>(length)) == 1;
    }
    if (!done) return false;
    written = static_cast<uint32_t>(outLength);
    return true;
}

bool TRsaKey::Decrypt(const uint8_t* in, int32_t length, uint8_t* out, int32_t size,
                      uint32_t& written) const {
    written = 0;
    const int32_t keySize = KeySize();
    // The input may be at most one block. The output needs only key size - 11 bytes, the most a
    // PKCS #1 v1.5 block can yield (117 for 128).
    if (!key_ || !in || !out || length < 0 || length > keySize ||
        size < std::max(keySize - kPaddingOverhead, 0))
        return false;
    Context context(key_->pkey);
    if (!context.ctx) return false;
    // Into a block of the key's size first: OpenSSL wants room for a whole block whatever comes out of it.
    std::vector<uint8_t> block(static_cast<size_t>(keySize));
    size_t blockLength = block.size();
    bool done;
    if (private_) {
        done =
            EVP_PKEY_decrypt_init(context.ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(context.ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_decrypt(context.ctx, block.data(), &blockLength, in, static_cast<size_t>(length)) == 1;
    } else {
        done = EVP_PKEY_verify_recover_init(context.ctx) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(context.ctx, RSA_PKCS1_PADDING) == 1 &&
               EVP_PKEY_verify_recover(context.ctx, block.data(), &blockLength, in,
                                       static_cast<size_t>(length)) == 1;
    }
    // Fails when the recovered bytes do not fit the caller's buffer.
    if (done && blockLength <= static_cast<size_t>(size)) {
        std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(blockLength), out);
        written = static_cast<uint32_t>(blockLength);
    } else {
        done = false;
    }
    // The block can hold decrypted plaintext, so it is wiped on every path.
    OPENSSL_cleanse(block.data(), block.size());
    return done;
}

int32_t TRsaKey::PublicKeySize() const {
    if (!key_) return 0;
    // A public key's own bytes are its encoding, while a private key's public part is encoded on
    // demand.
    if (!private_) return static_cast<int32_t>(bytes_.size());
    const int n = i2d_PublicKey(key_->pkey, nullptr);
    return n > 0 ? n : 0;
}

bool TRsaKey::GetPublicKey(uint8_t* out, int32_t size, uint32_t* written) const {
    const int32_t needed = PublicKeySize();
    if (!key_ || !out || !written || needed == 0 || size < needed) return false;
    if (!private_) {
        std::copy(bytes_.begin(), bytes_.end(), out);
        *written = static_cast<uint32_t>(bytes_.size());
        return true;
    }
    unsigned char* p = out;
    // i2d writes straight into out. A length other than needed is a failure.
    const int n = i2d_PublicKey(key_->pkey, &p);
    if (n != needed) return false;
    *written = static_cast<uint32_t>(n);
    return true;
}
