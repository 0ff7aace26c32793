#include "platform/com/hglobal_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Contents(HGLOBAL block) {
    const SIZE_T size = GlobalSize(block);
    if (size == 0) return {};
    const auto* bytes = static_cast<const char*>(GlobalLock(block));
    std::string text(bytes, size);
    GlobalUnlock(block);
    return text;
}

TEST(HGlobalStream, ReadsWritesAndSeeksOverTheBlock) {
    HGLOBAL block = GlobalAlloc(GHND, 0);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
    ULONG done = 0;
    EXPECT_EQ(stream->Write("hello", 5, &done), S_OK);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(Contents(block), "hello");

    // A position past the end is allowed; the gap a write leaves reads as zeros.
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{2}, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 7u);
    EXPECT_EQ(stream->Write("!", 1, nullptr), S_OK);
    EXPECT_EQ(Contents(block), std::string("hello\0\0!", 8));

    // Reads stop at the end and say how much they gave.
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{-3}, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 5u);
    char buffer[8] = {};
    EXPECT_EQ(stream->Read(buffer, 8, &done), S_OK);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::memcmp(buffer, "\0\0!", 3), 0);
    EXPECT_EQ(stream->Read(buffer, 8, &done), S_OK);
    EXPECT_EQ(done, 0u);

    EXPECT_EQ(stream->Seek(LARGE_INTEGER{-1}, STREAM_SEEK_SET, &at), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, 7, &at), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{2}), S_OK);
    EXPECT_EQ(Contents(block), "he");

    // Without deleteOnRelease the block outlives the stream.
    stream->Release();
    EXPECT_EQ(Contents(block), "he");
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(HGlobalStream, StartsWithTheBlocksBytesAndMayOwnIt) {
    HGLOBAL block = GlobalAlloc(GHND, 3);
    std::memcpy(GlobalLock(block), "abc", 3);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    char buffer[3];
    ULONG done = 0;
    EXPECT_EQ(stream->Read(buffer, 3, &done), S_OK);
    EXPECT_EQ(std::string(buffer, done), "abc");
    stream->Release();
    // The stream freed the block: its handle is unknown now.
    EXPECT_EQ(GlobalFree(block), block);

    // A stream without a block makes and frees its own.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, &stream), S_OK);
    EXPECT_EQ(stream->Write("x", 1, nullptr), S_OK);
    stream->Release();

    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), E_INVALIDARG);
    EXPECT_EQ(stream, nullptr);
}

}  // namespace
