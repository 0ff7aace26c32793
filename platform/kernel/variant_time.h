// OLE automation dates (DATE): days since 1899-12-30 00:00, the fraction's magnitude giving the time of day
// (-1.25 is 1899-12-29 06:00; values between -1 and 0 are times of 1899-12-30).
//
// Contract:
// - SystemTimeToVariantTime: TRUE and the date for years 100..9999 with every member in range (day within
//   the month); the milliseconds and the day of week are ignored, so the result holds whole seconds.
//   FALSE, output untouched, otherwise or for null pointers.
// - VariantTimeToSystemTime: rounds to the nearest second (halves up), milliseconds 0, day of week set;
//   TRUE for dates from 100-01-01 to 9999-12-31 23:59:59 after rounding; FALSE, output untouched, otherwise
//   (NaN and infinities included).
#pragma once

#include "platform/base/types.h"

INT SystemTimeToVariantTime(const SYSTEMTIME* systemTime, DATE* variantTime);
INT VariantTimeToSystemTime(DATE variantTime, SYSTEMTIME* systemTime);
