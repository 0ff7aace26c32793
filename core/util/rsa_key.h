// An RSA key held as its DER bytes (PKCS #1 RSAPrivateKey or RSAPublicKey), on OpenSSL's EVP interface.
// Every operation uses PKCS #1 v1.5 padding (11 bytes of overhead); "key size" is the modulus in bytes.
//
// - SetKey(der, length, bPrivate): false for null bytes or length 0; otherwise the earlier key goes, the
//   bytes are copied and parsed; true when they give a key. Clear forgets the key (the bytes are wiped).
// - Encrypt(in, length, out, size, written): written = 0; false without a key, for length < 0 or above the
//   key size - 11, or an out smaller than the key size. A private key signs the bytes as they are (the
//   block a public key recovers), a public key encrypts them. written = the output's length.
// - Decrypt(in, length, out, size, written): written = 0; false without a key, for length < 0 or above the
//   key size, an out smaller than the key size - 11, or bytes that do not decrypt. A public key recovers
//   what the private key signed, a private key decrypts. written = the bytes recovered.
// - PublicKeySize: 0 without a key; the length of the public part's DER encoding.
// - GetPublicKey(out, size, written): false without a key, with a null written or size < PublicKeySize;
//   the public part's DER encoding (a public key's own bytes).
// - KeySize: the modulus in bytes, 0 without a key.
// Copies copy the bytes and parse them again. One thread at a time per object.
#pragma once

#include <cstdint>
#include <vector>

class TRsaKey {
public:
    TRsaKey();
    TRsaKey(const TRsaKey& other);
    TRsaKey& operator=(const TRsaKey& other);
    virtual ~TRsaKey();

    [[nodiscard]] bool SetKey(const uint8_t* der, uint32_t length, bool bPrivate);
    void Clear();

    [[nodiscard]] bool Encrypt(const uint8_t* in, int32_t length, uint8_t* out, int32_t size,
                               uint32_t& written) const;
    [[nodiscard]] bool Decrypt(const uint8_t* in, int32_t length, uint8_t* out, int32_t size,
                               uint32_t& written) const;
    int32_t PublicKeySize() const;
    [[nodiscard]] bool GetPublicKey(uint8_t* out, int32_t size, uint32_t* written) const;
    int32_t KeySize() const;
    bool IsPrivate() const { return private_; }

private:
    struct Key;
    std::vector<uint8_t> bytes_;
    bool private_ = true;
    Key* key_ = nullptr;  // owned; OpenSSL's object
};
