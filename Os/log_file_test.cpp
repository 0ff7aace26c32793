/*
 * Checks rolling log files against a fake local clock and a temporary folder. The clock is set to
 * Saturday 3 February 2024 14:05:09, which is day 33. The tests cover file naming, header bytes,
 * base-name handling, skipping of existing names, rolling by line count and by day, recovery after
 * a failed open, and name-length limits.
 */
#include "Os/log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/temp_folder.h"
#include "platform/kernel/time_test_support.h"

namespace {

std::string Header(std::u16string_view timeLine) {
    // Every file starts with FF FE followed by the UTF-16LE date line.
    return "\xff\xfe" + Utf16LeBytes(timeLine);
}

class LogFileTest : public ::testing::Test {
protected:
    void SetNow(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
        now_.Set(SYSTEMTIME{year, month, 0, day, hour, minute, second, 0});
    }
    TLogFile* Make(const std::string& name, INT maxLines) {
        return TLogFile_New(folder_.Wide(name).c_str(), maxLines);
    }
    static bool Write(TLogFile* log, const WCHAR* text) {
        DWORD count = 0;
        return TLogFile_Write(log, text, count);
    }

    // Day of year 31 + 3 - 1 = 33, which is the "033" in the expected file names.
    FakeLocalTime now_{SYSTEMTIME{2024, 2, 0, 3, 14, 5, 9, 0}};
    TempFolder folder_;
};

TEST_F(LogFileTest, FirstFileIsNamedByDayAndStartsWithMarkAndTimeLine) {
    TLogFile* log = Make("trace.log", 10);
    ASSERT_TRUE(TLogFile_Open(log));
    DWORD count = 0;
    EXPECT_TRUE(TLogFile_Write(log, u"hello\n", count));
    EXPECT_EQ(count, 12u);
    TLogFile_Delete(log);

    const std::string content = folder_.Read("trace_033_000.log");
    EXPECT_EQ(content.substr(0, 10), std::string("\xff\xfeS\0a\0t\0 \0", 10));
    EXPECT_EQ(content, Header(u"Sat Feb 03 14:05:09 2024\n") + Utf16LeBytes(u"hello\n"));
    // 2 mark bytes, plus 25 characters at 2 bytes each, plus 12 bytes of text.
    EXPECT_EQ(content.size(), 2u + 50u + 12u);
}

TEST_F(LogFileTest, TimeLineAndDayOfYearFollowTheCalendar) {
    struct Case {
        SYSTEMTIME when;
        const char* file;
        const char16_t* line;
    } cases[] = {
        {{2024, 1, 0, 1, 0, 0, 0, 0}, "t_000_000.log", u"Mon Jan 01 00:00:00 2024\n"},
        {{2023, 12, 0, 31, 23, 59, 59, 0}, "t_364_000.log", u"Sun Dec 31 23:59:59 2023\n"},
        {{2024, 12, 0, 31, 9, 8, 7, 0}, "t_365_000.log", u"Tue Dec 31 09:08:07 2024\n"},
        {{2000, 3, 0, 1, 12, 0, 0, 0}, "t_060_000.log", u"Wed Mar 01 12:00:00 2000\n"},
    };
    // Covers 1 January (day 0), the last day of a common year (364), the last day of a leap year
    // (365), and 1 March 2000, a leap year, where 31 + 29 = 60.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        now_.Set(c.when);
        TLogFile* log = Make("t", 10);
        ASSERT_TRUE(TLogFile_Open(log));
        TLogFile_Delete(log);
        EXPECT_EQ(folder_.Read(c.file), Header(c.line));
    }
}

TEST_F(LogFileTest, BaseNameLosesOnlyALastLogExtension) {
    const struct {
        const char* given;
        const char* file;
    } cases[] = {{"a.LOG", "a_033_000.log"},
                 {"b", "b_033_000.log"},
                 {"c.txt", "c.txt_033_000.log"},
                 {"d.log.log", "d.log_033_000.log"}};
    for (const auto& c : cases) {
        TLogFile* log = Make(c.given, 10);
        EXPECT_TRUE(TLogFile_Open(log));
        TLogFile_Delete(log);
        EXPECT_TRUE(folder_.Exists(c.file)) << c.given;
    }
}

TEST_F(LogFileTest, ExistingNamesAreSkippedNeverTruncatedOrFollowed) {
    { std::ofstream(folder_.Path() / "trace_033_000.log") << "keep"; }
    { std::ofstream(folder_.Path() / "target") << "victim"; }
    // _001 links to a real file and _002 to nothing; both must be skipped, so the log lands in
    // _003.
    std::filesystem::create_symlink(folder_.Path() / "target", folder_.Path() / "trace_033_001.log");
    std::filesystem::create_symlink(folder_.Path() / "nowhere", folder_.Path() / "trace_033_002.log");

    TLogFile* log = Make("trace.log", 10);
    ASSERT_TRUE(TLogFile_Open(log));
    Write(log, u"x\n");
    TLogFile_Delete(log);

    EXPECT_EQ(folder_.Read("trace_033_000.log"), "keep");
    EXPECT_EQ(folder_.Read("target"), "victim");
    EXPECT_FALSE(folder_.Exists("nowhere"));
    EXPECT_EQ(folder_.Read("trace_033_003.log"),
              Header(u"Sat Feb 03 14:05:09 2024\n") + Utf16LeBytes(u"x\n"));
}

TEST_F(LogFileTest, RollsAfterMaximumLinesAndRestartsSequenceOnANewDay) {
    // With maxLines 2: "a\n" counts 1 and the text without a line end counts nothing. "b\nc\n"
    // makes 2 and rolls to _001 at 14:06, where "d\n" counts 1. On 4 February "e\n" makes 2 and
    // rolls to day 34, sequence 0, which holds "f\n" alone.
    TLogFile* log = Make("trace.log", 2);
    ASSERT_TRUE(TLogFile_Open(log));
    Write(log, u"a\n");
    Write(log, u"no line end");  // not a line
    SetNow(2024, 2, 3, 14, 6, 0);
    Write(log, u"b\nc\n");  // one line however many line ends: the second, so the log rolls
    Write(log, u"d\n");
    SetNow(2024, 2, 4, 0, 0, 1);
    Write(log, u"e\n");  // second line of the day's second file: rolls into the new day
    Write(log, u"f\n");
    TLogFile_Delete(log);

    EXPECT_EQ(folder_.Read("trace_033_000.log"),
              Header(u"Sat Feb 03 14:05:09 2024\n") + Utf16LeBytes(u"a\nno line endb\nc\n"));
    EXPECT_EQ(folder_.Read("trace_033_001.log"),
              Header(u"Sat Feb 03 14:06:00 2024\n") + Utf16LeBytes(u"d\ne\n"));
    EXPECT_EQ(folder_.Read("trace_034_000.log"),
              Header(u"Sun Feb 04 00:00:01 2024\n") + Utf16LeBytes(u"f\n"));
    EXPECT_FALSE(folder_.Exists("trace_034_001.log"));
}

TEST_F(LogFileTest, UncreatableFileFailsOpenAndWritesButKeepsCounting) {
    // With maxLines 1, Open fails at sequence 0, and the first write fails and rolls to a failed
    // open at 1. Once the folder exists, the next write still fails, but its roll creates _002,
    // which receives "kept\n".
    TLogFile* log = Make("missing/trace", 1);
    EXPECT_FALSE(TLogFile_Open(log));
    DWORD count = 0;
    EXPECT_FALSE(TLogFile_Write(log, u"lost\n", count));
    EXPECT_EQ(count, 0u);
    std::filesystem::create_directory(folder_.Path() / "missing");
    EXPECT_FALSE(Write(log, u"rolls into the folder now there\n"));
    EXPECT_TRUE(Write(log, u"kept\n"));
    TLogFile_Delete(log);
    EXPECT_EQ(folder_.Read("missing/trace_033_002.log"),
              Header(u"Sat Feb 03 14:05:09 2024\n") + Utf16LeBytes(u"kept\n"));
}

TEST_F(LogFileTest, NameThatDoesNotFitFailsInsteadOfBeingCut) {
    // 1024 characters plus the suffix cannot fit in the 1024-character buffer.
    const std::string longName(kLogFileNameSize, 'n');
    TLogFile* log = TLogFile_New(std::u16string(longName.begin(), longName.end()).c_str(), 10);
    EXPECT_FALSE(TLogFile_Open(log));
    TLogFile_Delete(log);
}

TEST_F(LogFileTest, SecondCloseDoesNothingAndReopenTakesTheNextName) {
    TLogFile* log = Make("r", 10);
    ASSERT_TRUE(TLogFile_Open(log));
    Write(log, u"abc");
    TLogFile_Flush(log);
    TLogFile_Close(log);
    TLogFile_Close(log);  // a second close does nothing
    // The first Open already advanced the sequence to 1, and the day has not changed.
    ASSERT_TRUE(TLogFile_Open(log));
    TLogFile_Delete(log);
    EXPECT_TRUE(folder_.Exists("r_033_001.log"));
}

TEST_F(LogFileTest, DayOfYearOfTheLocalTime) {
    EXPECT_EQ(Os_GetDayOfYear(), 33);
    // 2023 is not a leap year, so 31 + 28 = 59.
    SetNow(2023, 3, 1, 0, 0, 0);
    EXPECT_EQ(Os_GetDayOfYear(), 59);
}

}  // namespace
