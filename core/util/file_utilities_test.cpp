// The file utilities' edge cases, one row each.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/util/file_info.h"
#include "core/util/file_listing.h"
#include "core/util/folder_tree.h"
#include "core/util/path_parts.h"
#include "platform/base/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// An empty TStringEx gives an empty text, so results can be compared with u"" texts.
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

// name labels the trace. run gets a TempFolder made fresh for that case alone.
struct EdgeCase {
    const char* name;
    std::function<void(const TempFolder&)> run;
};

TEST(FileUtilities, EdgeCases) {
    const EdgeCase cases[] = {
        {"CanWriteToFolder leaves nothing behind, whatever it answers",
         [](const TempFolder& t) {
             EXPECT_TRUE(CanWriteToFolder(t.Wide("").c_str()));
             EXPECT_FALSE(CanWriteToFolder(t.Wide("missing").c_str()));
             // The temp folder is empty afterwards, so neither the probe that worked nor the one
             // that failed left a file.
             EXPECT_TRUE(fs::is_empty(t.Path()));
         }},
        {"CreateFolderTree of existing folders creates nothing",
         [](const TempFolder& t) {
             fs::create_directories(t.Path() / "a/b");
             const auto before = fs::last_write_time(t.Path() / "a");
             EXPECT_TRUE(CreateFolderTree(t.Wide("a/b").c_str(), false));
             // A folder's write time changes when an entry is added to it, so an unchanged time
             // for a shows that nothing was created inside it.
             EXPECT_EQ(fs::last_write_time(t.Path() / "a"), before);
             EXPECT_TRUE(fs::is_empty(t.Path() / "a/b"));
         }},
        {"CreateFolderTree fails where a file stands in place of a folder",
         [](const TempFolder& t) {
             std::ofstream(t.Path() / "file") << "x";
             // "file" is a regular file, so sub cannot be created below it. The call fails and the
             // file stays a file.
             EXPECT_FALSE(CreateFolderTree(t.Wide("file/sub").c_str(), false));
             EXPECT_TRUE(fs::is_regular_file(t.Path() / "file"));
         }},
        {"RemoveEmptyParents of a file in a folder that is not empty removes nothing",
         [](const TempFolder& t) {
             fs::create_directories(t.Path() / "d");
             std::ofstream(t.Path() / "d/f") << "x";
             // d still holds f, so removing d fails and the answer is false.
             EXPECT_FALSE(RemoveEmptyParents(t.Wide("d/f").c_str(), true));
             EXPECT_TRUE(fs::exists(t.Path() / "d/f"));
         }},
        {"RemoveEmptyParents of a file at the root removes nothing",
         [](const TempFolder&) { EXPECT_TRUE(RemoveEmptyParents(u"/file.txt", true)); }},
        {"FindFiles with folders never lists . or ..",
         [](const TempFolder& t) {
             fs::create_directories(t.Path() / "sub");
             TTextList out;
             // "*.*" matches "." and ".." too, yet with folders included only "sub" is listed.
             EXPECT_TRUE(FindFiles(t.Wide("").c_str(), u"*.*", true, out));
             ASSERT_EQ(out.size(), 1u);
             EXPECT_EQ(Text(out[0]), u"sub");
         }},
        {"RemoveFolderTree removes a whole tree and the folder itself",
         [](const TempFolder& t) {
             fs::create_directories(t.Path() / "tree/a/b/c");
             fs::create_directories(t.Path() / "tree/d");
             std::ofstream(t.Path() / "tree/f") << "x";
             std::ofstream(t.Path() / "tree/a/b/g") << "x";
             EXPECT_TRUE(RemoveFolderTree(t.Wide("tree").c_str()));
             EXPECT_FALSE(fs::exists(t.Path() / "tree"));
         }},
        {"RemoveFolderTree never removes the root",
         [](const TempFolder&) { EXPECT_FALSE(RemoveFolderTree(u"/")); }},
        {"GetFreeSpace of a read-only folder, asked to be writable, fails with 0",
         [](const TempFolder&) {
             uint64_t free = 7;
             // /proc fails the write test, so the answer is false and free goes from 7 to 0.
             EXPECT_FALSE(GetFreeSpace(u"/proc", free, true));
             EXPECT_EQ(free, 0u);
         }},
        {"GetFileTime with which 3 gives 1601-01-01",
         [](const TempFolder& t) {
             std::ofstream(t.Path() / "f") << "x";
             TDateTime out(2020, 1, 1);
             // An unknown which still answers true and leaves the zero date, which equals
             // TDateTime(1601, 1, 1).
             EXPECT_TRUE(GetFileTime(t.Wide("f").c_str(), 3, out));
             EXPECT_EQ(out, TDateTime(1601, 1, 1));
         }},
        {"RemoveInvalidFileNameChars of a:b*c is abc",
         [](const TempFolder&) {
             TStringEx name(u"a:b*c");
             // ':' and '*' are dropped, and the other characters keep their order.
             EXPECT_TRUE(RemoveInvalidFileNameChars(name));
             EXPECT_EQ(Text(name), u"abc");
         }},
        {"GetParentFolder of a folder ending with a separator is the folder above",
         [](const TempFolder&) { EXPECT_EQ(Text(GetParentFolder(u"/srv/vexa/data/")), u"/srv/vexa"); }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own TempFolder, so files from one case never reach the next.
        TempFolder folder;
        c.run(folder);
    }
}

}  // namespace
