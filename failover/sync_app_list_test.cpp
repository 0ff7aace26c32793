/*
 * Checks TSyncAppList::Parse against a table of setting texts and the name and flag pairs each
 * should give, and checks that Parse appends while Clear empties the list.
 */
#include "failover/sync_app_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Apps = std::vector<std::pair<std::u16string, LONG>>;

Apps Parsed(const WCHAR* text) {
    TSyncAppList list;
    list.Parse(text);
    Apps apps;
    for (size_t i = 0; i < list.GetCount(); ++i) {
        BSTR name = list[i].name.get();
        // SysStringLen bounds the copy, so the pair holds exactly the characters Parse allocated
        // for the name.
        apps.emplace_back(std::u16string(name, SysStringLen(name)), list[i].stop);
    }
    return apps;
}

TEST(TSyncAppListTest, ParsesNameAndFlagPairs) {
    struct Case {
        const WCHAR* text;
        Apps expected;
    };
    // The cases cover separator runs and ends, a signed flag with a leading blank (" -2" gives
    // -2), trailing junk ("7x" gives 7), a flag with no digits ("yes" gives 0), and empty,
    // separator-only and null text.
    const std::vector<Case> cases = {
        {u"App1|1|App2|0", {{u"App1", 1}, {u"App2", 0}}},
        {u"App1||1", {{u"App1", 1}}},
        {u"||App1|1||", {{u"App1", 1}}},
        {u"VexarionIVS|1|VexarionDirectory|1", {{u"VexarionIVS", 1}, {u"VexarionDirectory", 1}}},
        {u"App1| -2|App2|7x", {{u"App1", -2}, {u"App2", 7}}},
        {u"App1|yes", {{u"App1", 0}}},
        // A name at the end without its flag still counts, with flag 0.
        {u"App1|1|App2", {{u"App1", 1}, {u"App2", 0}}},
        {u"Lonely", {{u"Lonely", 0}}},
        {u"", {}},
        {u"|||", {}},
        {nullptr, {}},
    };
    // The row index goes into the failure message so that a failing case can be found.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Parsed(cases[i].text), cases[i].expected) << "case " << i;
}

TEST(TSyncAppListTest, ClearEmptiesAndParseAppends) {
    TSyncAppList list;
    list.Parse(u"A|1");
    list.Parse(u"B|0");
    // Two Parse calls give two records, so the second call did not replace the first.
    EXPECT_EQ(list.GetCount(), 2u);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
}

}  // namespace
