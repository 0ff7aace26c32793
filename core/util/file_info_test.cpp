/*
 * Checks the file_info calls against a real temporary folder: the existence test, the folder test
 * and both size forms over a file, a folder, a dangling link and a missing name; deletion of a
 * read-only file, a folder and a link; access, write and creation times set through utimes; the
 * write probe and free space; and the working folder. Each test builds its own TempFolder, so
 * nothing carries over from one test to the next.
 */
#include "core/util/file_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(FileInfo, TestsAndSizes) {
    TempFolder t;
    std::ofstream(t.Path() / "file") << std::string(70000, 'x');
    fs::create_directory(t.Path() / "dir");
    // The link points at "missing", which is never created, so FileExists follows it to nothing
    // and must answer false for it.
    fs::create_symlink(t.Path() / "missing", t.Path() / "dangling");
    struct Case {
        const char* name;
        bool exists, folder, sized;
        uint64_t size;
    };
    const Case cases[] = {
        {"file", true, false, true, 70000},
        {"dir", true, true, false, 0},
        {"dangling", false, false, false, 0},
        {"missing", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TStringEx path(t.Wide(c.name).c_str());
        EXPECT_EQ(FileExists(path), c.exists);
        EXPECT_EQ(IsFolder(path), c.folder);
        // The outputs start at 9 so that the rows expecting 0 show each size call resetting them,
        // even when it fails.
        uint64_t size = 9;
        uint32_t low = 9, high = 9;
        EXPECT_EQ(GetFileSize(path, size), c.sized);
        EXPECT_EQ(GetFileSize(path, low, high), c.sized);
        EXPECT_EQ(size, c.size);
        // 70000 fits in the low half, so high is 0 in every row, and low equals the full size.
        EXPECT_EQ(low, static_cast<uint32_t>(c.size));
        EXPECT_EQ(high, 0u);
    }
    // This reads as dir/../file, which names the file only when each backslash is taken as a
    // separator.
    std::u16string backslashed = t.Wide("dir") + u"\\..\\file";
    EXPECT_TRUE(FileExists(backslashed.c_str())) << "a backslash reads as a separator";
    EXPECT_FALSE(FileExists(std::u16string(5000, u'a').c_str())) << "longer than any path";
    EXPECT_FALSE(SetHiddenAttribute(t.Wide("file").c_str()));
}

TEST(FileInfo, Deletes) {
    TempFolder t;
    std::ofstream(t.Path() / "file") << "x";
    // Mode 0444 makes the file read-only, yet removal depends on the folder's rights, so
    // DeleteFileEx without bForce still removes it.
    ASSERT_EQ(chmod((t.Path() / "file").c_str(), 0444), 0);
    fs::create_directory(t.Path() / "dir");
    fs::create_symlink(t.Path() / "dir", t.Path() / "link");
    EXPECT_TRUE(DeleteFileEx(t.Wide("file").c_str(), false)) << "a read-only file goes";
    EXPECT_FALSE(DeleteFileEx(t.Wide("dir").c_str(), true)) << "never a folder";
    EXPECT_TRUE(DeleteFileEx(t.Wide("link").c_str(), false)) << "a link goes as a link";
    EXPECT_TRUE(fs::is_directory(t.Path() / "dir"));
    // The file went in the first call, so this one fails even with bForce.
    EXPECT_FALSE(DeleteFileEx(t.Wide("file").c_str(), true));
}

TEST(FileInfo, Times) {
    TempFolder t;
    std::ofstream(t.Path() / "file") << "x";
    // 2021-03-04 05:06:07.890 UTC as access and write time.
    const timeval times[2] = {{1614834367, 890000}, {1614834367, 890999}};
    ASSERT_EQ(utimes((t.Path() / "file").c_str(), times), 0);
    TDateTime out;
    EXPECT_TRUE(GetFileTime(t.Wide("file").c_str(), 1, out));
    EXPECT_EQ(out, TDateTime(2021, 3, 4, 5, 6, 7, 890));
    EXPECT_TRUE(GetFileTime(t.Wide("file").c_str(), 2, out));
    EXPECT_EQ(out, TDateTime(2021, 3, 4, 5, 6, 7, 890)) << "to the millisecond";
    TDateTime created;
    // Either answer is accepted, because the file system may not keep a creation time. When it
    // does, only a lower bound is checked, since the value is the file's real creation moment.
    if (GetFileTime(t.Wide("file").c_str(), 0, created)) {
        EXPECT_GE(created.ticks, TDateTime(2020, 1, 1).ticks);
    } else {
        EXPECT_EQ(created, TDateTime()) << "no creation time on this file system";
    }
    // out is preset so that the failing call can be seen resetting it to the zero date.
    out = TDateTime(2000, 1, 1);
    EXPECT_FALSE(GetFileTime(t.Wide("missing").c_str(), 2, out));
    EXPECT_EQ(out, TDateTime());
}

TEST(FileInfo, WriteTestChangesNothing) {
    TempFolder t;
    // An existing file of the old fixed name, and a link under it, are left as they are.
    std::ofstream(t.Path() / "target") << "precious";
    // A link named vexarion.tmp points at target; the write probe must neither open nor write
    // through it.
    fs::create_symlink(t.Path() / "target", t.Path() / "vexarion.tmp");
    EXPECT_TRUE(CanWriteToFolder(t.Wide("").c_str()));
    EXPECT_TRUE(CanWriteToFolder((t.Wide("") + u"/").c_str()));
    EXPECT_EQ(t.Read("target"), "precious");
    EXPECT_TRUE(fs::is_symlink(t.Path() / "vexarion.tmp"));
    // Exactly two entries remain, so each probe removed the file it created.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.Path()), {}), 2);
    EXPECT_FALSE(CanWriteToFolder(t.Wide("target").c_str())) << "a file is no folder";

    uint64_t free = 0;
    EXPECT_TRUE(GetFreeSpace(t.Wide("").c_str(), free, true));
    EXPECT_GT(free, 0u);
    // /proc is used with bRequireWritable false: free space is still read without any write test.
    EXPECT_TRUE(GetFreeSpace(u"/proc", free, false)) << "free space needs no write";
    // A missing path fails, and free is back to 0 although the call before it set it above 0.
    EXPECT_FALSE(GetFreeSpace(t.Wide("missing").c_str(), free, false));
    EXPECT_EQ(free, 0u);
}

TEST(FileInfo, WorkingFolder) {
    TempFolder t;
    // The working folder is saved and restored at the end, so later tests run where they started.
    const auto saved = fs::current_path();
    EXPECT_TRUE(SetCurrentFolder(t.Wide("").c_str()));
    // The temp path is compared in canonical form because current_path reports the folder with its
    // links resolved.
    EXPECT_EQ(fs::current_path(), fs::canonical(t.Path()));
    EXPECT_FALSE(SetCurrentFolder(t.Wide("missing").c_str()));
    fs::current_path(saved);
}

}  // namespace
