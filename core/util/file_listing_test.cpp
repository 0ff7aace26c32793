/*
 * Checks FindFiles, SearchFiles and GetFolderSize on one fixture tree that holds links out of the
 * tree (link-out), back up into it (loop) and to a file (file-link). The expected lists pin the
 * rules: names sorted by bytes, so "B.TXT" comes before "a.txt"; links listed as entries that are
 * not folders; and no search or size ever passing through a link. Each output starts out
 * non-empty, to show which calls empty it and which append to it.
 */
#include "core/util/file_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::u16string> Texts(const TTextList& list) {
    std::vector<std::u16string> texts;
    // An empty element becomes an empty text, so a list can be compared as a vector.
    for (const auto& s : list) texts.emplace_back(s.GetLength() ? std::u16string(s) : std::u16string());
    return texts;
}

// top/ a.txt (3 bytes) B.TXT (5) notes.doc (7) sub/ (a.txt 11, deeper/ (x.txt 13)) link-out -> elsewhere/
// loop -> top, file-link -> a.txt
class FileListing : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(t_.Path() / "top/sub/deeper");
        fs::create_directories(t_.Path() / "elsewhere");
        Write("top/a.txt", 3);
        Write("top/B.TXT", 5);
        Write("top/notes.doc", 7);
        Write("top/sub/a.txt", 11);
        Write("top/sub/deeper/x.txt", 13);
        Write("elsewhere/big.txt", 1000);
        // A walk that followed link-out would find big.txt and add its 1000 bytes; one that
        // followed loop would go round without end.
        fs::create_directory_symlink(t_.Path() / "elsewhere", t_.Path() / "top/link-out");
        fs::create_directory_symlink(t_.Path() / "top", t_.Path() / "top/sub/loop");
        fs::create_symlink(t_.Path() / "top/a.txt", t_.Path() / "top/file-link");
    }
    void Write(const std::string& name, size_t size) {
        std::ofstream(t_.Path() / name) << std::string(size, 'x');
    }
    std::u16string Top() const { return t_.Wide("top"); }

    TempFolder t_;
};

TEST_F(FileListing, FindFiles) {
    struct Case {
        const char16_t* pattern;
        bool folders;
        bool found;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {u"*.*", false, true, {u"B.TXT", u"a.txt", u"file-link", u"link-out", u"notes.doc"}},
        {u"*.*", true, true, {u"B.TXT", u"a.txt", u"file-link", u"link-out", u"notes.doc", u"sub"}},
        {u"*.txt", false, true, {u"B.TXT", u"a.txt"}},  // without case, as the module expects
        {u"?.TXT", false, true, {u"B.TXT", u"a.txt"}},
        {u"s*", false, true, {}},  // found, but a folder
        {u"s*", true, true, {u"sub"}},
        {u"*.pdf", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)));
        // Each row starts with "old" in out, and none expects it back, so FindFiles always empties
        // out.
        TTextList out = {TStringEx(u"old")};
        EXPECT_EQ(FindFiles(Top().c_str(), c.pattern, c.folders, out), c.found);
        EXPECT_EQ(Texts(out), c.names);
    }
    TTextList out;
    // A file fails to open as a folder, so the call is false.
    EXPECT_FALSE(FindFiles(t_.Wide("top/a.txt").c_str(), u"*.*", true, out)) << "a file is no folder";
    EXPECT_FALSE(FindFiles(t_.Wide("none").c_str(), u"*.*", true, out));
}

TEST_F(FileListing, SearchFilesStaysInTheTree) {
    const std::u16string top = Top() + u"/";
    TTextList out = {TStringEx(u"kept")};
    // The exact compare ignores case: "A.TXT" finds a.txt in top and in sub, but not B.TXT. "kept"
    // stays first because SearchFiles only appends.
    EXPECT_TRUE(SearchFiles(Top().c_str(), u"A.TXT", true, true, out));
    EXPECT_EQ(Texts(out), (std::vector<std::u16string>{u"kept", top + u"a.txt", top + u"sub/a.txt"}));

    out.clear();
    // With case, "txt" misses B.TXT but finds x.txt two levels down. big.txt, reached only through
    // link-out, is never found.
    EXPECT_TRUE(SearchFiles((top).c_str(), u"txt", false, true, out));
    EXPECT_EQ(Texts(out),
              (std::vector<std::u16string>{top + u"a.txt", top + u"sub/a.txt", top + u"sub/deeper/x.txt"}))
        << "contains, with case; never through link-out or loop";

    out.clear();
    EXPECT_TRUE(SearchFiles(Top().c_str(), u"txt", false, false, out));
    EXPECT_EQ(Texts(out), (std::vector<std::u16string>{top + u"a.txt"}));
    out.clear();
    // "." is contained in the three dotted names. The entries "." and ".." themselves are skipped
    // before matching.
    EXPECT_TRUE(SearchFiles(Top().c_str(), u".", false, false, out));
    EXPECT_EQ(Texts(out), (std::vector<std::u16string>{top + u"B.TXT", top + u"a.txt", top + u"notes.doc"}))
        << "the steps . and .. are no matches";
    out.clear();
    // An empty name never matches, so even a full recursive walk adds nothing.
    EXPECT_TRUE(SearchFiles(Top().c_str(), u"", false, true, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(SearchFiles(t_.Wide("none").c_str(), u"a", false, true, out));
}

TEST_F(FileListing, GetFolderSizeCountsTheTreeOnly) {
    int64_t total = 100;
    // Without recursion: 100 + 3 + 5 + 7 = 115. Links and the sub folder each add 0.
    EXPECT_TRUE(GetFolderSize(Top().c_str(), total, false));
    EXPECT_EQ(total, 100 + 3 + 5 + 7) << "added to what was there";
    total = 0;
    // With recursion: 3 + 5 + 7 + 11 + 13 = 39. The 1000 bytes in elsewhere are never counted.
    EXPECT_TRUE(GetFolderSize((Top() + u"/").c_str(), total, true));
    EXPECT_EQ(total, 3 + 5 + 7 + 11 + 13);
    EXPECT_FALSE(GetFolderSize(t_.Wide("none").c_str(), total, true));
}

}  // namespace
