/*
 * Exercises the signature trailer code on files written into a fresh temporary folder. The library
 * bytes come from the file named by VEXA_LANGUAGE_LIBRARY. Expected signed files are built with
 * WithTrailer from the support header, independently of AppendSignatureTrailer. Verification is
 * repeated under faked operating system versions to show the result does not depend on the
 * reported system. The sealed-copy test checks that TSealedCopy keeps its bytes and refuses
 * writes.
 */
#include "core/util/resource_signature.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/util/resource_test_support.h"
#include "core/util/sealed_copy.h"
#include "platform/base/code_page.h"
#include "platform/base/temp_folder.h"
#include "platform/kernel/os_version.h"

namespace {

using resource_test::LittleEndian;
using resource_test::OtherKeys;
using resource_test::Sha1;
using resource_test::TestKeys;
using resource_test::Variant;
using resource_test::Variants;
using resource_test::WithTrailer;

class ResourceSignature : public ::testing::Test {
protected:
    // MakeKeyPair returns empty vectors when key generation fails. Stopping here keeps every later
    // signature check from failing for that unrelated reason.
    void SetUp() override { ASSERT_FALSE(TestKeys().publicKey.empty()); }
    bool Verify(const std::string& bytes) {
        // Each call overwrites the same library.dll, so the variants of one loop reuse one path.
        resource_test::WriteBytes(folder_.Path() / "library.dll", bytes);
        const auto& key = TestKeys().publicKey;
        return VerifyResourceDll(folder_.Wide("library.dll").c_str(), key.data(),
                                 static_cast<uint32_t>(key.size()));
    }

    TempFolder folder_;
    const std::string library_ = resource_test::FileBytes(VEXA_LANGUAGE_LIBRARY);
};

// Only a good signature passes, whatever version the system reports.
TEST_F(ResourceSignature, OnlyAGoodTrailerPasses) {
    // The library must be large enough that the byte Variants flips, at a third of the signed
    // file, falls inside the library part. With a 1024-bit key the trailer is 128 + 4 bytes, so
    // for 101 library bytes the flip lands at byte 77.
    ASSERT_GT(library_.size(), 100u);
    struct System {
        const char* name;
        DWORD platform;
        test_os::VersionAnswer answer;
    };
    const System systems[] = {
        {"NT 5.1", VER_PLATFORM_WIN32_NT, test_os::VersionAnswer::Normal},
        {"9x 4.10", VER_PLATFORM_WIN32_WINDOWS, test_os::VersionAnswer::Normal},
        {"version query failing", VER_PLATFORM_WIN32_NT, test_os::VersionAnswer::Fail},
    };
    for (const System& system : systems) {
        // NT is faked as version 5.1 and 9x as 4.10. The third system reports NT but makes the
        // version query fail.
        test_os::FakeOsVersion version(system.platform, system.platform == VER_PLATFORM_WIN32_NT ? 5 : 4,
                                       system.platform == VER_PLATFORM_WIN32_NT ? 1 : 10, system.answer);
        for (const Variant& variant : Variants(library_)) {
            SCOPED_TRACE(std::string(system.name) + ": " + variant.name);
            // Only the variant named "good" may pass on each system; every other variant must be
            // rejected.
            EXPECT_EQ(Verify(variant.bytes), std::string(variant.name) == "good");
        }
    }
}

TEST_F(ResourceSignature, RefusesWithoutPathOrKey) {
    const auto& key = TestKeys().publicKey;
    resource_test::WriteBytes(folder_.Path() / "library.dll", WithTrailer(library_, TestKeys()));
    const TStringEx path(folder_.Wide("library.dll").c_str());
    // The unchanged file passes first, so each later failure comes from the one argument that
    // differs.
    EXPECT_TRUE(VerifyResourceDll(path, key.data(), static_cast<uint32_t>(key.size())));
    EXPECT_FALSE(VerifyResourceDll(TStringEx(), key.data(), static_cast<uint32_t>(key.size())));
    EXPECT_FALSE(VerifyResourceDll(path, nullptr, static_cast<uint32_t>(key.size())));
    EXPECT_FALSE(VerifyResourceDll(path, key.data(), 0));
    // The private key's DER bytes handed over as a public key must not verify the file.
    EXPECT_FALSE(VerifyResourceDll(path, TestKeys().privateKey.data(),
                                   static_cast<uint32_t>(TestKeys().privateKey.size())))
        << "a private key is no public key";
    EXPECT_FALSE(VerifyResourceDll(folder_.Wide("missing.dll").c_str(), key.data(),
                                   static_cast<uint32_t>(key.size())));
}

TEST_F(ResourceSignature, TrailerReads) {
    struct Case {
        const char* name;
        std::string bytes;
        bool lengthRead;
        uint32_t n;
        bool signatureRead;
    };
    // "more than the file" is 7 bytes whose trailer says 5, so the read needs 9 bytes and fails.
    // "shorter than a trailer" fails on the four-byte seek. Cases whose length is not read still
    // pass their n, 0 or 1025, to ReadSignature, which refuses it before opening.
    const Case cases[] = {
        {"one signature byte", std::string("abc") + "S" + LittleEndian(1), true, 1, true},
        {"1024 bytes", std::string(2000, 'a') + LittleEndian(1024), true, 1024, true},
        {"0", std::string(10, 'a') + LittleEndian(0), false, 0, false},
        {"1025", std::string(2000, 'a') + LittleEndian(1025), false, 1025, false},
        {"more than the file", std::string("abc") + LittleEndian(5), true, 5, false},
        {"shorter than a trailer", "abc", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resource_test::WriteBytes(folder_.Path() / "t.dll", c.bytes);
        const TStringEx path(folder_.Wide("t.dll").c_str());
        uint32_t n = 0;
        EXPECT_EQ(ReadSignatureLength(path, n), c.lengthRead);
        if (c.lengthRead) {
            EXPECT_EQ(n, c.n);
        }
        // 1024 bytes holds any signature length ReadSignature accepts.
        std::vector<uint8_t> signature(1024);
        EXPECT_EQ(ReadSignature(path, signature.data(), c.n), c.signatureRead);
    }
    resource_test::WriteBytes(folder_.Path() / "t.dll", "abcS" + LittleEndian(1));
    std::vector<uint8_t> signature(4);
    ASSERT_TRUE(ReadSignature(folder_.Wide("t.dll").c_str(), signature.data(), 1));
    // The single signature byte is the 'S' just before the four trailer bytes.
    EXPECT_EQ(signature[0], 'S');
    EXPECT_FALSE(ReadSignature(folder_.Wide("t.dll").c_str(), signature.data(), 2)) << "the trailer says 1";
}

TEST_F(ResourceSignature, SignedByTheBuildToolsCall) {
    resource_test::WriteBytes(folder_.Path() / "library.dll", library_);
    const auto& keys = TestKeys();
    ASSERT_TRUE(AppendSignatureTrailer(folder_.Wide("library.dll").c_str(), keys.privateKey.data(),
                                       static_cast<uint32_t>(keys.privateKey.size())));
    // The file signed by the function must match the trailer WithTrailer builds from the same key.
    EXPECT_EQ(resource_test::FileBytes(folder_.Path() / "library.dll"), WithTrailer(library_, keys))
        << "PKCS #1 v1.5 signatures are deterministic";
    // A public key cannot sign, and a missing file cannot be digested, so both calls give false.
    EXPECT_FALSE(AppendSignatureTrailer(folder_.Wide("library.dll").c_str(), keys.publicKey.data(),
                                        static_cast<uint32_t>(keys.publicKey.size())));
    EXPECT_FALSE(AppendSignatureTrailer(folder_.Wide("none.dll").c_str(), keys.privateKey.data(),
                                        static_cast<uint32_t>(keys.privateKey.size())));
}

// The copy keeps the bytes it was made from, and nobody can change them.
TEST_F(ResourceSignature, SealedCopiesKeepTheirBytes) {
    resource_test::WriteBytes(folder_.Path() / "library.dll", WithTrailer(library_, TestKeys()));
    auto copy = TSealedCopy::Of(folder_.Wide("library.dll").c_str(), kMaxResourceLibraryBytes);
    ASSERT_NE(copy, nullptr);
    // The original is rewritten after the copy is made, so the copy must still hold the signed
    // bytes.
    resource_test::WriteBytes(folder_.Path() / "library.dll", "replaced after the copy was made");
    const std::string copyPath = text::Utf16ToUtf8(static_cast<const WCHAR*>(copy->Path()));
    EXPECT_EQ(resource_test::FileBytes(copyPath), WithTrailer(library_, TestKeys()));
    const auto& key = TestKeys().publicKey;
    EXPECT_TRUE(VerifyResourceDll(copy->Path(), key.data(), static_cast<uint32_t>(key.size())));
    const int writer = open(copyPath.c_str(), O_WRONLY);
    // Either opening the copy for writing or the write itself must fail.
    EXPECT_TRUE(writer < 0 || write(writer, "x", 1) < 0) << "the copy is sealed against writes";
    if (writer >= 0) close(writer);
    EXPECT_TRUE(truncate(copyPath.c_str(), 1) != 0) << "and against shrinking";

    // Release hands the descriptor to the caller, so destroying the copy must leave it open.
    // F_GETFD checks that without reading.
    const int fd = copy->Release();
    EXPECT_GE(fd, 0);
    copy.reset();
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "a released descriptor stays open";
    close(fd);

    // A missing file and a folder both give no copy.
    EXPECT_EQ(TSealedCopy::Of(folder_.Wide("none.dll").c_str(), kMaxResourceLibraryBytes), nullptr);
    EXPECT_EQ(TSealedCopy::Of(folder_.Path().c_str(), kMaxResourceLibraryBytes), nullptr)
        << "a folder is no file";
}

}  // namespace
