/*
 * Compares DigestFile with a reference SHA-1 of the same bytes for sizes around the 10000-byte
 * chunk. It also checks the inputs DigestFile refuses and the Init/Update/Final order that TSha1
 * enforces.
 */
#include "core/util/sha1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/util/resource_test_support.h"
#include "platform/base/temp_folder.h"

namespace {

// Turns the 20 raw digest bytes into a string so that EXPECT_EQ compares them byte by byte with
// the reference.
std::string Bytes(const uint8_t (&digest)[20]) {
    return std::string(reinterpret_cast<const char*>(digest), 20);
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // The bytes change with their index, so digesting the wrong range of the file gives a
    // different result from the prefix's reference.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

// The digest of a file without its tail equals OpenSSL's digest of the bytes before the tail, whatever the
// sizes around the 10000-byte chunk.
TEST(DigestFile, MatchesOpenSsl) {
    struct Case {
        size_t size;
        int32_t tail;
    };
    // 9999, 10000 and 10001 bytes straddle one chunk. 20132 with tail 132 leaves exactly two
    // chunks and 20133 leaves one byte more. {5, 4} and {1029, 1028} leave one byte, and {0, 0}
    // digests an empty file.
    const Case cases[] = {
        {9999, 132}, {10000, 132}, {10001, 132}, {20132, 132}, {20133, 132}, {19999, 9999}, {30000, 20000},
        {0, 0},      {1, 0},       {10000, 0},   {20132, 0},   {1029, 1028}, {5, 4},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, tail " + std::to_string(c.tail));
        const std::string bytes = Pattern(c.size);
        resource_test::WriteBytes(folder.Path() / "file", bytes);
        uint8_t digest[20] = {};
        ASSERT_TRUE(DigestFile(folder.Wide("file").c_str(), c.tail, digest, 20));
        // The expected digest covers the first c.size - c.tail bytes.
        EXPECT_EQ(Bytes(digest), resource_test::Sha1(bytes.substr(0, c.size - c.tail)));
    }
}

TEST(DigestFile, Refusals) {
    TempFolder folder;
    resource_test::WriteBytes(folder.Path() / "file", Pattern(100));
    const TStringEx file(folder.Wide("file").c_str());
    uint8_t digest[20];
    // A tail equal to the file size leaves nothing to digest, so it is refused like a larger tail.
    EXPECT_FALSE(DigestFile(file, 100, digest, 20)) << "a tail of the whole file";
    EXPECT_FALSE(DigestFile(file, 101, digest, 20));
    EXPECT_FALSE(DigestFile(file, -1, digest, 20));
    EXPECT_FALSE(DigestFile(file, 0, nullptr, 20));
    EXPECT_FALSE(DigestFile(file, 0, digest, 19));
    EXPECT_FALSE(DigestFile(folder.Wide("missing").c_str(), 0, digest, 20));
    // An empty name gives the folder itself, which cannot be digested.
    EXPECT_FALSE(DigestFile(folder.Wide("").c_str(), 0, digest, 20)) << "a folder";
    // With a tail, the size check runs before the open; the folder is refused at one of the two
    // steps.
    EXPECT_FALSE(DigestFile(folder.Wide("").c_str(), 4, digest, 20));
}

TEST(Sha1, StartsOnlyWhenInitialised) {
    TSha1 sha;
    const uint8_t data[3] = {'a', 'b', 'c'};
    EXPECT_FALSE(sha.Update(data, 3)) << "not started";
    sha.Init();
    EXPECT_FALSE(sha.Update(nullptr, 3));
    EXPECT_FALSE(sha.Update(data, 0));
    EXPECT_FALSE(sha.Update(data, -1));
    EXPECT_TRUE(sha.Update(data, 3));
    uint8_t small[19] = {};
    sha.Final(small, 19);  // too small: nothing, still started
    uint8_t digest[20] = {};
    sha.Final(digest, 20);
    EXPECT_EQ(Bytes(digest), resource_test::Sha1("abc"));
    // Final cleared started_, so Update is refused until Init runs again.
    EXPECT_FALSE(sha.Update(data, 3)) << "finished";
    EXPECT_EQ(TSha1::DigestLength(), 20);
}

}  // namespace
