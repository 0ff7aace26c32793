/*
 * Tests GetPrivateProfileStringW and WritePrivateProfileStringW against real files, using a fresh
 * temporary folder for each test. The fixture writes raw bytes and reads them back through two
 * helpers. Get checks that each string result ends with a terminator right after its counted
 * units, and List asks for the name list by passing a null key. The cases cover how lines are
 * read, how results are cut to the buffer, how writes change only the lines they name, which
 * inputs are refused, how file names resolve, and whether readers see whole files while a writer
 * runs.
 */
#include "platform/kernel/private_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/temp_folder.h"
#include "platform/kernel/last_error.h"

namespace {

// Names each followed by a zero, as the list form holds them.
std::u16string Names(std::initializer_list<std::u16string> names) {
    std::u16string list;
    // Each name gets its own trailing zero, so Names({u"a", u"b"}) is the four units "a\0b\0".
    for (const auto& name : names) list += name + u'\0';
    return list;
}

class PrivateProfile : public ::testing::Test {
protected:
    // Binary mode keeps "\r\n" and the byte order mark exactly as given.
    void WriteFile(const std::string& bytes, const std::string& name = "test.ini") {
        std::ofstream(folder_.Path() / name, std::ios::binary) << bytes;
    }
    std::u16string File(const std::string& name = "test.ini") const { return folder_.Wide(name); }
    std::u16string Get(const char16_t* section, const char16_t* key, const char16_t* fallback = u"",
                       DWORD size = 64) {
        // The '#' fill shows whether the call wrote the terminator at n, and the extra element
        // keeps buffer[n] inside the vector even when n equals size.
        std::vector<WCHAR> buffer(size + 1, u'#');
        const DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, File().c_str());
        EXPECT_EQ(buffer[n], 0);
        return std::u16string(buffer.data(), n);
    }
    // The list form: names separated by zeros, as the call leaves it (without the final zero).
    std::u16string List(const char16_t* section, DWORD size = 64, DWORD* result = nullptr) {
        std::vector<WCHAR> buffer(size, u'#');
        // A null key asks for the section's key names, and a null section, as in List(nullptr),
        // asks for the section names.
        const DWORD n = GetPrivateProfileStringW(section, nullptr, u"", buffer.data(), size, File().c_str());
        if (result) *result = n;
        return std::u16string(buffer.data(), n);
    }

    TempFolder folder_;
};

TEST_F(PrivateProfile, ReadsByWindowsRules) {
    WriteFile(
        "\xEF\xBB\xBF"
        "orphan=before any section\r\n"
        "[Main]\r\n"
        "  Name = spaced value  \r\n"
        "quoted=\"  kept inside  \"\r\n"
        "single='x'\r\n"
        "half=\"open\r\n"
        "; comment=not a key\r\n"
        "bare\r\n"
        "empty=\r\n"
        "name=second wins nothing\r\n"
        "[ Other ]\r\n"
        "k=v\r\n"
        "[main]\r\n"
        "late=hidden by the first Main\r\n"
        "[Unclosed\r\n"
        "u=1\r\n"
        "[Grüße]\r\n"
        "wert=Ünïcödé\r\n");
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* fallback;
        const char16_t* expected;
    };
    // Each row reads one key from the file above, and the fallback is what the call returns when
    // the key has no value. Key names are trimmed before the lookup, so u" Name" finds "Name".
    // "orphan" cannot be reached because it stands before any section header.
    const Case cases[] = {
        {u"Main", u"Name", u"", u"spaced value"},
        {u"MAIN", u"NAME", u"", u"spaced value"},  // names compare without case; the first key wins
        {u" Main ", u" Name", u"", u"spaced value"},
        {u"Main", u"quoted", u"", u"  kept inside  "},
        {u"Main", u"single", u"", u"x"},
        {u"Main", u"half", u"", u"\"open"},  // unmatched quotes stay
        {u"Main", u"; comment", u"dflt", u"dflt"},
        {u"Main", u"bare", u"dflt", u"dflt"},  // a key without "=" has no value
        {u"Main", u"empty", u"dflt", u""},
        {u"Main", u"late", u"dflt", u"dflt"},
        {u"Other", u"k", u"", u"v"},
        {u"Unclosed", u"u", u"", u"1"},
        {u"Grüße", u"WERT", u"", u"Ünïcödé"},
        {u"Main", u"missing", u"fallback   ", u"fallback"},  // trailing blanks of the default go
        {u"Missing", u"k", nullptr, u""},
        {u"", u"orphan", u"dflt", u"dflt"},
    };
    for (const Case& c : cases) {
        // Each UTF-16 unit is narrowed to a char, which is enough to label the row that failed.
        SCOPED_TRACE(std::string(c.section, c.section + std::char_traits<char16_t>::length(c.section)) + "/" +
                     std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
        EXPECT_EQ(Get(c.section, c.key, c.fallback), c.expected);
    }
    // Each section name appears once, in file order: the later "[main]" adds nothing, "[ Other ]"
    // is trimmed, and "[Unclosed" still counts.
    EXPECT_EQ(List(nullptr), Names({u"Main", u"Other", u"Unclosed", u"Grüße"}));
    // Only the first Main section is listed. "bare" counts as a key with no value, the comment
    // line and "late" do not count, and "name" repeats "Name".
    EXPECT_EQ(List(u"main"), Names({u"Name", u"quoted", u"single", u"half", u"bare", u"empty"}));
    EXPECT_EQ(List(u"Nothing"), u"");
}

TEST_F(PrivateProfile, CutsToTheBuffer) {
    WriteFile("[S]\nk=abcdef\n[Second]\n[Third]\n");
    // A size of 4 holds three units and the terminator, so "abcdef" reads as "abc"; the default on
    // the next line is cut the same way.
    EXPECT_EQ(Get(u"S", u"k", u"", 4), u"abc");
    EXPECT_EQ(Get(u"S", u"none", u"defaults", 4), u"def");
    DWORD n = 0;
    // "S\0Second\0Third\0\0" needs 16; in 8 the list is cut and ends with two zeros.
    EXPECT_EQ(List(nullptr, 8, &n), std::u16string(u"S\0Seco", 6));
    EXPECT_EQ(n, 6u);
    std::vector<WCHAR> buffer(17, u'#');
    // With exactly 16 units the whole list fits, and the result of 15 counts up to the last name's
    // zero but not the list's final zero.
    EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, u"", buffer.data(), 16, File().c_str()), 15u);
    EXPECT_EQ(std::u16string(buffer.data(), 16), Names({u"S", u"Second", u"Third"}) + u'\0');
    EXPECT_EQ(buffer[16], u'#');
    WCHAR one[1] = {u'#'};
    // A size of 1 leaves room only for the terminator, so nothing is copied and the result is 0.
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", one, 1, File().c_str()), 0u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", nullptr, 10, File().c_str()), 0u);
}

TEST_F(PrivateProfile, MissingFileGivesDefaults) {
    EXPECT_EQ(Get(u"S", u"k", u"dflt"), u"dflt");
    WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
    // An empty name list is written as two zeros and counts as 0 units.
    EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, u"", buffer, 4, File().c_str()), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_FALSE(folder_.Exists("test.ini"));
}

TEST_F(PrivateProfile, WritesEditOnlyTheirLines) {
    WriteFile("; settings\r\n[A]\r\n  x = 1 \r\nY=2\r\n\r\n[B]\r\nz=3\r\n");
    // "a" and "X" find "[A]" and "  x = 1 " without regard to case; the rewritten line keeps "x"
    // but loses the blanks around the value.
    ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"X", u"10", File().c_str()));
    // A new key goes after "Y=2", ahead of the blank line that separates [A] from [B].
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"new", u"n", File().c_str()));
    // A missing section is appended at the end with its header and key, with no blank line before
    // it.
    ASSERT_TRUE(WritePrivateProfileStringW(u"C", u"c", u"see", File().c_str()));
    // A null value deletes the key, and deleting a key or section that is absent still reports
    // success.
    ASSERT_TRUE(WritePrivateProfileStringW(u"B", u"z", nullptr, File().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"B", u"absent", nullptr, File().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Nothing", nullptr, nullptr, File().c_str()));
    // The file keeps its comment, its blank line and its line ends; the key keeps its spelling.
    EXPECT_EQ(folder_.Read("test.ini"),
              "; settings\r\n[A]\r\nx=10\r\nY=2\r\nnew=n\r\n\r\n[B]\r\n[C]\r\nc=see\r\n");
    // A null key deletes the section, matched without regard to case, removing its header and
    // every line up to the next header.
    ASSERT_TRUE(WritePrivateProfileStringW(u"b", nullptr, nullptr, File().c_str()));
    EXPECT_EQ(folder_.Read("test.ini"), "; settings\r\n[A]\r\nx=10\r\nY=2\r\nnew=n\r\n\r\n[C]\r\nc=see\r\n");
    EXPECT_EQ(Get(u"A", u"x"), u"10");
}

TEST_F(PrivateProfile, CreatesTheFileAndWritesUtf8) {
    // With no file to learn from, the new file gets "\n" line ends and no byte order mark, and the
    // value is stored as UTF-8.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Pfad", u"Ordner", u"/srv/Grüße", File().c_str()));
    EXPECT_EQ(folder_.Read("test.ini"), "[Pfad]\nOrdner=/srv/Grüße\n");
    struct stat info {};
    ASSERT_EQ(stat((folder_.Path() / "test.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Deleting from a file that does not exist creates nothing.
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", nullptr, File("other.ini").c_str()));
    EXPECT_FALSE(folder_.Exists("other.ini"));
}

TEST_F(PrivateProfile, RefusesWhatWouldReadBackAsOtherLines) {
    // Each row, if stored, would read back as different lines or could not be found again. Every
    // one must fail with ERROR_INVALID_PARAMETER and leave the file as it was.
    WriteFile("[S]\nk=v\n");
    struct Case {
        const char* why;
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    };
    const Case cases[] = {
        {"value with a line end", u"S", u"k", u"v\n[Injected]\nx=1"},
        {"value with a carriage return", u"S", u"k", u"v\rw"},
        {"key with a line end", u"S", u"a\nb", u"v"},
        {"key with =", u"S", u"a=b", u"v"},
        {"key opening a section", u"S", u"[T]", u"v"},
        {"key opening a comment", u"S", u";k", u"v"},
        {"empty key", u"S", u"  ", u"v"},
        {"section with ]", u"S]x", u"k", u"v"},
        {"null section", nullptr, u"k", u"v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Clearing the code first proves that the failing call set it.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, File().c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(folder_.Read("test.ini"), "[S]\nk=v\n");
    EXPECT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, File().c_str()));
}

TEST_F(PrivateProfile, FileNames) {
    std::filesystem::create_directory(folder_.Path() / "sub");
    // The name's last separator is a backslash, which is taken as a folder separator.
    std::u16string backslashed = folder_.Wide("sub");
    backslashed += u"\\x.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", backslashed.c_str()));
    EXPECT_EQ(folder_.Read("sub/x.ini"), "[S]\nk=v\n");

    // A relative name is taken from the current folder.
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    WCHAR buffer[8];
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", buffer, 8, u"sub/x.ini"), 1u);
    std::filesystem::current_path(saved);

    const std::u16string tooLong(PATH_MAX, u'a');
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", tooLong.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // There is no reset before this call, but the previous code was ERROR_INVALID_PARAMETER, so
    // ERROR_PATH_NOT_FOUND still proves this call set it.
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", (folder_.Wide("none") + u"/x.ini").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", folder_.Wide("sub").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(PrivateProfile, WritesThroughALinkAndKeepsTheMode) {
    WriteFile("[S]\nk=v\n", "real.ini");
    ASSERT_EQ(chmod((folder_.Path() / "real.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder_.Path() / "real.ini", folder_.Path() / "test.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"w", File().c_str()));
    // The write goes through the link: the link stays a link, and its target gets the new text and
    // keeps its 0600 mode.
    EXPECT_TRUE(std::filesystem::is_symlink(folder_.Path() / "test.ini"));
    EXPECT_EQ(folder_.Read("real.ini"), "[S]\nk=w\n");
    struct stat info {};
    ASSERT_EQ(stat((folder_.Path() / "real.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), {}), 2);
}

// A reader never sees a half-written file: every read finds one of the two whole contents.
TEST_F(PrivateProfile, ReadersSeeWholeFiles) {
    const std::u16string first(3000, u'a');
    const std::u16string second(3000, u'b');
    // The first write comes before the reader starts, so every read finds the file.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", first.c_str(), File().c_str()));
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(
                WritePrivateProfileStringW(u"S", u"k", (i % 2 ? first : second).c_str(), File().c_str()));
    });
    // 4000 units hold the 3000-unit value whole, so no read is cut.
    std::vector<WCHAR> buffer(4000);
    for (int i = 0; i < 200; ++i) {
        const DWORD n = GetPrivateProfileStringW(u"S", u"k", u"", buffer.data(), 4000, File().c_str());
        const std::u16string read(buffer.data(), n);
        // Any other result, such as a short or mixed value, fails here, and n is printed to show
        // its length.
        EXPECT_TRUE(read == first || read == second) << n;
    }
    writer.join();
}

}  // namespace
