#include "platform/com/owned_bstr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// An out-argument as a COM method fills it.
void FillOut(BSTR* out, const OLECHAR* text) {
    *out = SysAllocString(text);
}

TEST(ComBstr, OwnsCopiesAndHandsThemOn) {
    com::Bstr empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_FALSE(com::Bstr(nullptr));

    com::Bstr text(u"abc");
    ASSERT_TRUE(text);
    EXPECT_EQ(text.Length(), 3u);
    com::Bstr moved(std::move(text));
    EXPECT_FALSE(text);
    EXPECT_EQ(std::u16string(moved.get()), u"abc");

    FillOut(moved.Put(), u"other");  // the old text is freed first (the sanitizer build checks leaks)
    EXPECT_EQ(std::u16string(moved.get()), u"other");
    BSTR handed = moved.Detach();
    EXPECT_FALSE(moved);
    com::Bstr back;
    back.Attach(handed);
    EXPECT_EQ(back.Length(), 5u);
}

}  // namespace
