/*
 * Exercises the file wrappers in a temporary folder: which names each open call accepts, that
 * CreateNew refuses links, the offsets produced by seek, tell and truncation, and that null or
 * invalid handles fail without effect.
 */
#include "Os/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/base/temp_folder.h"

namespace {

TEST(FileTest, OpenCreateAndCreateNewFollowTheirDispositions) {
    TempFolder folder;
    const std::u16string name = folder.Wide("f.bin");
    HANDLE h = nullptr;
    EXPECT_FALSE(TFile_Open(name.c_str(), h));
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);

    ASSERT_TRUE(TFile_CreateNew(name.c_str(), h));
    DWORD count = 0;
    EXPECT_TRUE(TFile_Write(h, "abcdef", 6, count));
    EXPECT_EQ(count, 6u);
    TFile_Close(h);

    EXPECT_FALSE(TFile_CreateNew(name.c_str(), h));
    // The failed exclusive create leaves errno at EEXIST and the existing content untouched.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(folder.Read("f.bin"), "abcdef");

    ASSERT_TRUE(TFile_Open(name.c_str(), h));
    // A write through a read-only descriptor fails.
    EXPECT_FALSE(TFile_Write(h, "x", 1, count));  // opened for reading only
    char buffer[8] = {};
    EXPECT_TRUE(TFile_Read(h, buffer, sizeof buffer, count));
    EXPECT_EQ(std::string(buffer, count), "abcdef");
    TFile_Close(h);

    ASSERT_TRUE(TFile_Create(name.c_str(), h));  // truncates
    TFile_Close(h);
    EXPECT_EQ(folder.Read("f.bin"), "");
}

TEST(FileTest, CreateNewRefusesLinksEvenDanglingOnes) {
    TempFolder folder;
    // The link points at a name that does not exist, so only the link itself is present.
    std::filesystem::create_symlink(folder.Path() / "absent", folder.Path() / "link");
    HANDLE h = nullptr;
    EXPECT_FALSE(TFile_CreateNew(folder.Wide("link").c_str(), h));
    // Proves that open did not create the link's target through the link.
    EXPECT_FALSE(folder.Exists("absent"));
}

TEST(FileTest, SeekTellAndSetEnd) {
    TempFolder folder;
    HANDLE h = nullptr;
    ASSERT_TRUE(TFile_Create(folder.Wide("s.bin").c_str(), h));
    DWORD count = 0;
    TFile_Write(h, "0123456789", 10, count);
    DWORD position = 99;
    EXPECT_FALSE(TFile_Tell(h, nullptr));
    EXPECT_TRUE(TFile_Tell(h, &position));
    EXPECT_EQ(position, 10u);
    // Ten bytes were written, so -4 from the end gives 10 - 4 = 6.
    EXPECT_TRUE(TFile_Seek(h, -4, FILE_END));
    EXPECT_TRUE(TFile_Tell(h, &position));
    EXPECT_EQ(position, 6u);
    EXPECT_TRUE(TFile_Seek(h, -2, FILE_CURRENT));
    // The position is 6 - 2 = 4, so the file is cut to "0123"; reading from offset 1 then yields
    // "123".
    TFile_SetEnd(h);
    EXPECT_FALSE(TFile_Seek(h, -1, FILE_BEGIN));
    EXPECT_TRUE(TFile_Seek(h, 1, FILE_BEGIN));
    char buffer[16] = {};
    EXPECT_TRUE(TFile_Read(h, buffer, sizeof buffer, count));
    EXPECT_EQ(std::string(buffer, count), "123");
    TFile_Flush(h);
    TFile_Close(h);
}

TEST(FileTest, NullAndInvalidHandlesFailQuietly) {
    DWORD count = 5;
    char byte = 0;
    // Tries both kinds of non-handle: Read resets count to 0, and the void calls must return
    // without effect.
    for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_FALSE(TFile_Read(h, &byte, 1, count));
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(TFile_Write(h, &byte, 1, count));
        EXPECT_FALSE(TFile_Seek(h, 0, FILE_BEGIN));
        TFile_Close(h);
        TFile_Flush(h);
    }
}

}  // namespace
