// The module's printf-style formatter for UTF-16 output, with the Windows rules of its format strings and
// type-checked arguments (a variadic template, not C varargs).
//
// Contract of FormatText(out, capacity, format, args...):
// - Writes at most capacity - 1 characters and always terminates (nothing at all when capacity is 0); a
//   longer result is cut there. Returns the number of characters written, terminator excluded.
// - Conversions: %s and %S text (the argument's own type decides: WCHAR texts are copied, char texts are
//   converted from Windows-1252, a null text prints "(null)"); %c and %C one character; %d %i %u %x %X %o
//   integers; %f %F %e %E %g %G doubles; %p a pointer as 16 upper-case hex digits; %% a percent sign.
//   Flags '-' '0' '+' ' ' '#', width and precision (also '*' taken from the arguments).
// - Length prefixes as on Windows: 'l' is 32-bit (as is none), 'h' 16-bit, 'hh' 8-bit, 'll' and 'I64'
//   64-bit; an argument wider than its prefix keeps its own width (%x and %d accept 64-bit values).
//   Arguments narrower than int (BYTE, WORD, WCHAR, char, short, bool) arrive promoted to int with their
//   value kept, as in C: %d of BYTE 200 prints 200, %x of signed char -1 prints ffffffff; 'h' and 'hh'
//   then narrow them again. A 32- or 64-bit argument's own width gives the reinterpretation between
//   signed and unsigned conversions, so %u of LONG -1 prints 4294967295 and %d of DWORD 0xFFFFFFFF -1.
// - '#' with %f %e %g always prints a decimal point, and %g then keeps its trailing zeros; with %x %X
//   it prefixes 0x / 0X to a value that is not 0, with %o it gives a leading 0.
// - A conversion with no argument left prints as a null text or 0; arguments beyond the format are
//   ignored. A conversion given an argument of another kind converts it (an integer for %f, a character
//   code for %d, a character for %s); a text given to a numeric conversion prints 0, a number given to %s
//   prints "(null)". Unknown conversions are copied as is.
// - Independent of the locale: the decimal point is always '.'.
// - Accepts integers of every width (and bool, and enumerations as their underlying type), double and
//   float, WCHAR and char (as characters, or their codes under %d/%x), const/non-const WCHAR* and char*
//   texts, other pointers (for %p), and any class that converts to const WCHAR* (such as the module's
//   string class). Anything else does not compile.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/base/types.h"

class FormatArg {
public:
    enum class Kind { None, Signed, Unsigned, Double, WideChar, NarrowChar, WideText, NarrowText, Pointer };

    FormatArg() = default;

    template <std::integral T>
    FormatArg(T v) {  // NOLINT(google-explicit-constructor)
        if constexpr (sizeof(T) < sizeof(int)) {
            // Promoted to int with its value kept, as C passes it through "...".
            const int promoted = v;
            m_bits = static_cast<uint64_t>(static_cast<int64_t>(promoted));
            m_bytes = sizeof(int);
            if constexpr (std::is_same_v<T, WCHAR>)
                m_kind = Kind::WideChar;
            else if constexpr (std::is_same_v<T, char>)
                m_kind = Kind::NarrowChar;
            else
                m_kind = Kind::Signed;
        } else if constexpr (std::is_signed_v<T>) {
            m_kind = Kind::Signed;
            m_bits = static_cast<uint64_t>(static_cast<int64_t>(v));
            m_bytes = sizeof(T);
        } else {
            m_kind = Kind::Unsigned;
            m_bits = static_cast<uint64_t>(v);
            m_bytes = sizeof(T);
        }
    }
    template <class T>
    requires std::is_enum_v<T> FormatArg(T v)
        : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}  // NOLINT(google-explicit-constructor)
    FormatArg(double v) : m_kind(Kind::Double), m_number(v) {}     // NOLINT(google-explicit-constructor)
    FormatArg(float v) : m_kind(Kind::Double), m_number(v) {}      // NOLINT(google-explicit-constructor)
    FormatArg(const WCHAR* s)
        : m_kind(Kind::WideText), m_pointer(s) {}  // NOLINT(google-explicit-constructor)
    FormatArg(const char* s)
        : m_kind(Kind::NarrowText), m_pointer(s) {}  // NOLINT(google-explicit-constructor)
    FormatArg(std::nullptr_t)
        : m_kind(Kind::Pointer), m_pointer(nullptr) {}  // NOLINT(google-explicit-constructor)
    template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, WCHAR> && !std::is_same_v<std::remove_cv_t<T>, char>)
        FormatArg(T* p)
        : m_kind(Kind::Pointer), m_pointer(p) {}  // NOLINT(google-explicit-constructor)
    template <class T>
    requires(std::is_class_v<T>&& std::is_convertible_v<const T&, const WCHAR*>) FormatArg(const T& s)
        : FormatArg(static_cast<const WCHAR*>(s)) {}  // NOLINT(google-explicit-constructor)

    Kind kind() const { return m_kind; }
    // The integer value sign- or zero-extended from the argument's (promoted) width.
    uint64_t bits() const { return m_bits; }
    unsigned bytes() const { return m_bytes; }
    double number() const { return m_number; }
    const void* pointer() const { return m_pointer; }

private:
    Kind m_kind = Kind::None;
    uint64_t m_bits = 0;
    unsigned m_bytes = 0;
    double m_number = 0;
    const void* m_pointer = nullptr;
};

// The untyped core behind FormatText; args holds count entries.
int FormatTextArgs(WCHAR* out, size_t capacity, const WCHAR* format, const FormatArg* args, size_t count);

template <class... Args>
int FormatText(WCHAR* out, size_t capacity, const WCHAR* format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return FormatTextArgs(out, capacity, format, list, sizeof...(Args));
}
