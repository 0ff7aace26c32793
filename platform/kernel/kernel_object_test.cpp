/*
 * Exercises the handle table with two object kinds: Counted records each OnClose in a caller's
 * counter and Other differs only by type, so typed lookups and removals can be checked against the
 * wrong kind.
 */
#include "platform/kernel/kernel_object.h"

#include <gtest/gtest.h>

#include "platform/kernel/last_error.h"

namespace {

struct Counted : kernel::KernelObject {
    int* closes;
    explicit Counted(int* c) : closes(c) {}
    void OnClose() override { ++*closes; }
};
struct Other : kernel::KernelObject {};

TEST(KernelObjectTest, HandlesAreCheckedClosedOnceAndNeverReused) {
    int closes = 0;
    HANDLE first = kernel::InsertObject(std::make_shared<Counted>(&closes));
    ASSERT_NE(nullptr, kernel::FindObject<Counted>(first));
    EXPECT_EQ(nullptr, kernel::FindObject<Other>(first));
    EXPECT_EQ(nullptr, kernel::RemoveObject<Other>(first));  // another kind: left alone

    // Held across CloseHandle so the last check can still read the object after its handle is
    // gone.
    std::shared_ptr<Counted> held = kernel::FindObject<Counted>(first);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(1, closes);
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ(1, closes);
    EXPECT_EQ(nullptr, kernel::FindObject<Counted>(first));
    EXPECT_EQ(&closes, held->closes);  // a caller's reference outlives the close

    HANDLE second = kernel::InsertObject(std::make_shared<Other>());
    // A handle inserted after a close never takes the closed one's value.
    EXPECT_NE(first, second);
    EXPECT_NE(INVALID_HANDLE_VALUE, second);
    EXPECT_TRUE(CloseHandle(second));
}

}  // namespace
