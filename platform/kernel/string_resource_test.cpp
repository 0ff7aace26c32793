/*
 * Tests LoadStringW against a table that the fixture registers under a made-up handle before each
 * test and removes after it. It checks results, cuts, the guard element after size, and what other
 * handles see.
 */
#include "platform/kernel/string_resource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Any integer serves as a handle, because tables are looked up by the handle value alone.
HINSTANCE Handle(uintptr_t v) {
    return reinterpret_cast<HINSTANCE>(v);
}

class StringResource : public ::testing::Test {
protected:
    void SetUp() override {
        resources::RegisterStringTable(module, {{1, u"Hello"}, {2, u""}, {7, u"Seven"}});
    }
    void TearDown() override { resources::UnregisterStringTable(module); }
    const HINSTANCE module = Handle(0x1000);
};

TEST_F(StringResource, LoadsWithTheWindowsResultRule) {
    struct Case {
        UINT id;
        int size;
        int result;
        std::u16string text;
    };
    // With size 1 only the terminator fits; id 3 is not in the table, and id 2 holds an empty
    // string.
    const Case cases[] = {
        {1, 256, 5, u"Hello"}, {1, 6, 5, u"Hello"}, {1, 5, 4, u"Hell"},
        {1, 1, 0, u""},        {3, 256, 0, u""},    {2, 256, 0, u""},  // an empty string reads as missing
    };
    for (const Case& c : cases) {
        WCHAR buffer[257];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(LoadStringW(module, c.id, buffer, c.size), c.result) << c.id << "/" << c.size;
        EXPECT_EQ(std::u16string(buffer), c.text);
        EXPECT_EQ(buffer[c.size], u'#');  // nothing written past size
    }
}

TEST_F(StringResource, BadBuffersAndOtherModules) {
    // Only buffer[0] starts as '#'; the other elements start as zero.
    WCHAR buffer[4] = {u'#'};
    EXPECT_EQ(LoadStringW(module, 1, buffer, 0), 0);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(LoadStringW(module, 1, nullptr, 10), 0);
    EXPECT_EQ(LoadStringW(Handle(0x2000), 1, buffer, 4), 0);
    // Nothing is registered under null yet, so this reads as missing.
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 4), 0);

    resources::RegisterStringTable(nullptr, {{1, u"own"}});
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"own");
    resources::UnregisterStringTable(nullptr);
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 4), 0);

    // Registering again replaces the whole table, so id 7 is gone afterwards.
    resources::RegisterStringTable(module, {{1, u"Replaced"}});
    WCHAR big[16];
    EXPECT_EQ(LoadStringW(module, 1, big, 16), 8);
    EXPECT_EQ(LoadStringW(module, 7, big, 16), 0);
}

}  // namespace
