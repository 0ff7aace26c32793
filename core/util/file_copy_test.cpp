/*
 * Exercises CopyOrMoveFiles against a fresh temporary tree built in SetUp. The src folder holds
 * two .txt files, a .doc file, a nested folder dir/inner and, inside dir, a link to src/one.txt.
 * The tests cover copying into a folder and onto a name, pairwise moves, and a set of inputs that
 * must be refused without touching the tree.
 */
#include "core/util/file_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class FileCopy : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(t_.Path() / "src/dir/inner");
        Write("src/one.txt", "one");
        Write("src/two.txt", "two");
        Write("src/skip.doc", "doc");
        Write("src/dir/inner/deep.txt", "deep");
        // The link target is an absolute path, so a copied link points at the same file wherever
        // it lands.
        fs::create_symlink(t_.Path() / "src/one.txt", t_.Path() / "src/dir/link");
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(t_.Path() / name) << text; }
    // Turns a name inside the temporary folder into the TStringEx the function takes, through
    // t_.Wide.
    TStringEx W(const std::string& name) const { return TStringEx(t_.Wide(name).c_str()); }

    TempFolder t_;
};

TEST_F(FileCopy, CopiesIntoAFolderOrOntoAName) {
    fs::create_directory(t_.Path() / "out");
    // The pattern expands to two files and the folder adds a third source, so all three go into
    // out under their own names; skip.doc does not match.
    EXPECT_TRUE(CopyOrMoveFiles({W("src/*.txt"), W("src/dir")}, {W("out")}, false, false));
    EXPECT_EQ(t_.Read("out/one.txt"), "one");
    EXPECT_EQ(t_.Read("out/two.txt"), "two");
    EXPECT_FALSE(fs::exists(t_.Path() / "out/skip.doc"));
    EXPECT_EQ(t_.Read("out/dir/inner/deep.txt"), "deep");
    EXPECT_TRUE(fs::is_symlink(t_.Path() / "out/dir/link")) << "a link is copied as a link";
    EXPECT_EQ(t_.Read("src/one.txt"), "one");

    // new does not exist yet and there is a single source, so the destination is the file's new
    // path and its parent folder is created.
    EXPECT_TRUE(CopyOrMoveFiles({W("src/one.txt")}, {W("new/name.txt")}, false, false))
        << "one source onto a name, its folder made";
    EXPECT_EQ(t_.Read("new/name.txt"), "one");
    Write("src/one.txt", "changed");
    EXPECT_TRUE(CopyOrMoveFiles({W("src/one.txt")}, {W("new/name.txt")}, false, false))
        << "replaced silently";
    EXPECT_EQ(t_.Read("new/name.txt"), "changed");
}

TEST_F(FileCopy, MovesPairwise) {
    // Two destinations select pairwise mode, so src/dir becomes b/folder itself rather than
    // b/folder/dir.
    EXPECT_TRUE(
        CopyOrMoveFiles({W("src/one.txt"), W("src/dir")}, {W("a/first.txt"), W("b/folder")}, true, false));
    EXPECT_EQ(t_.Read("a/first.txt"), "one");
    EXPECT_EQ(t_.Read("b/folder/inner/deep.txt"), "deep");
    EXPECT_FALSE(fs::exists(t_.Path() / "src/one.txt"));
    EXPECT_FALSE(fs::exists(t_.Path() / "src/dir"));
    EXPECT_TRUE(CopyOrMoveFiles({W("src/two.txt")}, {W("c.txt")}, true, true))
        << "multiple destinations asked";
    EXPECT_EQ(t_.Read("c.txt"), "two");
}

TEST_F(FileCopy, Refusals) {
    struct Case {
        const char* why;
        TTextList from;
        TTextList to;
    };
    const Case cases[] = {
        {"no sources", {}, {W("out")}},
        {"no destination", {W("src/one.txt")}, {}},
        {"a missing source", {W("src/none.txt")}, {W("out")}},
        {"a pattern that matches nothing", {W("src/*.pdf")}, {W("out")}},
        {"counts that disagree", {W("src/one.txt"), W("src/two.txt")}, {W("x"), W("y"), W("z")}},
        {"a folder into itself", {W("src/dir")}, {W("src/dir/inner")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(CopyOrMoveFiles(c.from, c.to, false, false));
        EXPECT_FALSE(CopyOrMoveFiles(c.from, c.to, true, false));
    }
    // After all refusals the tree is unchanged. The nested-folder case created no
    // src/dir/inner/dir, which is where the single-destination rule would have put it, since
    // src/dir/inner is a folder.
    EXPECT_EQ(t_.Read("src/dir/inner/deep.txt"), "deep");
    EXPECT_FALSE(fs::exists(t_.Path() / "src/dir/inner/dir"));
}

}  // namespace
