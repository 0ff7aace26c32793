/*
 * Tests the path helpers and TPathList. A table of paths checks every part function on the same
 * input, including backslash separators, a last part that is all extension, the root and the empty
 * path. Further tests cover separator appending, the character filters, the program's own path,
 * the working folder, wildcard lookup in a temporary folder and the zero-separated buffer form.
 */
#include "core/util/path_parts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/util/path_list.h"
#include "core/util/path_text.h"
#include "platform/base/temp_folder.h"

namespace {

// Same conversion as in the code under test, so an empty result compares equal to u"".
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

TEST(PathParts, TakesPathsApart) {
    struct Case {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* nameWithExtension;
        const char16_t* extension;
        const char16_t* withoutExtension;
        const char16_t* parent;
        const char16_t* root;
    };
    // Each row gives every part of one path. "C:\\x\\a.b.c" shows that a drive letter is plain
    // text, so its root is empty.
    const Case cases[] = {
        {u"/srv/vexa/file.txt", u"/srv/vexa/", u"file", u"file.txt", u".txt", u"/srv/vexa/file", u"/srv/vexa",
         u"/"},
        {u"/srv/vexa/", u"/srv/vexa/", u"", u"", u"", u"/srv/vexa/", u"/srv", u"/"},  // the folder above
        {u"C:\\x\\a.b.c", u"C:\\x\\", u"a.b", u"a.b.c", u".c", u"C:\\x\\a.b", u"C:\\x", u""},
        {u"rel/sub\\name", u"rel/sub\\", u"name", u"name", u"", u"rel/sub\\name", u"rel/sub", u""},
        {u"/.profile", u"/", u"", u".profile", u".profile", u"/", u"", u"/"},  // all extension
        {u"/top", u"/", u"top", u"top", u"", u"/top", u"", u"/"},              // the root is no parent
        {u"name", u"", u"name", u"name", u"", u"name", u"", u""},
        {u"", u"", u"", u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        // Each char16_t is narrowed to one char for the trace label, which keeps these ASCII paths
        // readable.
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        const TStringEx path(c.path);
        EXPECT_EQ(Text(GetFolderOfPath(path)), c.folder);
        EXPECT_EQ(Text(GetFileName(path, false)), c.name);
        EXPECT_EQ(Text(GetFileName(path, true)), c.nameWithExtension);
        EXPECT_EQ(Text(GetExtension(path)), c.extension);
        EXPECT_EQ(Text(GetPathWithoutExtension(path)), c.withoutExtension);
        EXPECT_EQ(Text(GetParentFolder(path)), c.parent);
        EXPECT_EQ(Text(GetRootOfPath(path)), c.root);
    }
    EXPECT_EQ(Text(RemoveTrailingSeparator(u"/a/b//")), u"/a/b/") << "one separator only";
    // A backslash is removed just as a slash is.
    EXPECT_EQ(Text(RemoveTrailingSeparator(u"/a/b\\")), u"/a/b");
}

TEST(PathParts, SeparatorsAndFilters) {
    // An empty path still gets a separator, so the result is the root "/".
    EXPECT_EQ(Text(AppendPathSeparator(u"")), u"/");
    EXPECT_EQ(Text(AppendPathSeparator(u"/srv")), u"/srv/");
    EXPECT_EQ(Text(AppendPathSeparator(u"/srv/")), u"/srv/");
    // A trailing backslash counts as a separator, so nothing is appended.
    EXPECT_EQ(Text(AppendPathSeparator(u"/srv\\")), u"/srv\\");
    EXPECT_EQ(Text(WithSlashes(u"C:\\a\\b")), u"C:/a/b");

    TStringEx name(u"a:b*c");
    EXPECT_TRUE(RemoveInvalidFileNameChars(name));
    EXPECT_EQ(Text(name), u"abc");
    // Every listed invalid character, the space included, is removed, leaving only "x".
    TStringEx all(u"?\"/\\<>*|:' x");
    EXPECT_TRUE(RemoveInvalidFileNameChars(all));
    EXPECT_EQ(Text(all), u"x");
    // Colon and "/" stay in a path, while ?, ", <, >, *, | and ' are removed.
    TStringEx path(u"/a b/c:d?\"<e>*|'");
    EXPECT_TRUE(RemoveInvalidPathChars(path));
    EXPECT_EQ(Text(path), u"/a b/c:de");
    TStringEx empty;
    EXPECT_TRUE(RemoveInvalidPathChars(empty));
    EXPECT_EQ(Text(empty), u"");
    const std::u16string longText(5000, u'a');
    TStringEx kept(longText.c_str());
    EXPECT_TRUE(RemoveInvalidFileNameChars(kept));
    EXPECT_EQ(kept.GetLength(), 5000u) << "nothing is cut";
}

TEST(PathParts, TheProgramAndTheWorkingFolder) {
    const std::u16string program = Text(GetExecutablePath());
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.front(), u'/');
    // The test binary's own name must appear in the path, so this check depends on the target's
    // name.
    EXPECT_NE(program.find(u"core_util_path_parts_test"), std::u16string::npos);
    // The folder ends with its separator, so appending the file name rebuilds the whole path.
    EXPECT_EQ(Text(GetExecutableFolder()) + u"core_util_path_parts_test", program);

    TempFolder folder;
    std::ofstream(folder.Path() / "Report.TXT") << "x";
    std::ofstream(folder.Path() / "b.txt") << "x";
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    // The working folder comes back without a trailing separator, so the last character of the
    // temporary folder's text is dropped before comparing.
    EXPECT_EQ(Text(GetCurrentFolder()), folder.Wide("").substr(0, folder.Wide("").size() - 1));
    // A bare name is looked up in the working folder, and the match ignores case.
    EXPECT_EQ(Text(GetFoundFileName(u"report.txt")), u"Report.TXT") << "the name as it is held";
    std::filesystem::current_path(saved);
    // Both files match. "Report.TXT" comes first because 'R' (0x52) sorts before 'b' (0x62).
    EXPECT_EQ(Text(GetFoundFileName((folder.Wide("") + u"*.txt").c_str())), u"Report.TXT")
        << "the first by name";
    // "?" stands for exactly one character, so only the one-letter name "b.txt" fits.
    EXPECT_EQ(Text(GetFoundFileName((folder.Wide("") + u"?.txt").c_str())), u"b.txt");
    EXPECT_EQ(Text(GetFoundFileName((folder.Wide("") + u"*.doc").c_str())), u"");
    // A path that ends in its separator has an empty last part, so nothing is searched.
    EXPECT_EQ(Text(GetFoundFileName(folder.Wide("").c_str())), u"") << "no name to find";
}

TEST(PathList, BufferForm) {
    TPathList list;
    // An empty list's buffer is exactly two zeros.
    EXPECT_EQ(std::u16string(list.GetBuffer(), 2), std::u16string(u"\0\0", 2));
    // Leading, doubled and trailing delimiters make no empty parts, so this adds two paths. "/c d"
    // keeps its space because only ';' splits.
    list.AddTokens(u";/a/b;;/c d;", u";");
    list.AddAll({TStringEx(u"/e")});
    ASSERT_EQ(list.GetCount(), 3u);
    // 14 characters: "/a/b" and its zero (5), "/c d" and its zero (5), "/e" and its zero (3), and
    // the final zero (1).
    EXPECT_EQ(std::u16string(list.GetBuffer(), 14), std::u16string(u"/a/b\0/c d\0/e\0\0", 14));
}

}  // namespace
