/*
 * Checks that TaskMemArray runs cleanup on every element when it frees its block, moves ownership
 * with the holder, and skips cleanup for a detached block until another holder attaches it.
 */
#include "platform/com/task_memory_array.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/com/bstr.h"

namespace {

struct Named {
    BSTR name;
    LONG value;
};

int g_cleaned = 0;
void FreeNamed(Named& item) {
    SysFreeString(item.name);
    ++g_cleaned;
}

TEST(ComTaskMemArray, CleansEveryElementUnlessHandedOver) {
    g_cleaned = 0;
    {
        com::TaskMemArray<Named> items(&FreeNamed);
        ASSERT_TRUE(items.Allocate(3));
        EXPECT_EQ(items.size(), 3u);
        for (const Named& item : items) EXPECT_EQ(item.name, nullptr);  // zero-filled
        items[0].name = SysAllocString(u"first");  // the rest stay empty, as after a failed fill
        com::TaskMemArray<Named> moved(std::move(items));
        EXPECT_EQ(items.size(), 0u);
        EXPECT_EQ(moved.size(), 3u);
    }
    // All three elements were cleaned, the two null names included, when moved went out of scope;
    // the moved-from holder had nothing left to clean.
    EXPECT_EQ(g_cleaned, 3);

    g_cleaned = 0;
    com::TaskMemArray<Named> callee(&FreeNamed);
    ASSERT_TRUE(callee.Allocate(2));
    callee[1].name = SysAllocString(u"second");
    Named* out = callee.Detach();
    EXPECT_EQ(callee.get(), nullptr);
    // Detach hands over the block without running cleanup on anything.
    EXPECT_EQ(g_cleaned, 0);

    com::TaskMemArray<Named> caller(&FreeNamed);
    caller.Attach(out, 2);
    EXPECT_EQ(std::u16string(caller[1].name), u"second");
    caller.Reset();
    EXPECT_EQ(g_cleaned, 2);

    com::TaskMemArray<GUID> none;
    ASSERT_TRUE(none.Allocate(0));
    EXPECT_NE(none.get(), nullptr);  // a valid block, freed like any other
    // That many 16-byte GUIDs overflow the byte size, so Allocate fails after first freeing the
    // zero-size block it held.
    EXPECT_FALSE(none.Allocate(static_cast<size_t>(-1) / 2));
    EXPECT_EQ(none.get(), nullptr);
}

}  // namespace
