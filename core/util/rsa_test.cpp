/*
 * Exercises TRsaKey and the RSA helpers with the shared 1024-bit test keys. The cases cover size
 * limits on both key kinds, sign and recover, encrypt and decrypt, public-part export, copies and
 * behaviour without a key. They also cover key-pair generation with its file rules and self test,
 * and WriteFileBytes. Files are made in a TempFolder for each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/util/resource_test_support.h"
#include "core/util/rsa_functions.h"
#include "core/util/rsa_key.h"
#include "platform/base/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using resource_test::TestKeys;

TEST(RsaKey, LimitsOfA1024BitKey) {
    const auto& keys = TestKeys();
    ASSERT_EQ(keys.publicKey.size(), 140u) << "PKCS #1 DER of a 1024-bit key with exponent 65537";
    TRsaKey publicKey;
    ASSERT_TRUE(publicKey.SetKey(keys.publicKey.data(), static_cast<uint32_t>(keys.publicKey.size()), false));
    TRsaKey privateKey;
    ASSERT_TRUE(
        privateKey.SetKey(keys.privateKey.data(), static_cast<uint32_t>(keys.privateKey.size()), true));
    EXPECT_EQ(publicKey.KeySize(), 128);

    std::vector<uint8_t> in(200, 0x42), out(256), back(256);
    // Starts nonzero so the test can see a failed call reset it to 0.
    uint32_t written = 7;
    struct Case {
        int32_t length;
        int32_t outSize;
        bool ok;
    };
    // With 128-byte blocks, 117 = 128 - 11 is the most input and 118 is one too many. An output of
    // 127 is one short of a block, 0 is an empty input that still pads to a full block, and -1 is
    // refused.
    const Case cases[] = {
        {117, 128, true}, {118, 128, false}, {117, 127, false}, {0, 128, true}, {-1, 128, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " into " + std::to_string(c.outSize));
        // Both key kinds keep the same limits, whether they sign or encrypt.
        for (const TRsaKey* key : {&publicKey, &privateKey}) {
            EXPECT_EQ(key->Encrypt(in.data(), c.length, out.data(), c.outSize, written), c.ok);
            EXPECT_EQ(written, c.ok ? 128u : 0u);
        }
    }

    // What the private key signs, the public key recovers; what the public key encrypts, the private
    // decrypts.
    ASSERT_TRUE(privateKey.Encrypt(in.data(), 20, out.data(), 128, written));
    uint32_t recovered = 0;
    // 117, the key size minus 11, is the smallest output Decrypt accepts.
    ASSERT_TRUE(publicKey.Decrypt(out.data(), 128, back.data(), 117, recovered));
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + recovered),
              std::vector<uint8_t>(in.begin(), in.begin() + 20));
    EXPECT_FALSE(publicKey.Decrypt(out.data(), 128, back.data(), 116, recovered))
        << "out below key size - 11";
    // 129 input bytes are more than one 128-byte block.
    EXPECT_FALSE(publicKey.Decrypt(out.data(), 129, back.data(), 128, recovered)) << "more than a block";
    ASSERT_TRUE(publicKey.Encrypt(in.data(), 30, out.data(), 128, written));
    ASSERT_TRUE(privateKey.Decrypt(out.data(), 128, back.data(), 128, recovered));
    EXPECT_EQ(recovered, 30u);
    // out now holds a public-key ciphertext with one bit flipped, and recovering it as a signature
    // must fail.
    out[5] ^= 1;
    EXPECT_FALSE(publicKey.Decrypt(out.data(), 128, back.data(), 128, recovered)) << "not a signature";

    // The public part of the private key is the public key.
    EXPECT_EQ(privateKey.PublicKeySize(), 140);
    std::vector<uint8_t> part(140);
    uint32_t partLength = 0;
    ASSERT_TRUE(privateKey.GetPublicKey(part.data(), 140, &partLength));
    EXPECT_EQ(part, keys.publicKey);
    // A buffer one byte short and a null length pointer are both refused.
    EXPECT_FALSE(privateKey.GetPublicKey(part.data(), 139, &partLength));
    EXPECT_FALSE(privateKey.GetPublicKey(part.data(), 140, nullptr));
    ASSERT_TRUE(publicKey.GetPublicKey(part.data(), 140, &partLength));
    EXPECT_EQ(part, keys.publicKey);

    // The copy parses the bytes again and keeps the private flag.
    const TRsaKey copy(privateKey);
    EXPECT_EQ(copy.KeySize(), 128);
    EXPECT_TRUE(copy.IsPrivate());
}

TEST(RsaKey, WithoutAKey) {
    TRsaKey key;
    uint8_t buffer[256];
    // Starts at 9 to show that Encrypt resets it even without a key.
    uint32_t written = 9;
    EXPECT_FALSE(key.SetKey(nullptr, 10, false));
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_FALSE(key.SetKey(junk, 0, false));
    EXPECT_FALSE(key.SetKey(junk, 3, false));
    EXPECT_FALSE(key.Encrypt(junk, 3, buffer, 256, written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(key.Decrypt(junk, 3, buffer, 256, written));
    EXPECT_EQ(key.PublicKeySize(), 0);
    EXPECT_EQ(key.KeySize(), 0);
    EXPECT_FALSE(key.GetPublicKey(buffer, 256, &written));
    EXPECT_EQ(RsaKeySize(junk, 3, true), 0);
    EXPECT_EQ(RsaKeySize(TestKeys().publicKey.data(), 140, false), 128);
}

TEST(RsaKeyPair, GeneratedPairsPassTheSelfTest) {
    TempFolder folder;
    int calls = 0;
    // The lambda counts its calls through the argument pointer.
    ASSERT_TRUE(GenerateRsaKeyPair(
        folder.Wide("public.der").c_str(), folder.Wide("private.der").c_str(), 1024, 65537,
        [](int, int, void* count) { ++*static_cast<int*>(count); }, &calls));
    EXPECT_GT(calls, 0) << "the progress callback is called";
    const std::string privateKey = resource_test::FileBytes(folder.Path() / "private.der");
    EXPECT_TRUE(TestPrivateKey(reinterpret_cast<const uint8_t*>(privateKey.data()),
                               static_cast<uint32_t>(privateKey.size())));
    struct stat info {};
    ASSERT_EQ(stat((folder.Path() / "private.der").c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the private key is for its owner only";

    // An existing private key file is never replaced, nor a link followed.
    EXPECT_FALSE(GenerateRsaKeyPair(folder.Wide("public2.der").c_str(), folder.Wide("private.der").c_str(),
                                    1024, 65537, nullptr, nullptr));
    EXPECT_EQ(resource_test::FileBytes(folder.Path() / "private.der"), privateKey);
    EXPECT_FALSE(fs::exists(folder.Path() / "public2.der"));
    // The link dangles, so following it would create the target, which the test checks never
    // appears.
    fs::create_symlink(folder.Path() / "elsewhere", folder.Path() / "link.der");
    EXPECT_FALSE(GenerateRsaKeyPair(folder.Wide("public3.der").c_str(), folder.Wide("link.der").c_str(), 1024,
                                    65537, nullptr, nullptr));
    EXPECT_FALSE(fs::exists(folder.Path() / "elsewhere"));
    // A public file that cannot be written takes the new private file with it.
    EXPECT_FALSE(GenerateRsaKeyPair(folder.Wide("missing/public.der").c_str(),
                                    folder.Wide("private4.der").c_str(), 1024, 65537, nullptr, nullptr));
    EXPECT_FALSE(fs::exists(folder.Path() / "private4.der"));

    std::string broken = privateKey;
    // One bit flipped in the middle of the DER makes the key fail to parse or fail the check.
    broken[broken.size() / 2] ^= 0x10;
    EXPECT_FALSE(TestPrivateKey(reinterpret_cast<const uint8_t*>(broken.data()),
                                static_cast<uint32_t>(broken.size())));
    EXPECT_FALSE(TestPrivateKey(TestKeys().publicKey.data(), 140)) << "a public key";
    EXPECT_FALSE(TestPrivateKey(nullptr, 10));
}

TEST(RsaFunctions, SignAndRecover) {
    const auto& keys = TestKeys();
    // A 20-byte digest, the length of SHA-1, well below the 117-byte limit.
    const uint8_t digest[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    uint8_t signature[128];
    uint32_t n = 0;
    ASSERT_TRUE(RsaPrivateEncrypt(keys.privateKey.data(), static_cast<uint32_t>(keys.privateKey.size()),
                                  digest, 20, signature, 128, n));
    EXPECT_EQ(n, 128u);
    uint8_t recovered[128];
    uint32_t m = 0;
    ASSERT_TRUE(RsaPublicDecrypt(keys.publicKey.data(), 140, signature, 128, recovered, 128, m));
    EXPECT_EQ(std::string(recovered, recovered + m), std::string(digest, digest + 20));
    EXPECT_FALSE(RsaPublicDecrypt(resource_test::OtherKeys().publicKey.data(), 140, signature, 128, recovered,
                                  128, m));

    TempFolder folder;
    const uint8_t bytes[3] = {7, 8, 9};
    EXPECT_TRUE(WriteFileBytes(folder.Wide("f").c_str(), bytes, 3));
    EXPECT_EQ(folder.Read("f"), "\x07\x08\x09");
    // Writing 1 byte over 3 leaves just 1, so the file is replaced, not overwritten in place.
    EXPECT_TRUE(WriteFileBytes(folder.Wide("f").c_str(), bytes, 1)) << "replaced";
    EXPECT_EQ(folder.Read("f"), "\x07");
    EXPECT_FALSE(WriteFileBytes(folder.Wide("missing/f").c_str(), bytes, 3));
}

}  // namespace
