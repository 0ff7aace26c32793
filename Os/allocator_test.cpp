/*
 * Checks the tracked allocator. Fill bytes and trailer layout are compared byte by byte against an
 * expected image built by Filled, which mirrors New_Fill's low-byte-first order. The tests also
 * cover the per-block trailer stamp, labelling by NEW_OBJECT_AT, serial numbering in a fresh
 * process, usable-size counters, string duplication, overflow rejection, and the trace lines of
 * the New zone. Counter and serial checks read differences across one thread's calls, so they
 * assume no other thread allocates meanwhile.
 */
#include "Os/allocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Os/debug.h"
#include "Os/trace_capture.h"
#include "platform/base/code_page.h"

namespace {

DWORD WordAt(const void* p, size_t offset) {
    DWORD word;
    std::memcpy(&word, static_cast<const BYTE*>(p) + offset, sizeof word);
    return word;
}

// The bytes a fill of `size` bytes with `pattern` leaves: whole words, then the pattern's low bytes.
std::vector<BYTE> Filled(size_t size, DWORD pattern) {
    std::vector<BYTE> bytes;
    // Byte i takes pattern byte i % 4 from the low end, for example 0x0b, 0xf0, 0x0b, 0xf0 for
    // kNewFillPattern.
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<BYTE>(pattern >> (8 * (i % 4))));
    return bytes;
}

TEST(AllocatorTest, TrailerLayoutKeepsPointersPointerSized) {
    EXPECT_EQ(offsetof(TNewTrailer, m_nMagic), 0u);
    EXPECT_EQ(offsetof(TNewTrailer, m_nSerial), 4u);
    EXPECT_EQ(offsetof(TNewTrailer, m_szText), 8u);
    EXPECT_EQ(offsetof(TNewTrailer, m_szFile), 8u + sizeof(void*));
    EXPECT_EQ(offsetof(TNewTrailer, m_nLine), 8u + 2 * sizeof(void*));
    EXPECT_EQ(sizeof(TNewTrailer), sizeof(void*) == 8 ? 32u : 20u);
}

TEST(AllocatorTest, NewFillsTheBlockAndStampsTheTrailerAtItsEnd) {
    // The sizes cover empty blocks, sizes below one word, and sizes that leave 1 to 3 tail bytes.
    for (size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{100}}) {
        SCOPED_TRACE(size);
        const TCallSite site{"New(sizeof(TThing))", "thing.cpp", 42};
        void* p = New(size, site);
        ASSERT_NE(p, nullptr);
        const size_t usable = New_UsableSize(p);
        ASSERT_GE(usable, size + sizeof(TNewTrailer));
        const size_t trailer = usable - sizeof(TNewTrailer);

        // Everything before the trailer holds the new pattern, aligned to the block's start.
        const std::vector<BYTE> expected = Filled(usable, kNewFillPattern);
        // Because the fill is aligned to the block start, the expected image is built for the
        // whole usable size and compared up to the trailer.
        EXPECT_EQ(std::memcmp(p, expected.data(), trailer), 0);
        // The trailer's padding keeps the pattern too.
        const size_t padding = offsetof(TNewTrailer, m_nLine) + sizeof(DWORD);
        EXPECT_EQ(std::memcmp(static_cast<BYTE*>(p) + trailer + padding, expected.data() + trailer + padding,
                              sizeof(TNewTrailer) - padding),
                  0);
        // Only a block of at least one word starts with a whole fill word.
        if (size >= 4) {
            EXPECT_FALSE(Debug_IsNotFillPattern(WordAt(p, 0)));
        }

        const TNewTrailer t = New_ReadTrailer(p);
        EXPECT_EQ(WordAt(p, trailer), 0x89abcdefu);
        EXPECT_EQ(t.m_nMagic, kNewTrailerMagic);
        EXPECT_EQ(t.m_szText, site.m_szText);
        EXPECT_EQ(t.m_szFile, site.m_szFile);
        EXPECT_EQ(t.m_nLine, 42u);
        Delete(p, {"Delete(p)", "thing.cpp", 43});
    }
}

struct TThing {
    INT m_nValue;
    const WCHAR* m_szName;
};

void TThing_Init(TThing* self, INT value, const WCHAR* name) {
    self->m_nValue = value;
    self->m_szName = name;
}

TEST(AllocatorTest, NewObjectLabelsTheBlockByTypeAtTheCallersLineAndInitialisesIt) {
    // The macro takes __LINE__ where it expands, which is the next line.
    const INT line = __LINE__ + 1;
    TThing* thing = NEW_OBJECT_AT(TThing, TThing_Init, 7, u"seven");
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->m_nValue, 7);
    EXPECT_EQ(std::u16string(thing->m_szName), u"seven");
    const TNewTrailer t = New_ReadTrailer(thing);
    EXPECT_STREQ(t.m_szText, "New(sizeof(TThing))");
    EXPECT_STREQ(t.m_szFile, __FILE__);
    EXPECT_EQ(t.m_nLine, static_cast<DWORD>(line));
    DELETE_AT("Delete(thing)", thing);
}

TEST(AllocatorTest, SerialsStartAtOneInAFreshProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-runs the test in a new process
    EXPECT_EXIT(
        {
            void* first = NEW_AT("New(1)", 1);
            WCHAR* second = NEW_DUPSTRING_AT("New_DupString(text)", u"x");
            const bool ok = New_ReadTrailer(first).m_nSerial == 1 && New_ReadTrailer(second).m_nSerial == 2;
            Delete(first, {"Delete(first)", __FILE__, __LINE__});
            Delete(second, {"Delete(second)", __FILE__, __LINE__});
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AllocatorTest, FillWritesWholeWordsThenThePatternsLowBytes) {
    // What Delete writes over a block before freeing it (the freed block itself may not be read).
    BYTE block[12];
    // The 0x55 sentinel shows that bytes past size stay untouched, for sizes with 0 to 3 tail
    // bytes.
    for (size_t size = 0; size <= 9; ++size) {
        std::memset(block, 0x55, sizeof block);
        New_Fill(block, size, kFreedFillPattern);
        std::vector<BYTE> expected = Filled(size, kFreedFillPattern);
        expected.resize(sizeof block, 0x55);
        EXPECT_THAT(block, ::testing::ElementsAreArray(expected)) << size;
    }
    // Two words plus three tail bytes; the twelfth byte keeps the sentinel.
    New_Fill(block, 11, kFreedFillPattern);
    EXPECT_THAT(block, ::testing::ElementsAre(0xad, 0xba, 0xad, 0xba, 0xad, 0xba, 0xad, 0xba, 0xad, 0xba,
                                              0xad, 0x55));
    New_Fill(block, 3, kNewFillPattern);
    EXPECT_THAT(std::vector<BYTE>(block, block + 3), ::testing::ElementsAre(0x0b, 0xf0, 0x0b));

    EXPECT_TRUE(Debug_IsNotFillPattern(0));
    EXPECT_FALSE(Debug_IsNotFillPattern(0xbaadbaad));
    EXPECT_FALSE(Debug_IsNotFillPattern(0xf00bf00b));
}

TEST(AllocatorTest, DeleteOfNullDoesNothing) {
    const uint64_t freed = New_FreedBytes();
    Delete(nullptr, {"Delete(null)", __FILE__, __LINE__});
    EXPECT_EQ(New_FreedBytes(), freed);
}

TEST(AllocatorTest, CountersAddUsableSizes) {
    const uint64_t allocated = New_AllocatedBytes();
    const uint64_t freed = New_FreedBytes();
    void* p = NEW_AT("New(50)", 50);
    const size_t usable = New_UsableSize(p);
    // The difference equals the usable size, not the 50 bytes requested.
    EXPECT_EQ(New_AllocatedBytes() - allocated, usable);
    DELETE_AT("Delete(p)", p);
    EXPECT_EQ(New_FreedBytes() - freed, usable);
}

TEST(AllocatorTest, DupStringCopiesTextWithItsTerminator) {
    WCHAR* copy = NEW_DUPSTRING_AT("New_DupString(szFileName)", u"trace.log");
    WCHAR* other = NEW_DUPSTRING_AT("New_DupString(szFileName)", u"trace.log");
    EXPECT_EQ(std::u16string(copy), u"trace.log");
    // "trace.log" is nine characters plus the terminator.
    EXPECT_GE(New_UsableSize(copy), 10 * sizeof(WCHAR) + sizeof(TNewTrailer));
    // Consecutive serials, since no allocation comes between the two calls.
    EXPECT_EQ(New_ReadTrailer(other).m_nSerial, New_ReadTrailer(copy).m_nSerial + 1);
    WCHAR* empty = NEW_DUPSTRING_AT("New_DupString(null)", nullptr);
    EXPECT_EQ(empty[0], 0);
    DELETE_AT("Delete(copy)", copy);
    DELETE_AT("Delete(other)", other);
    DELETE_AT("Delete(empty)", empty);
}

TEST(AllocatorTest, HugeRequestsFailWithoutWrapping) {
    EXPECT_EQ(NEW_AT("New(SIZE_MAX)", SIZE_MAX), nullptr);
    // On both 64-bit and 32-bit this exceeds SIZE_MAX - sizeof(TNewTrailer), so New returns null
    // before calling malloc.
    EXPECT_EQ(NEW_AT("New(SIZE_MAX - 8)", SIZE_MAX - 8), nullptr);
}

TEST(AllocatorTest, NewZoneTracesEveryAllocationAndRelease) {
    DebugZone_New.m_nLevel = 1;
    TraceCapture capture;
    void* p = New(8, {"New(sizeof(TThing))", "thing.cpp", 7});
    const DWORD serial = New_ReadTrailer(p).m_nSerial;
    const size_t usable = New_UsableSize(p);
    Delete(p, {"Delete(self)", "thing.cpp", 9});
    DebugZone_New.m_nLevel = 0;
    // With the zone at level 0 this pair traces nothing, so exactly two lines are captured.
    Delete(New(8, {"New(8)", "quiet.cpp", 1}), {"Delete(q)", "quiet.cpp", 2});

    ASSERT_EQ(capture.Traces().size(), 2u);
    char address[32];
    // The expected address uses lowercase hex of the full pointer, which the trace's %x is
    // expected to match.
    std::snprintf(address, sizeof address, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    EXPECT_EQ(text::Utf16ToUtf8(capture.Traces()[0]),
              std::string("New: p(") + address +
                  ") text(New(sizeof(TThing))) file(thing.cpp) line(7) serial(" + std::to_string(serial) +
                  ") size(" + std::to_string(usable) + ")\n");
    EXPECT_EQ(text::Utf16ToUtf8(capture.Traces()[1]),
              std::string("Delete: p(") + address + ") text(Delete(self)) file(thing.cpp) line(9) serial(" +
                  std::to_string(serial) + ")\n");
}

}  // namespace
