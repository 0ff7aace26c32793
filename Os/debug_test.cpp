/*
 * Tests the tracing, assertion, zone-parsing, memory-probe, module-name and byte-order helpers
 * against exact text. A fixture resets every zone and the three global flags around each test,
 * because these flags are process-wide. It also swaps in a message-box answer and restores it
 * afterwards. TraceCapture collects the traces sent to the sink. A fake local clock fixes the
 * trace log's header and file name. The death test runs an assertion abort in a child process and
 * then reads the log that process left behind.
 */
#include "Os/debug.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Os/byte_order.h"
#include "Os/trace_capture.h"
#include "platform/base/temp_folder.h"
#include "platform/kernel/os_version.h"
#include "platform/kernel/time_test_support.h"
#include "platform/user/message_box.h"

namespace {

void ResetZones() {
    // Zones are process-wide, so earlier tests would otherwise leak their levels into later ones.
    for (TDebugZone* zone : Debug_Zones()) zone->m_nLevel = 0;
}

class DebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetZones();
        Debug_ConsoleOutput = true;
        Debug_TracePrefix = false;
        Debug_NoAssertBox = false;
        // The previous answer is kept so TearDown can put it back.
        previousAnswer_ = user::SetMessageBoxAnswer(0);
    }
    void TearDown() override {
        Debug_CloseTraceLog();
        ResetZones();
        Debug_ConsoleOutput = true;
        Debug_TracePrefix = false;
        Debug_NoAssertBox = false;
        user::SetMessageBoxAnswer(previousAnswer_);
    }

    int previousAnswer_ = 0;
    // Fixed clock, so the trace log's header line and file name come out the same on every run.
    FakeLocalTime now_{SYSTEMTIME{2024, 2, 0, 3, 14, 5, 9, 0}};
};

TEST_F(DebugTest, ZoneTableHoldsTheThirtyNineZonesInOrder) {
    const std::u16string expected[] = {u"RendVousEx",
                                       u"Semaphore",
                                       u"Mutex",
                                       u"Debug",
                                       u"New",
                                       u"LogFile",
                                       u"winsock",
                                       u"TINetProxyStub",
                                       u"TINetDirectoryProxy",
                                       u"TINetApplicationStub",
                                       u"INetPlayerProxy",
                                       u"INetArchiverProxy",
                                       u"MsgQueue",
                                       u"ChannelBuilder",
                                       u"MulticastAsync",
                                       u"UdpChannelAsync",
                                       u"StreamChannel",
                                       u"SyncMOChannel",
                                       u"MulticastSocket",
                                       u"ObjProxyStub",
                                       u"TTCPService",
                                       u"WTPService",
                                       u"WDPLayer",
                                       u"DatagrmService",
                                       u"WTPActiveObj",
                                       u"ChannelBuilder",
                                       u"WDPStream",
                                       u"WDPStream",
                                       u"Initiator",
                                       u"Responder",
                                       u"UdpWinsock",
                                       u"Transaction",
                                       u"InitiatorState",
                                       u"ResponderState",
                                       u"ConnectionTestClient",
                                       u"ConnectionTester",
                                       u"ActiveObject",
                                       u"Rendezvous",
                                       u"Timer"};
    ASSERT_EQ(Debug_Zones().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(Debug_Zones()[i]->m_szName, expected[i]) << i;
        EXPECT_EQ(Debug_Zones()[i]->m_nLevel, 0) << i;
    }
    // Indices 13 and 25 carry the same name. These checks tell the two entries apart by address.
    EXPECT_EQ(Debug_Zones()[13], &DebugZone_ChannelBuilder);
    EXPECT_EQ(Debug_Zones()[25], &DebugZone_ChannelBuilder2);
}

struct ParseCase {
    const char16_t* argument;
    bool result;
    std::vector<std::pair<TDebugZone*, LONG>> levels;  // every zone not named stays 0
    std::u16string traces;                             // after the "Debugging ..." line
};

TEST_F(DebugTest, ParseArgGoldenTable) {
    // The cases show the level change rule: "Timer-" gives 1 - 1 = 0, and "Timer--" gives -1.
    // Names compare case-sensitively, so "timer" is unknown. Repeating "WDPStream" raises the
    // first such zone twice, and an empty argument has no tokens and returns true.
    const ParseCase cases[] = {
        {u"Timer,MsgQueue+",
         true,
         {{&DebugZone_Timer, 1}, {&DebugZone_MsgQueue, 2}},
         u"Debug: Timer(1)\r\nDebug: MsgQueue(2)\r\n"},
        {u"Timer-", true, {}, u"Debug: Timer(0)\r\n"},
        {u"Timer--", true, {{&DebugZone_Timer, -1}}, u"Debug: Timer(-1)\r\n"},
        {u"New+++-", true, {{&DebugZone_New, 3}}, u"Debug: New(3)\r\n"},
        {u"ChannelBuilder", true, {{&DebugZone_ChannelBuilder, 1}}, u"Debug: ChannelBuilder(1)\r\n"},
        {u"WDPStream,WDPStream",
         true,
         {{&DebugZone_WDPStream, 2}},
         u"Debug: WDPStream(1)\r\nDebug: WDPStream(2)\r\n"},
        {u"Bogus,Timer", false, {}, u"Debug_ParseArg: Unknown debug 'Bogus'\r\n"},
        {u"Timer,timer",
         false,
         {{&DebugZone_Timer, 1}},
         u"Debug: Timer(1)\r\nDebug_ParseArg: Unknown debug 'timer'\r\n"},
        {u"Timer,,Mutex",
         true,
         {{&DebugZone_Timer, 1}, {&DebugZone_Mutex, 1}},
         u"Debug: Timer(1)\r\nDebug: Mutex(1)\r\n"},
        {u"", true, {}, u""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(text::Utf16ToUtf8(c.argument)));
        ResetZones();
        TraceCapture capture;
        EXPECT_EQ(Debug_ParseArg(c.argument), c.result);
        EXPECT_EQ(capture.Text(),
                  u"Debugging " + std::u16string(c.argument) + u" in os_debug_test.\r\n" + c.traces);
        for (TDebugZone* zone : Debug_Zones()) {
            LONG expected = 0;
            for (const auto& [named, level] : c.levels)
                if (named == zone) expected = level;
            EXPECT_EQ(zone->m_nLevel, expected) << text::Utf16ToUtf8(zone->m_szName);
        }
    }
}

TEST_F(DebugTest, ParseArgQuestionMarkListsZonesThreePerLine) {
    TraceCapture capture;
    // Timer is applied before the "?" lists the zones. Mutex, after it, is never reached.
    EXPECT_FALSE(Debug_ParseArg(u"Timer,?,Mutex"));
    const std::u16string expected =
        u"Debugging Timer,?,Mutex in os_debug_test.\r\n"
        u"Debug: Timer(1)\r\n"
        u"Available debugging in os_debug_test:"
        u"\r\nRendVousEx           Semaphore            Mutex                "
        u"\r\nDebug                New                  LogFile              "
        u"\r\nwinsock              TINetProxyStub       TINetDirectoryProxy  "
        u"\r\nTINetApplicationStub INetPlayerProxy      INetArchiverProxy    "
        u"\r\nMsgQueue             ChannelBuilder       MulticastAsync       "
        u"\r\nUdpChannelAsync      StreamChannel        SyncMOChannel        "
        u"\r\nMulticastSocket      ObjProxyStub         TTCPService          "
        u"\r\nWTPService           WDPLayer             DatagrmService       "
        u"\r\nWTPActiveObj         ChannelBuilder       WDPStream            "
        u"\r\nWDPStream            Initiator            Responder            "
        u"\r\nUdpWinsock           Transaction          InitiatorState       "
        u"\r\nResponderState       ConnectionTestClient ConnectionTester     "
        u"\r\nActiveObject         Rendezvous           Timer                "
        u"\r\n";
    EXPECT_EQ(capture.Text(), expected);
    EXPECT_EQ(DebugZone_Mutex.m_nLevel, 0);
}

TEST_F(DebugTest, ParseArgUsesAtMost256CharactersOfTheArgument) {
    // "Timer", a run of commas, then "Mutex" ending at character 256 (applied) or 257 (cut to "Mute").
    for (size_t commas : {246u, 247u}) {
        ResetZones();
        const std::u16string argument = u"Timer" + std::u16string(commas, u',') + u"Mutex";
        TraceCapture capture;
        const bool cut = commas == 247;
        EXPECT_EQ(Debug_ParseArg(argument.c_str()), !cut);
        EXPECT_EQ(DebugZone_Timer.m_nLevel, 1);
        EXPECT_EQ(DebugZone_Mutex.m_nLevel, cut ? 0 : 1);
        EXPECT_EQ(capture.Traces().back(),
                  cut ? u"Debug_ParseArg: Unknown debug 'Mute'\r\n" : u"Debug: Mutex(1)\r\n");
    }
}

TEST_F(DebugTest, TraceIsCutAtTheBufferBound) {
    const std::u16string longText(400, u'z');
    for (bool prefix : {false, true}) {
        Debug_TracePrefix = prefix;
        TraceCapture capture;
        // The 400 'z' characters fill the whole buffer, so the "|42\n" part is cut off.
        const int count = Debug_Print(u"%s|%d\n", longText.c_str(), 42);
        ASSERT_EQ(capture.Traces().size(), 1u);
        const std::u16string& trace = capture.Traces()[0];
        // The trace holds 255 characters, the buffer size minus the terminator.
        EXPECT_EQ(trace.size(), kDebugTraceBufferSize - 1);
        EXPECT_EQ(trace.back(), u'z');
        const size_t prefixLength = trace.find(u'z');
        // The return counts only the caller's part, 255 minus the prefix length.
        EXPECT_EQ(count, static_cast<int>(kDebugTraceBufferSize - 1 - prefixLength));
        EXPECT_EQ(prefixLength == 0, !prefix);
    }
}

TEST_F(DebugTest, PrefixIsThreadIdAndMilliseconds) {
    Debug_TracePrefix = true;
    TraceCapture capture;
    // "x7\n" is 3 characters; the prefix is not counted.
    EXPECT_EQ(Debug_Print(u"x%d\n", 7), 3);
    const std::string trace = text::Utf16ToUtf8(capture.Traces().at(0));
    EXPECT_THAT(trace, ::testing::MatchesRegex("[0-9a-f]+ [0-9]+ x7\n"));
}

TEST_F(DebugTest, ConsoleGetsUtf8WhenNoSinkAndNothingWhenOff) {
    ::testing::internal::CaptureStderr();
    Debug_Print(u"caf\u00e9 %s\n", u"\u20ac");
    Debug_ConsoleOutput = false;
    Debug_Print(u"hidden\n");
    // The expected bytes are the UTF-8 encodings of the two non-ASCII characters. The second trace
    // is absent because the console flag was off.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "caf\xc3\xa9 \xe2\x82\xac\n");

    TraceCapture capture;
    Debug_Print(u"hidden too\n");
    // The console flag gates the sink as well, so the capture receives nothing.
    EXPECT_TRUE(capture.Traces().empty());
}

TEST_F(DebugTest, TraceLogTakesEveryTraceAndClosesWithEndMark) {
    TempFolder folder;
    ASSERT_TRUE(Debug_OpenTraceLog(folder.Wide("trace.log").c_str()));
    Debug_ConsoleOutput = false;  // the log is written whatever the console flag says
    Debug_Print(u"one %d\n", 1);
    DWORD count = 0;
    EXPECT_TRUE(Debug_WriteTraceLog(u"two\n", count));
    // "two\n" is 4 UTF-16 characters, which makes 8 bytes.
    EXPECT_EQ(count, 8u);
    Debug_CloseTraceLog();
    EXPECT_EQ(folder.Read("trace_033_000.log"),
              "\xff\xfe" + Utf16LeBytes(u"Sat Feb 03 14:05:09 2024\none 1\ntwo\n\n\x1a"));

    count = 0;
    // Once the log is closed, count stays 0 and the call reports false.
    EXPECT_FALSE(Debug_WriteTraceLog(u"closed\n", count));
}

TEST_F(DebugTest, TraceLogThatCannotBeOpenedLeavesTracesOnTheSink) {
    TempFolder folder;
    // The folder does not exist, so opening fails and the half-made log is discarded.
    EXPECT_FALSE(Debug_OpenTraceLog(folder.Wide("missing/trace").c_str()));
    TraceCapture capture;
    Debug_Print(u"still here\n");
    EXPECT_EQ(capture.Text(), u"still here\n");
}

TEST_F(DebugTest, AssertionAnswersRetryAndIgnoreFromTheBox) {
    TraceCapture capture;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Debug_Assert(u"a == b", u"x.cpp", 12), 0);  // the default answer goes on
    user::SetMessageBoxAnswer(IDRETRY);
    EXPECT_EQ(Debug_Assert(u"a == b", u"x.cpp", 13), 1);
    user::SetMessageBoxAnswer(IDIGNORE);
    EXPECT_EQ(Debug_Assert(u"a == b", u"x.cpp", 14), 0);
    const std::string boxes = ::testing::internal::GetCapturedStderr();
    // The message box writes its title and text to standard error. Only the Retry call's line is
    // checked here.
    EXPECT_THAT(boxes, ::testing::HasSubstr(
                           "MessageBox: ASSERTION FAILED: Assertion failed: a == b, file x.cpp, line 13\n"));
    EXPECT_EQ(capture.Traces().at(2), u"Assertion failed: a == b, file x.cpp, line 14\n");
}

TEST_F(DebugTest, AssertionBoxGoesToServicesOnlyOnTheNtFamily) {
    ::testing::internal::CaptureStderr();
    (void)Debug_Assert(u"x", u"y.cpp", 1);  // the answer is not what this test looks at
    // The value is kAssertBoxStyle with the service-notification flag added, because the real
    // platform belongs to the NT family.
    EXPECT_EQ(user::LastMessageBoxType(), 0x212012u);
    {
        // Pretends to be a non-NT platform, so the service flag must disappear.
        test_os::FakeOsVersion older(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
        (void)Debug_Assert(u"x", u"y.cpp", 2);
        EXPECT_EQ(user::LastMessageBoxType(), 0x12012u);
    }
    (void)::testing::internal::GetCapturedStderr();
}

TEST_F(DebugTest, AssertionWithoutBoxReturnsZeroAndFreesTheLock) {
    Debug_NoAssertBox = true;
    Debug_ConsoleOutput = false;  // the report ignores the console flag
    // Abort would end the process, but with the box switched off it is never asked.
    user::SetMessageBoxAnswer(IDABORT);
    TraceCapture capture;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Debug_Assert(u"ptr", u"y.cpp", 7), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // no box
    Debug_ConsoleOutput = true;
    // A trace from another thread can only finish if Debug_Assert released the trace lock.
    std::thread other([] { Debug_Print(u"other thread\n"); });
    other.join();
    EXPECT_EQ(capture.Text(), u"Assertion failed: ptr, file y.cpp, line 7\nother thread\n");
}

TEST_F(DebugTest, AssertionNeverAsksWhileTheCallerHoldsTheTraceLock) {
    user::SetMessageBoxAnswer(IDABORT);
    TraceCapture capture;
    // The outer hold leaves the thread-local depth at 1 after Debug_Assert releases its own hold,
    // so the box is skipped even though Abort is set.
    Debug_LockTrace();
    EXPECT_EQ(Debug_Assert(u"held", u"z.cpp", 1), 0);
    Debug_UnlockTrace();
    EXPECT_EQ(capture.Text(), u"Assertion failed: held, file z.cpp, line 1\n");
}

TEST_F(DebugTest, AssertMacroReportsExpressionFileAndLine) {
    Debug_NoAssertBox = true;
    TraceCapture capture;
    int evaluated = 0;
    // Marks the line of the first ASSERT below, since __FILE__ and __LINE__ are reported from that
    // line.
    [[maybe_unused]] const int line = __LINE__ + 1;
    ASSERT(++evaluated + 1 == 3);
    ASSERT(2 == 2);
#ifdef NDEBUG
    // Release builds compile assertions out: nothing is evaluated or reported.
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(capture.Text(), u"");
#else
    // The true assertion reports nothing; the false one ran its expression exactly once.
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(capture.Text(), u"Assertion failed: ++evaluated + 1 == 3, file " + text::Utf8ToUtf16(__FILE__) +
                                  u", line " + text::Utf8ToUtf16(std::to_string(line)) + u"\n");
#endif
}

using DebugDeathTest = DebugTest;

TEST_F(DebugDeathTest, AbortClosesTheTraceLogAndExitsWithMinusTwo) {
    TempFolder folder;
    EXPECT_EXIT(
        {
            user::SetMessageBoxAnswer(IDABORT);
            Debug_OpenTraceLog(folder.Wide("trace").c_str());
            Debug_Assert(u"fatal", u"f.cpp", 9);
        },
        ::testing::ExitedWithCode(254),
        "MessageBox: ASSERTION FAILED: Assertion failed: fatal, file f.cpp, line 9");
    // The child wrote and closed the log before ending, so the parent finds the report followed by
    // the end mark.
    EXPECT_EQ(
        folder.Read("trace_033_000.log"),
        "\xff\xfe" +
            Utf16LeBytes(u"Sat Feb 03 14:05:09 2024\nAssertion failed: fatal, file f.cpp, line 9\n\n\x1a"));
}

// Traced during static initialisation: the trace lock needs no set-up call.
const std::u16string g_tracedBeforeMain = [] {
    TraceCapture capture;
    Debug_Print(u"early %d\n", 1);
    return capture.Text();
}();

TEST(DebugTraceTest, TracesWorkBeforeMain) {
    EXPECT_EQ(g_tracedBeforeMain, u"early 1\n");
}

TEST(DebugTraceTest, ConcurrentTracesStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    TraceCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) Debug_Print(u"thread %d line %d\n", t, i);
        });
    for (std::thread& thread : threads) thread.join();

    // Every trace arrives as its own sink call, with nothing lost or merged.
    ASSERT_EQ(capture.Traces().size(), static_cast<size_t>(kThreads * kLines));
    int next[kThreads] = {};
    for (const std::u16string& trace : capture.Traces()) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(text::Utf16ToUtf8(trace).c_str(), "thread %d line %d\n", &t, &i), 2);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // Each thread's lines keep their order, even though lines from different threads
        // interleave.
        EXPECT_EQ(i, next[t]++);
        EXPECT_EQ(trace, u"thread " + text::Utf8ToUtf16(std::to_string(t)) + u" line " +
                             text::Utf8ToUtf16(std::to_string(i)) + u"\n");
    }
}

TEST(ByteOrderTest, SwapsReverseBytes) {
    EXPECT_EQ(ByteOrder_Swap16(0x1122), 0x2211);
    EXPECT_EQ(ByteOrder_Swap64(0x1122334455667788ull), 0x8877665544332211ull);
    // Going through bytes makes the check independent of the host's byte order.
    const BYTE in[4] = {0x11, 0x22, 0x33, 0x44};
    DWORD value;
    std::memcpy(&value, in, 4);
    value = ByteOrder_Swap32(value);
    BYTE out[4];
    std::memcpy(out, &value, 4);
    EXPECT_THAT(out, ::testing::ElementsAre(0x44, 0x33, 0x22, 0x11));

    BYTE guidBytes[16];
    for (int i = 0; i < 16; ++i) guidBytes[i] = static_cast<BYTE>(i);
    GUID guid;
    std::memcpy(&guid, guidBytes, 16);
    const GUID swapped = ByteOrder_SwapGuid(guid);
    std::memcpy(guidBytes, &swapped, 16);
    // Data1 (bytes 0-3), Data2 (4-5) and Data3 (6-7) come back reversed, while Data4 (8-15) stays
    // in place.
    EXPECT_THAT(guidBytes, ::testing::ElementsAre(3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15));
}

TEST(DebugMemoryTest, ReadableWritableAndCodeRanges) {
    static const int constant = 1;
    int local[4] = {};
    EXPECT_TRUE(Debug_IsReadable(local, sizeof local));
    EXPECT_TRUE(Debug_IsWritable(local, sizeof local));
    EXPECT_TRUE(Debug_IsReadable(&constant, sizeof constant));
    // A static const object is placed in a read-only mapping, so write access fails.
    EXPECT_FALSE(Debug_IsWritable(const_cast<int*>(&constant), sizeof constant));
    EXPECT_TRUE(Debug_IsCode(reinterpret_cast<const void*>(&Debug_ParseArg)));
    EXPECT_FALSE(Debug_IsCode(local));
    EXPECT_FALSE(Debug_IsReadable(nullptr, 1));
    // The test expects an address this low to be unmapped.
    EXPECT_FALSE(Debug_IsReadable(reinterpret_cast<void*>(uintptr_t{16}), 4));
}

TEST(DebugModuleTest, ModuleNameIsTheExecutableWithoutFolderCutToSize) {
    WCHAR name[64];
    EXPECT_TRUE(Debug_GetModuleName(name, 64));
    EXPECT_EQ(std::u16string(name), u"os_debug_test");
    EXPECT_TRUE(Debug_GetModuleName(name, 4));
    // A size of 4 keeps 3 characters and the terminator.
    EXPECT_EQ(std::u16string(name), u"os_");
}

}  // namespace
