#include "platform/kernel/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/last_error.h"

TEST(GlobalMemory, MovableBlocksLockResizeAndFree) {
    HGLOBAL block = GlobalAlloc(GHND, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 4u);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0", 4), 0);
    std::memcpy(bytes, "abcd", 4);
    // Locks nest; the last unlock answers FALSE with no error.
    EXPECT_EQ(GlobalLock(block), bytes);
    EXPECT_TRUE(GlobalUnlock(block));
    // A locked block is never moved under its lockers.
    EXPECT_EQ(GlobalReAlloc(block, 64, GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));

    // Growing keeps the bytes and the handle and zeroes what is new; shrinking to 0 leaves an empty block.
    EXPECT_EQ(GlobalReAlloc(block, 8, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
    EXPECT_EQ(GlobalSize(block), 8u);
    bytes = static_cast<BYTE*>(GlobalLock(block));
    EXPECT_EQ(std::memcmp(bytes, "abcd\0\0\0\0", 8), 0);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalReAlloc(block, 0, GMEM_MOVEABLE), block);
    EXPECT_EQ(GlobalLock(block), nullptr);

    EXPECT_EQ(GlobalFree(block), nullptr);
    // A freed handle is unknown: reported, never touched.
    EXPECT_EQ(GlobalFree(block), block);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, OnlyMovableBlocksAreOffered) {
    struct Case {
        UINT flags;
        bool made;
    };
    const Case cases[] = {
        {GMEM_FIXED, false},  // its handle would be its address
        {GMEM_ZEROINIT, false}, {GMEM_MOVEABLE, true}, {GHND, true}, {GMEM_MOVEABLE | 0x1000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        HGLOBAL block = GlobalAlloc(c.flags, 16);
        EXPECT_EQ(block != nullptr, c.made);
        if (!c.made) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        GlobalFree(block);
    }
    HGLOBAL empty = GlobalAlloc(GHND, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 0u);
    GlobalFree(empty);
}
