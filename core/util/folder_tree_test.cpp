/*
 * Checks the folder tree calls on real folders. RemoveFolderTree must remove links inside a tree
 * as links and leave what they name, and must refuse links, files, the root, empty paths and paths
 * ending in a step, while still accepting trailing or backslash separators. CreateFolderTree must
 * build every missing level for absolute and relative paths. RemoveEmptyParents must stop at the
 * first folder that cannot be removed.
 */
#include "core/util/folder_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(FolderTree, LinksOutOfTheTreeSurviveItsRemoval) {
    TempFolder t;
    fs::create_directories(t.Path() / "outside/inner");
    std::ofstream(t.Path() / "outside/keep.txt") << "keep";
    std::ofstream(t.Path() / "outside/inner/deep.txt") << "keep";
    fs::create_directories(t.Path() / "tree/sub");
    std::ofstream(t.Path() / "tree/sub/file") << "x";
    // to-folder leads out of the tree and cycle back to its top. A removal that followed either
    // would delete outside's files or never end.
    fs::create_directory_symlink(t.Path() / "outside", t.Path() / "tree/sub/to-folder");
    fs::create_symlink(t.Path() / "outside/keep.txt", t.Path() / "tree/to-file");
    fs::create_directory_symlink(t.Path() / "tree", t.Path() / "tree/sub/cycle");

    EXPECT_TRUE(RemoveFolderTree(t.Wide("tree").c_str()));
    // symlink_status checks that the tree is gone itself, not merely that it no longer resolves.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.Path() / "tree")));
    EXPECT_EQ(t.Read("outside/keep.txt"), "keep");
    EXPECT_EQ(t.Read("outside/inner/deep.txt"), "keep");
}

TEST(FolderTree, RemoveFolderTreeRefuses) {
    TempFolder t;
    fs::create_directories(t.Path() / "real/sub");
    std::ofstream(t.Path() / "real/sub/file") << "x";
    fs::create_directory_symlink(t.Path() / "real", t.Path() / "link");
    std::ofstream(t.Path() / "file") << "x";
    struct Case {
        const char* why;
        std::u16string path;
    };
    const Case cases[] = {
        {"a link to a folder", t.Wide("link")},
        {"a link to a folder, with a separator", t.Wide("link") + u"/"},
        {"a file", t.Wide("file")},
        {"the root", u"/"},
        {"the root twice", u"//"},
        {"empty", u""},
        {"a step into the folder", t.Wide("real/sub/.")},
        {"a step out of it", t.Wide("real/sub/..")},
        {"missing", t.Wide("missing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each path is refused, with false and nothing removed, as the checks after the loop
        // confirm.
        EXPECT_FALSE(RemoveFolderTree(c.path.c_str()));
    }
    EXPECT_EQ(t.Read("real/sub/file"), "x");
    EXPECT_EQ(t.Read("file"), "x");
    EXPECT_TRUE(fs::is_symlink(t.Path() / "link"));
    // With a trailing separator, or written with backslashes, a real folder goes.
    std::u16string backslashed = t.Wide("real");
    for (auto& c : backslashed)
        if (c == u'/') c = u'\\';
    // Backslashes read as separators, and the trailing separator is dropped before the name is
    // taken, so the name is "real".
    EXPECT_TRUE(RemoveFolderTree((backslashed + u"\\").c_str()));
    EXPECT_FALSE(fs::exists(t.Path() / "real"));
}

TEST(FolderTree, CreatesEveryMissingFolder) {
    TempFolder t;
    EXPECT_TRUE(CreateFolderTree(t.Wide("a/b/c").c_str(), false));
    EXPECT_TRUE(fs::is_directory(t.Path() / "a/b/c"));
    std::u16string backslashed = t.Wide("x") + u"\\y\\z";
    // Backslashes read as separators here too. The call is true, although both SetHiddenAttribute
    // and GrantFolderAccess answer false.
    EXPECT_TRUE(CreateFolderTree(backslashed.c_str(), true)) << "the hide and grant answers do not count";
    EXPECT_TRUE(fs::is_directory(t.Path() / "x/y/z"));

    // A relative path grows from the working folder and stays relative.
    const auto saved = fs::current_path();
    fs::current_path(t.Path());
    // A relative path is built from the working folder, which is restored before the check.
    EXPECT_TRUE(CreateFolderTree(u"rel/one", false));
    fs::current_path(saved);
    EXPECT_TRUE(fs::is_directory(t.Path() / "rel/one"));
    EXPECT_FALSE(CreateFolderTree(u"", false));
}

TEST(FolderTree, RemovesEmptyParentsUpToOneThatStays) {
    TempFolder t;
    fs::create_directories(t.Path() / "a/b/c");
    // The file keeps the temp folder itself from ever being empty.
    std::ofstream(t.Path() / "anchor") << "x";
    // The parent of a/b/c is a/b, which still holds c, so the first removal fails and nothing
    // goes.
    EXPECT_FALSE(RemoveEmptyParents(t.Wide("a/b/c").c_str(), true)) << "the last removal tried fails";
    EXPECT_TRUE(fs::is_directory(t.Path() / "a/b/c"));
    EXPECT_FALSE(RemoveEmptyParents(t.Wide("a/b/c").c_str(), false)) << "b still holds c";

    fs::create_directories(t.Path() / "p/q");
    EXPECT_FALSE(RemoveEmptyParents(t.Wide("p/q/").c_str(), false))
        << "the parent of p/q/ is p, which holds q";
    EXPECT_TRUE(fs::exists(t.Path() / "p/q"));
    fs::create_directories(t.Path() / "m/n");
    // The parent m/n is empty and is removed. Without bAllLevels the call stops there, so m stays.
    EXPECT_TRUE(RemoveEmptyParents(t.Wide("m/n/file.txt").c_str(), false));
    EXPECT_FALSE(fs::exists(t.Path() / "m/n"));
    EXPECT_TRUE(fs::exists(t.Path() / "m"));
    EXPECT_FALSE(RemoveEmptyParents(u"", true));
    EXPECT_FALSE(GrantFolderAccess(t.Wide("").c_str()));
    // m became empty when n went, so it can be removed. a still holds b.
    EXPECT_TRUE(RemoveFolder(t.Wide("m").c_str()));
    EXPECT_FALSE(RemoveFolder(t.Wide("a").c_str())) << "not empty";
}

}  // namespace
