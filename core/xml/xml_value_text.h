// The text forms of typed values held as XML text (TXmlElement's child values).
//
// | kind      | written                                          | read | | integer   | decimal | the whole
// text a decimal within 32 bits       | | double    | the shortest form that reads back to the same    | a
// decimal number, exponent allowed, '.'       | |           | value, '.' as the point in every locale | | |
// boolean   | "TRUE" or "FALSE"                                | exactly "TRUE" or "FALSE" | | date-time |
// "%Y-%m-%d %H:%M:%S"                              | that form: 19 characters, digits between the  | | date
// | "%Y-%m-%d" (time 00:00:00)                       | separators, a date that exists and a time of  | | time
// | "%H:%M:%S" (date 1601-01-01)                     | day; below seconds 0                          |
// Numbers may be surrounded by XML white space (an indented file). Readers fail (out unchanged) on any
// other text. A null date-time is not written; an invalid one is written "Invalid datetime".
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/string_ex.h"
#include "platform/base/types.h"

enum class TXmlDateForm { DateTime, Date, Time };

void FormatXmlInt(int value, TStringEx& out);
bool ParseXmlInt(const WCHAR* text, int& out);
// A decimal integer within [low, high].
bool ParseXmlDecimal(const WCHAR* text, int64_t low, int64_t high, int64_t& out);
void FormatXmlDouble(double value, TStringEx& out);
bool ParseXmlDouble(const WCHAR* text, double& out);
const WCHAR* FormatXmlBool(bool value);
bool ParseXmlBool(const WCHAR* text, bool& out);
// False, out unchanged, for a null date-time.
bool FormatXmlDateTime(const TDateTime& value, TXmlDateForm form, TStringEx& out);
bool ParseXmlDateTime(const WCHAR* text, TXmlDateForm form, TDateTime& out);
