/*
 * Exercises the string's storage rules and text operations through case tables that check text,
 * length and capacity, so buffer reuse, exact growth and the released state are all pinned down.
 * Text reads a string back as std::u16string, and IsNull detects the released state. The resource
 * fixture registers a string table for one module handle before each test and removes it
 * afterwards. Its texts have lengths chosen around the loader's buffer sizes.
 */
#include "core/string_ex.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/string_resource.h"

namespace {

// A null text reads as the empty u16string, so this does not tell null from a set empty text;
// IsNull does.
std::u16string Text(const TStringEx& s) {
    const WCHAR* t = s;
    return t ? std::u16string(t) : std::u16string();
}

bool IsNull(const TStringEx& s) {
    // A set empty text such as TStringEx(u"abc", 0) fails this check, because its capacity is 1.
    return static_cast<const WCHAR*>(s) == nullptr && s.GetCapacity() == 0;
}

TEST(WideString, StoringReusesTheBufferAndEmptyReleasesIt) {
    TStringEx s;
    // Storing "ab" needs 3 slots, so the 10 from Allocate are reused.
    s.Allocate(10);
    EXPECT_EQ(s.GetCapacity(), 10u);
    s = u"ab";
    EXPECT_EQ(Text(s), u"ab");
    EXPECT_EQ(s.GetCapacity(), 10u);
    // 11 characters need 12 slots, more than 10, so the buffer is replaced with exactly 12.
    s = u"abcdefghijk";
    EXPECT_EQ(s.GetCapacity(), 12u);
    s = u"x";
    EXPECT_EQ(s.GetCapacity(), 12u);  // never shrinks
    // Storing an empty text releases the 12-slot buffer instead of keeping it.
    s = u"";
    EXPECT_TRUE(IsNull(s));
    s = u"y";
    s = static_cast<const WCHAR*>(nullptr);
    EXPECT_TRUE(IsNull(s));

    TStringEx copy(u"deep");
    TStringEx other(copy);
    // Writing through the copy's buffer leaves the original unchanged, which shows the copy is
    // deep.
    other.GetBuffer()[0] = u'k';
    EXPECT_EQ(Text(copy), u"deep");
    EXPECT_EQ(Text(other), u"keep");
    copy = copy;  // self-assignment keeps the text
    EXPECT_EQ(Text(copy), u"deep");
    // The move leaves its source in the released state.
    TStringEx moved(std::move(other));
    EXPECT_EQ(Text(moved), u"keep");
    EXPECT_TRUE(IsNull(other));
}

TEST(WideString, ConstructorsAndAnsiConversion) {
    struct Case {
        TStringEx s;
        std::u16string text;
        unsigned capacity;
    };
    // Plain constructors get length + 1. Counted ones get n + 1 whatever the text holds, unless n
    // is 0xFFFFFFFF. The ANSI case turns 6 bytes into 6 characters and capacity 7.
    const Case cases[] = {
        {TStringEx(u"abc"), u"abc", 4},
        {TStringEx(static_cast<const WCHAR*>(nullptr)), u"", 0},
        {TStringEx(u""), u"", 0},
        {TStringEx("caf\xe9 \x80"), u"caf\u00e9 \u20ac", 7},
        {TStringEx(static_cast<const char*>(nullptr)), u"", 0},
        {TStringEx(u"abcdef", 3), u"abc", 4},
        {TStringEx(u"ab", 5), u"ab", 6},  // stops at the terminator
        {TStringEx(u"abc", 0), u"", 1},   // a set text of length 0
        {TStringEx("\xe9xyz", 2), u"\u00e9x", 3},
        {TStringEx("", 0), u"", 1},
        {TStringEx(u"ab", 0xFFFFFFFF), u"ab", 3},  // n + 1 does not fit: room for what is there
        {TStringEx("ab", 0xFFFFFFFF), u"ab", 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Text(cases[i].s), cases[i].text) << i;
        EXPECT_EQ(cases[i].s.GetCapacity(), cases[i].capacity) << i;
        EXPECT_EQ(cases[i].s.GetLength(), cases[i].text.size()) << i;
    }
    TStringEx setEmpty(u"abc", 0);
    // A set empty text compares like a released one.
    EXPECT_TRUE(setEmpty.Equals(nullptr));
    EXPECT_TRUE(setEmpty.Equals(u""));
    EXPECT_FALSE(setEmpty.Equals(u"x"));
    TStringEx fromAnsi;
    // Both assignment and += widen through the ANSI code page.
    fromAnsi = "\x80";
    fromAnsi += "1";
    EXPECT_EQ(Text(fromAnsi), u"\u20ac1");
}

TEST(WideString, AppendGrowsToTheExactSize) {
    TStringEx s(u"ab");
    // "ab" gets exactly 3 slots; appending "cd" grows them to 5.
    EXPECT_EQ(s.GetCapacity(), 3u);
    s += u"cd";
    EXPECT_EQ(Text(s), u"abcd");
    EXPECT_EQ(s.GetCapacity(), 5u);
    // Empty and null appends keep capacity 5.
    s += u"";
    TStringEx::Append(s, static_cast<const WCHAR*>(nullptr));
    EXPECT_EQ(s.GetCapacity(), 5u);
    TStringEx empty;
    TStringEx::Append(empty, TStringEx(u"x"));
    EXPECT_EQ(Text(empty), u"x");
    // This takes the growing path, because 4 + 4 + 1 is more than 5; the old buffer survives until
    // it has been copied.
    TStringEx::Append(s, s);  // the text may come from the target itself
    EXPECT_EQ(Text(s), u"abcdabcd");
    // With 20 slots, the self-append works in place and the capacity stays 20.
    s.Allocate(20);
    s = u"12";
    TStringEx::Append(s, s);
    EXPECT_EQ(Text(s), u"1212");
    EXPECT_EQ(s.GetCapacity(), 20u);
}

TEST(WideString, EqualsAndCompareEmpty) {
    struct Case {
        const WCHAR* s;
        const WCHAR* other;
        bool equal;
        int emptyOrder;
    };
    // equal is what Equals should return and emptyOrder is the sign of CompareEmpty. "x" against
    // "X" is positive, because wcscmp compares code units and 'x' (0x78) is greater than 'X'
    // (0x58).
    const Case cases[] = {
        {nullptr, nullptr, true, 0}, {nullptr, u"", true, 0},   {u"", nullptr, true, 0},
        {nullptr, u"x", false, -1},  {u"x", nullptr, false, 1}, {u"x", u"x", true, 0},
        {u"x", u"X", false, 1},
    };
    for (const Case& c : cases) {
        const TStringEx s(c.s);
        EXPECT_EQ(s.Equals(c.other), c.equal);
        // Only the sign of CompareEmpty is compared.
        EXPECT_EQ(
            TStringEx::CompareEmpty(s, c.other) > 0 ? 1 : (TStringEx::CompareEmpty(s, c.other) < 0 ? -1 : 0),
            c.emptyOrder);
    }
}

TEST(WideString, FindCountAndReverseFind) {
    struct Case {
        const WCHAR* s;
        const WCHAR* sub;
        unsigned start;
        int find, count, reverse;
    };
    // Columns: find and count from start, then ReverseFind over the whole text, which ignores
    // start. ("abc", "c", 3) finds nothing forward but 2 in reverse.
    const Case cases[] = {
        {u"abc", u"", 1, 1, 0, 3},       {u"", u"a", 0, -1, 0, -1},     {nullptr, u"a", 0, -1, 0, -1},
        {u"abc", nullptr, 0, -1, 0, -1}, {u"abca", u"a", 0, 0, 2, 3},   {u"abca", u"a", 1, 3, 1, 3},
        {u"aaaa", u"aa", 0, 0, 3, 2},    {u"ab", u"abc", 0, -1, 0, -1}, {u"abc", u"c", 3, -1, 0, 2},
        {u"abc", u"c", 9, -1, 0, 2},  // a start past the end finds nothing
    };
    for (const Case& c : cases) {
        const TStringEx s(c.s);
        SCOPED_TRACE(testing::Message() << "case start " << c.start << " find " << c.find);
        EXPECT_EQ(TStringEx::Find(s, c.sub, c.start), c.find);
        EXPECT_EQ(TStringEx::Count(s, c.sub, c.start), c.count);
        EXPECT_EQ(TStringEx::ReverseFind(s, c.sub), c.reverse);
    }
}

TEST(WideString, LeftRightMid) {
    const TStringEx abc(u"abc");
    const TStringEx empty;
    struct Case {
        TStringEx got;
        std::u16string expected;
    };
    // Mid with 0xFFFFFFFF is clipped to the characters left.
    const Case cases[] = {
        {TStringEx::Left(abc, 5), u"abc"},  {TStringEx::Left(abc, 2), u"ab"},
        {TStringEx::Left(abc, 0), u""},     {TStringEx::Right(abc, 2), u"bc"},
        {TStringEx::Right(abc, 5), u"abc"}, {TStringEx::Right(empty, 1), u""},
        {TStringEx::Mid(abc, 1, 1), u"b"},  {TStringEx::Mid(abc, 1, 10), u"bc"},
        {TStringEx::Mid(abc, 3, 2), u""},   {TStringEx::Mid(abc, 100, 2), u""},  // outside: nothing read
        {TStringEx::Mid(empty, 0, 2), u""}, {TStringEx::Mid(abc, 0, 0xFFFFFFFF), u"abc"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Text(cases[i].got), cases[i].expected) << i;
}

TEST(WideString, DeleteRemoveAndReplace) {
    struct DeleteCase {
        const WCHAR* s;
        int start;
        unsigned count;
        std::u16string expected;
    };
    // A start equal to the length (3) or beyond it removes nothing; a count of 0xFFFFFFFF is
    // clipped to the rest.
    const DeleteCase deletes[] = {
        {u"abcdef", 1, 2, u"adef"},    {u"abcdef", 0, 6, u""}, {u"abcdef", 4, 10, u"abcd"},  // cut at the end
        {u"abc", -1, 1, u"abc"},       {u"abc", 5, 1, u"abc"}, {u"abc", 3, 1, u"abc"},
        {u"abc", 1, 0xFFFFFFFF, u"a"}, {nullptr, 0, 1, u""},
    };
    for (const DeleteCase& c : deletes) {
        TStringEx s(c.s);
        s.Delete(c.start, c.count);
        EXPECT_EQ(Text(s), c.expected) << c.start << "," << c.count;
    }
    TStringEx all(u"abc");
    all.Delete(0, 3);
    // Deleting every character releases the buffer.
    EXPECT_TRUE(IsNull(all));

    struct RemoveCase {
        const WCHAR* s;
        const WCHAR* sub;
        std::u16string expected;
    };
    // "aabb" needs two passes, because removing the inner "ab" joins a new one.
    const RemoveCase removes[] = {
        {u"aabb", u"ab", u""}, {u"a-b-c", u"-", u"abc"},  {u"abc", u"x", u"abc"},
        {u"abc", u"", u"abc"}, {u"abc", nullptr, u"abc"}, {u"ab", u"abc", u"ab"},
    };
    for (const RemoveCase& c : removes) {
        TStringEx s(c.s);
        TStringEx::RemoveAll(s, c.sub);
        EXPECT_EQ(Text(s), c.expected);
    }

    struct ReplaceCase {
        const WCHAR* s;
        const WCHAR* find;
        const WCHAR* repl;
        std::u16string expected;
    };
    // A null repl acts as removal, and "XX" with "" leaves an empty result.
    const ReplaceCase replaces[] = {
        {u"aXbXc", u"X", u"YY", u"aYYbYYc"},
        {u"aa", u"a", u"aa", u"aaaa"},  // replaced text is not scanned
                                        // again
        {u"aXbXc", u"X", nullptr, u"abc"},
        {u"XX", u"X", u"", u""},
        {u"abc", u"x", u"y", u"abc"},
        {u"abc", u"", u"y", u"abc"},
        {u"a\\b", u"\\", u"/", u"a/b"},
        {u"ab", u"abc", u"y", u"ab"},
    };
    for (const ReplaceCase& c : replaces) {
        TStringEx s(c.s);
        TStringEx::ReplaceAll(s, c.find, c.repl);
        EXPECT_EQ(Text(s), c.expected);
    }
}

TEST(WideString, Trims) {
    struct Case {
        const WCHAR* s;
        std::u16string left, right, spaces;
    };
    // TrimSpaces collapses only U+0020, so the tabs stay.
    const Case cases[] = {
        {u"  a   b  ", u"a   b  ", u"  a   b", u"a b"},
        {u"   ", u"", u"", u""},
        {u"a", u"a", u"a", u"a"},
        {u"\ta  b\t", u"\ta  b\t", u"\ta  b\t", u"\ta b\t"},  // only U+0020 is a space
        {nullptr, u"", u"", u""},
    };
    for (const Case& c : cases) {
        TStringEx left(c.s), right(c.s), spaces(c.s);
        TStringEx::TrimLeft(left, u' ');
        TStringEx::TrimRight(right, u' ');
        TStringEx::TrimSpaces(spaces);
        EXPECT_EQ(Text(left), c.left);
        EXPECT_EQ(Text(right), c.right);
        EXPECT_EQ(Text(spaces), c.spaces);
    }
    TStringEx xx(u"xx");
    TStringEx::TrimRight(xx, u'x');
    // Trimming every character releases the buffer.
    EXPECT_TRUE(IsNull(xx));
}

TEST(WideString, NumberTexts) {
    struct DigitsCase {
        const WCHAR* s;
        std::u16string expected;
        bool changed;
    };
    const DigitsCase digits[] = {
        {u"-12a3", u"-123", true}, {u"abc", u"0", true},  {nullptr, u"0", true},
        {u"123", u"123", false},   {u"1-2", u"12", true}, {u"-", u"-", false},
    };
    for (const DigitsCase& c : digits) {
        TStringEx s(c.s);
        // changed starts opposite to the expected value, so each case proves that KeepDigits wrote
        // it.
        bool changed = !c.changed;
        EXPECT_TRUE(TStringEx::KeepDigits(s, &changed));
        EXPECT_EQ(Text(s), c.expected);
        EXPECT_EQ(changed, c.changed);
    }

    struct HexCase {
        const WCHAR* s;
        int size;
        bool ok;
        int sizeAfter;
        std::basic_string<BYTE> bytes;
    };
    // size is the room in out. sizeAfter is the pair count, or the unchanged room when the call
    // fails: "0A1Bz" has 2 pairs, so room 1 fails.
    const HexCase hex[] = {
        {u"0A1Bz", 2, true, 2, {0x0A, 0x1B}},
        {u"0A1Bz", 1, false, 1, {}},
        {u"ffFF00", 8, true, 3, {0xFF, 0xFF, 0x00}},
        {u"1z-1 1", 3, true, 3, {0x01, 0x00, 0x00}},  // a pair not starting with a digit gives 0
        {u"", 4, true, 0, {}},
    };
    for (const HexCase& c : hex) {
        // The 0xEE prefill shows which bytes were written.
        BYTE out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        int size = c.size;
        EXPECT_EQ(TStringEx::HexToBytes(TStringEx(c.s), out, size), c.ok);
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(std::basic_string<BYTE>(out, c.bytes.size()), c.bytes);
        // The byte after the last expected one must still hold the prefill.
        EXPECT_EQ(out[c.bytes.size()], 0xEE);  // nothing written beyond the pairs
    }

    const BYTE data[] = {0x0A, 0xFF, 0x00};
    TStringEx out(u"old");
    EXPECT_TRUE(TStringEx::BytesToHex(data, 3, out));
    EXPECT_EQ(Text(out), u"0AFF00");
    // A count of 0 releases the previous text.
    EXPECT_TRUE(TStringEx::BytesToHex(data, 0, out));
    EXPECT_TRUE(IsNull(out));

    struct UintCase {
        const WCHAR* s;
        uint32_t result;
        uint32_t out;
    };
    // 77 is a sentinel that shows out untouched on failure; the leading space of " FFFFFFFF" is
    // skipped.
    const UintCase uints[] = {
        {u"1f", 31, 31}, {u"0x1F", 31, 31}, {u" FFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},
        {u"zz", 0, 77},  {u"", 0, 77},
    };
    for (const UintCase& c : uints) {
        uint32_t value = 77;
        EXPECT_EQ(TStringEx::HexToUint(TStringEx(c.s), value), c.result);
        EXPECT_EQ(value, c.out);
    }
}

TEST(WideString, FormatFormsTheTextApartFromTheTarget) {
    TStringEx s(u"base");
    // s is an argument of its own Format, and this works because the text is formed in a local
    // buffer before CopyText.
    TStringEx::Format(s, u"[%s]", s);
    EXPECT_EQ(Text(s), u"[base]");
    TStringEx::Format(s, u"%s\\%s", s, u"key");
    EXPECT_EQ(Text(s), u"[base]\\key");
    TStringEx::Format(s, u"%s_%03d_%03d.log", u"trace", 1, 2);
    EXPECT_EQ(Text(s), u"trace_001_002.log");
    // An empty format gives an empty result, which releases the string.
    TStringEx::Format(s, u"");
    EXPECT_TRUE(IsNull(s));

    // 5000 characters are cut to 4095: kFormatSize 4096 minus the terminator.
    const std::u16string longText(5000, u'z');
    TStringEx::Format(s, u"%s", longText.c_str());
    EXPECT_EQ(s.GetLength(), 4095u);
    EXPECT_EQ(Text(s), longText.substr(0, 4095));
}

class WideStringResources : public ::testing::Test {
protected:
    void SetUp() override {
        // 254 fits the 256 buffer. 255 fills it, so the long path runs. 511 fills the first 512
        // long buffer, forcing a 768 round. 2000 needs rounds up to 2048. 7 holds a hex number and
        // 8 holds none.
        resources::RegisterStringTable(module, {{1, u"Short"},
                                                {2, std::u16string(254, u'a')},
                                                {3, std::u16string(255, u'b')},
                                                {4, std::u16string(300, u'c')},
                                                {5, std::u16string(511, u'd')},
                                                {6, std::u16string(2000, u'e')},
                                                {7, u"1f"},
                                                {8, u"none"}});
    }
    void TearDown() override { resources::UnregisterStringTable(module); }
    // The handle the table is registered under; 0x9999 below is a handle with no table.
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(0x5150);
};

TEST_F(WideStringResources, LoadsWholeTextsOfEveryLength) {
    struct Case {
        UINT id;
        size_t length;
    };
    for (const Case c : {Case{1, 5}, Case{2, 254}, Case{3, 255}, Case{4, 300}, Case{5, 511}, Case{6, 2000}}) {
        TStringEx s;
        EXPECT_TRUE(s.LoadString(c.id, module)) << c.id;
        EXPECT_EQ(s.GetLength(), c.length) << c.id;
    }
    TStringEx s;
    // LoadLongString also works when it is called directly.
    EXPECT_TRUE(s.LoadLongString(4, module));
    EXPECT_EQ(Text(s), std::u16string(300, u'c'));
}

TEST_F(WideStringResources, MissingResourceKeepsTheText) {
    TStringEx s(u"previous");
    EXPECT_FALSE(s.LoadString(99, module));
    EXPECT_FALSE(s.LoadLongString(99, module));
    // A module with no registered table fails like a missing id.
    EXPECT_FALSE(s.LoadString(1, reinterpret_cast<HINSTANCE>(0x9999)));
    EXPECT_EQ(Text(s), u"previous");

    uint32_t value = 5;
    EXPECT_FALSE(TStringEx::LoadHexNumber(99, value, module));
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(TStringEx::LoadHexNumber(8, value, module));  // loaded, no number read
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(TStringEx::LoadHexNumber(7, value, module));
    EXPECT_EQ(value, 31u);
}

}  // namespace
