// The UTF-16 C runtime the module calls, on WCHAR (char16_t) texts, under the CRT's own names in
// namespace crt. Independent of the locale: case folding and character classes cover ASCII only, as the
// module's comparisons of names, keys and hexadecimal texts expect.
//
// Contract (as the C runtime; callers must guarantee what the C runtime requires):
// - Texts are zero-terminated; pointers are non-null unless a call says otherwise. Destinations are large
//   enough (these calls do not know the size of the destination).
// - wcsncpy pads with zeros up to n and does not terminate when the source has n or more characters.
// - wcscmp/wcsncmp compare code units as unsigned 16-bit values; _wcsicmp/_wcsnicmp fold 'A'..'Z' to
//   'a'..'z' first. Results are < 0, 0 or > 0.
// - wcstok keeps its position in *state (no hidden static): pass the text on the first call, null after;
//   it writes zeros into the text, as the C runtime does.
// - wcstoul/wcstol read optional spaces, an optional sign, an optional "0x" (base 16 or 0) and digits;
//   results are 32-bit (ULONG/LONG) as on Windows. Out of range gives 0xFFFFFFFF (wcstoul) or LONG_MIN/
//   LONG_MAX (wcstol); wcstoul of "-n" gives the negated value modulo 2^32. *end (when end is not null)
//   points after the last character used, or at the text when nothing was read.
// - _wtoi/_wtol read a decimal number the same way as wcstol(text, nullptr, 10).
// - wcstod reads a decimal floating-point text with '.' as the point, whatever the locale.
// - _wcsupr/_wcslwr change the text in place and return it.
#pragma once

#include "platform/base/types.h"

namespace crt {

size_t wcslen(const WCHAR* s);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n);

int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);

const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub);
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub);
const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set);
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set);
size_t wcsspn(const WCHAR* s, const WCHAR* set);
size_t wcscspn(const WCHAR* s, const WCHAR* set);

WCHAR* wcstok(WCHAR* s, const WCHAR* delim, WCHAR** state);

ULONG wcstoul(const WCHAR* s, WCHAR** end, int base);
LONG wcstol(const WCHAR* s, WCHAR** end, int base);
double wcstod(const WCHAR* s, WCHAR** end);
int _wtoi(const WCHAR* s);
LONG _wtol(const WCHAR* s);

WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);
WCHAR* _wcsupr(WCHAR* s);
WCHAR* _wcslwr(WCHAR* s);

bool iswdigit(WCHAR c);
bool iswxdigit(WCHAR c);
bool iswspace(WCHAR c);
bool iswalpha(WCHAR c);
bool iswalnum(WCHAR c);

}  // namespace crt
