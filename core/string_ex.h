// TStringEx: the module's one text type, an owned UTF-16 buffer with a capacity counted in characters.
//
// A null text and a text of length 0 are the same empty string to every operation. Storing reuses the
// buffer when it is large enough and never shrinks it; storing an empty text releases it. Appending grows
// to the exact size. Copies are deep. One thread at a time.
#pragma once

#include <cstdint>

#include "platform/base/format.h"
#include "platform/base/types.h"

class TStringEx {
public:
    TStringEx() = default;
    TStringEx(const WCHAR* s);  // NOLINT(google-explicit-constructor)
    TStringEx(WCHAR* s);        // NOLINT(google-explicit-constructor)
    TStringEx(const char* s);   // NOLINT(google-explicit-constructor)
    TStringEx(const WCHAR* s, unsigned n);
    TStringEx(const char* s, unsigned n);
    TStringEx(const TStringEx& other);
    TStringEx(TStringEx&& other) noexcept;
    ~TStringEx();

    TStringEx& operator=(const TStringEx& other);
    TStringEx& operator=(TStringEx&& other) noexcept;
    TStringEx& operator=(const WCHAR* s);
    TStringEx& operator=(WCHAR* s);
    TStringEx& operator=(const char* s);
    TStringEx& operator+=(const WCHAR* s);
    TStringEx& operator+=(WCHAR* s);
    TStringEx& operator+=(const char* s);

    void Empty();
    // Releases the buffer and allocates n characters holding the empty text (n = 0 only empties).
    void Allocate(unsigned n);
    unsigned GetLength() const;
    unsigned GetCapacity() const { return capacity; }
    operator const WCHAR*() const { return text; }  // NOLINT(google-explicit-constructor)
    // Writable text, for in-place tokenising; null when empty.
    WCHAR* GetBuffer() { return text; }
    bool Equals(const WCHAR* other) const;

    // Load a string resource of the module; false (string unchanged) when there is none.
    bool LoadString(UINT id, HINSTANCE module);
    bool LoadLongString(UINT id, HINSTANCE module);
    // Removes count characters from start; a range reaching past the end is cut at the end, a start
    // outside the text or negative changes nothing.
    void Delete(int start, unsigned count);

    static void Copy(TStringEx& dst, const TStringEx& src);
    static void CopyText(TStringEx& dst, const WCHAR* s);
    static void Append(TStringEx& dst, const WCHAR* s);
    static void Append(TStringEx& dst, const TStringEx& src);

    // printf-style with the module's formatter; output beyond 4095 characters is cut. dst's own text may
    // be an argument.
    template <class... A>
    static void Format(TStringEx& dst, const WCHAR* format, const A&... args) {
        WCHAR out[kFormatSize] = {};
        FormatText(out, kFormatSize, format, args...);
        CopyText(dst, out);
    }

    static int Find(const TStringEx& s, const WCHAR* sub, unsigned start);
    static int ReverseFind(const TStringEx& s, const WCHAR* sub);
    static int Count(const TStringEx& s, const WCHAR* sub, unsigned start);
    static TStringEx Left(const TStringEx& s, unsigned n);
    static TStringEx Right(const TStringEx& s, unsigned n);
    // n characters from start, fewer when the text ends first; empty when start is outside the text.
    static TStringEx Mid(const TStringEx& s, unsigned start, unsigned n);
    // An empty pattern changes nothing.
    static void RemoveAll(TStringEx& s, const WCHAR* sub);
    static void ReplaceAll(TStringEx& s, const WCHAR* find, const WCHAR* repl);
    static void TrimLeft(TStringEx& s, WCHAR ch);
    static void TrimRight(TStringEx& s, WCHAR ch);
    static void TrimSpaces(TStringEx& s);

    static bool KeepDigits(TStringEx& s, bool* changed);
    static bool HexToBytes(const TStringEx& s, BYTE* out, int& size);
    static bool BytesToHex(const BYTE* data, int count, TStringEx& out);
    static uint32_t HexToUint(const TStringEx& s, uint32_t& out);
    static bool LoadHexNumber(UINT id, uint32_t& out, HINSTANCE module);
    static int CompareEmpty(const TStringEx& s, const WCHAR* other);

    static constexpr unsigned kFormatSize = 4096;

private:
    void Store(const WCHAR* s, size_t n);

    WCHAR* text = nullptr;
    uint32_t capacity = 0;
};
