// The calendar formatter behind TDateTime::Format and TTimeSpan::Format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/base/types.h"

// strftime for UTF-16 text, in the "C" locale whatever the process locale: %a %A %b %B %c %d %H %I %j %m %M
// %p %S %U %w %W %x %X %y %Y and %%, with '#' dropping leading zeros of numbers (not those of %X, where the
// platform ignores it). Other directives are copied as they are. Writes at most size characters,
// terminator included, and returns the count without it; when the text does not fit, writes the empty text
// and returns 0.
size_t FormatCalendarTime(WCHAR* out, size_t size, const WCHAR* format, const tm& time);

// One of the module's added directives and the number it stands for.
struct TDirectiveValue {
    const WCHAR* directive;  // such as u"%#s"
    const WCHAR* printAs;    // such as u"%03d"
    int64_t value;
};

// The steps shared by both Format operations: the format copied into the buffer, each added directive
// replaced in the order given (TDateTime::ReplaceDirective), then FormatCalendarTime over the result.
WCHAR* FormatWithDirectives(WCHAR* buffer, int size, const WCHAR* format, const TDirectiveValue* values,
                            size_t count, const tm& time);

// The text an invalid value formats as, cut to the buffer.
WCHAR* FormatInvalid(WCHAR* buffer, int size);
