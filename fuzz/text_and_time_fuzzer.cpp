// The texts and numbers the core takes from stores and peers: GUID texts, hexadecimal texts, numbers, code
// page conversions, and date-time ticks and OLE dates. Input: one selector byte, then the value's bytes.
// Round trips must hold and nothing may read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/guid.h"
#include "core/string_ex.h"
#include "core/time_span.h"
#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/variant_time.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The bytes as UTF-16 units, terminated (an odd last byte is dropped).
std::u16string WideOf(const uint8_t* data, size_t size) {
    // Each UTF-16 unit takes two input bytes, so 5 bytes give 2 units and the fifth byte is
    // dropped; c_str() still supplies the terminator.
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    return text;
}

void Guids(const std::u16string& text) {
    TGuid guid;
    if (guid.FromString(text.c_str())) {
        TGuid back(guid.ToString());
        Check(back == guid);
        // Parsing may accept any letter case, so the text written back must match the input
        // ignoring case; the null GUID is exempt from this check.
        if (!guid.IsNull()) Check(crt::_wcsicmp(guid.ToString(), text.c_str()) == 0);
    } else {
        Check(guid.IsNull());
    }
}

void HexTexts(const std::u16string& text) {
    const TStringEx s(text.c_str());
    // One more byte than half the text length, all 0xEE, but only size bytes are offered. For 7
    // characters, 4 bytes are allocated and size is 3; after success, size must be 3 and byte 3
    // must still be 0xEE.
    std::vector<BYTE> out(s.GetLength() / 2 + 1, 0xEE);
    int size = static_cast<int>(out.size()) - 1;
    if (TStringEx::HexToBytes(s, out.data(), size)) {
        Check(size == static_cast<int>(s.GetLength() / 2));
        Check(out.back() == 0xEE);
    }
    uint32_t value = 0;
    TStringEx::HexToUint(s, value);
    WCHAR* end = nullptr;
    crt::wcstoul(text.c_str(), &end, 0);
    // The end pointer may stop anywhere from the start of the text up to its terminator, but never
    // outside it.
    Check(end >= text.c_str() && end <= text.c_str() + text.size());
    crt::wcstol(text.c_str(), &end, 16);
    crt::wcstod(text.c_str(), &end);
    Check(end >= text.c_str() && end <= text.c_str() + text.size());
    TStringEx digits(s);
    TStringEx::KeepDigits(digits, nullptr);
    TStringEx spaces(s);
    TStringEx::TrimSpaces(spaces);
    Check(spaces.GetLength() <= s.GetLength());
}

void CodePages(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const int n = static_cast<int>(size);
    for (UINT page : {UINT{CP_ACP}, UINT{CP_UTF8}}) {
        const int needed = MultiByteToWideChar(page, 0, bytes.data(), n, nullptr, 0);
        // No page may give more UTF-16 units than there are input bytes.
        Check(needed >= 0 && needed <= n);
        std::u16string wide(static_cast<size_t>(needed), u'\0');
        if (needed) Check(MultiByteToWideChar(page, 0, bytes.data(), n, wide.data(), needed) == needed);
        // Only the ANSI page is required to give back the exact bytes. UTF-8 input may hold
        // invalid sequences that do not survive the trip.
        if (page == CP_ACP && needed) {
            std::string back(static_cast<size_t>(n), '\0');
            Check(WideCharToMultiByte(page, 0, wide.data(), needed, back.data(), n, nullptr, nullptr) == n);
            Check(back == bytes);
        }
    }
    // A first conversion may alter invalid UTF-8; from then on, UTF-8 and UTF-16 must convert back
    // and forth unchanged.
    Check(text::Utf8ToUtf16(text::Utf16ToUtf8(text::Utf8ToUtf16(bytes))) == text::Utf8ToUtf16(bytes));
}

void Times(const uint8_t* data, size_t size) {
    int64_t ticks = 0;
    // Up to 8 bytes fill the tick count; with fewer bytes, the rest stays zero.
    std::memcpy(&ticks, data, size < 8 ? size : 8);
    TDateTime value;
    value.ticks = ticks;
    TDateTimeParts parts;
    TDateTime::TicksToParts(ticks, parts);
    Check(parts.month >= 1 && parts.month <= 12 && parts.day >= 1 && parts.day <= 31);
    int64_t back = 0;
    // The ticks-to-parts round trip is checked only for years within ±29000.
    if (parts.year >= -29000 && parts.year <= 29000)
        Check(TDateTime::PartsToTicks(parts, back) && back == ticks);
    WCHAR buffer[64];
    value.Format(buffer, 64, u"%Y-%m-%d %H:%M:%S.%s%#u%n %a %j %U %W %c");
    // A format longer than the buffer must still come back terminated within its 64 characters.
    Check(crt::wcslen(buffer) < 64);
    TTimeSpan span;
    span.ticks = ticks;
    span.Format(buffer, 64, u"%D %#D %H:%M:%S.%s %u %n");
    (value + span).GetYear();
    (value - value).GetTotalNanoseconds();
    SYSTEMTIME st{};
    if (value.GetAsSystemTime(st)) value.GetAsOleDate();

    double date = 0;
    // The same bytes are read again as an OLE date.
    std::memcpy(&date, data, size < 8 ? size : 8);
    TDateTime fromOle(date);
    if (VariantTimeToSystemTime(date, &st)) {
        FILETIME ft{};
        if (SystemTimeToFileTime(&st, &ft)) {
            SYSTEMTIME again{};
            // System time to file time and back must keep the year, day and second.
            Check(FileTimeToSystemTime(&ft, &again) && again.wYear == st.wYear && again.wDay == st.wDay &&
                  again.wSecond == st.wSecond);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The selector needs one byte. After it is removed, size may be 0, which every case must
    // handle.
    if (size == 0 || size > 4096) return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;
    const std::u16string wide = WideOf(data, size);
    // For example, selector 0x06 gives 2, so the raw bytes go to CodePages instead of the UTF-16
    // text.
    switch (selector % 4) {
        case 0:
            Guids(wide);
            break;
        case 1:
            HexTexts(wide);
            break;
        case 2:
            CodePages(data, size);
            break;
        default:
            Times(data, size);
            break;
    }
    return 0;
}
