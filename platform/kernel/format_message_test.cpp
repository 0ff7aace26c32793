/*
 * Checks FormatMessageW against its header contract: system texts fetched through an allocated
 * buffer, ids with no text, the caller-buffer size rule and refused sources. Allocated wraps the
 * allocating call and frees each text with LocalFree, so every successful case also exercises the
 * free path.
 */
#include "platform/kernel/format_message.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/hresult.h"

namespace {

constexpr DWORD kAllocate = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM;
constexpr DWORD kDefaultLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);

// Passes the address of text as the buffer, since with FORMAT_MESSAGE_ALLOCATE_BUFFER the function
// stores a new pointer there; a size of 0 asks for no minimum length.
std::u16string Allocated(DWORD id, DWORD* length = nullptr) {
    WCHAR* text = nullptr;
    const DWORD n =
        FormatMessageW(kAllocate, nullptr, id, kDefaultLanguage, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (length) *length = n;
    // A failed call must leave text null, so nothing is freed and the empty string is what the
    // caller compares against.
    if (!n) {
        EXPECT_EQ(text, nullptr);
        return {};
    }
    std::u16string result(text);
    EXPECT_EQ(LocalFree(text), nullptr);
    return result;
}

TEST(FormatMessage, SystemTextsEndInCarriageReturnLineFeed) {
    // 0x100 | 0x1000 gives 0x1100, and MAKELANGID(0, 1) is (1 << 10) | 0, which is 0x400.
    EXPECT_EQ(kAllocate, 0x1100u);
    EXPECT_EQ(kDefaultLanguage, 0x400u);
    struct Case {
        DWORD id;
        std::u16string text;
    } cases[] = {
        {static_cast<DWORD>(E_FAIL), u"Unspecified error\r\n"},
        {static_cast<DWORD>(E_NOINTERFACE), u"No such interface supported\r\n"},
        {static_cast<DWORD>(E_ACCESSDENIED), u"Access is denied.\r\n"},
        {static_cast<DWORD>(E_INVALIDARG), u"The parameter is incorrect.\r\n"},
        {static_cast<DWORD>(HRESULT_FROM_WIN32(1460)),
         u"This operation returned because the timeout period expired.\r\n"},
        {5, u"Access is denied.\r\n"},
        {0, u"The operation completed successfully.\r\n"},
    };
    for (const Case& c : cases) {
        DWORD length = 0;
        EXPECT_EQ(Allocated(c.id, &length), c.text) << std::hex << c.id;
        EXPECT_EQ(length, c.text.size());
    }
}

TEST(FormatMessage, UnknownIdsGiveNothing) {
    for (DWORD id : {0x80040200u, 0x80040205u, 0x8004000Cu, 0x12345u, 0x8007FFFFu}) {
        DWORD length = 1;
        EXPECT_EQ(Allocated(id, &length), u"") << std::hex << id;
        EXPECT_EQ(length, 0u);
    }
}

TEST(FormatMessage, CallerBufferMustHoldTextAndTerminator) {
    const std::u16string expected = u"Unspecified error\r\n";
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    const auto size = static_cast<DWORD>(expected.size());
    // With size equal to the text's 19 characters the terminator does not fit, so 0 comes back and
    // the buffer keeps its fill; one character more succeeds and returns 19.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, E_FAIL, 0, buffer, size, nullptr), 0u);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, E_FAIL, 0, buffer, size + 1, nullptr),
              size);
    EXPECT_EQ(std::u16string(buffer), expected);
}

TEST(FormatMessage, OtherSourcesAreNotServed) {
    WCHAR buffer[64];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"x", 0, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 0, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace
