#include "Os/local_clock.h"

#include <atomic>
#include <ctime>

namespace os {
namespace {

void SystemLocalTime(SYSTEMTIME* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    out->wYear = static_cast<WORD>(local.tm_year + 1900);
    out->wMonth = static_cast<WORD>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    out->wDay = static_cast<WORD>(local.tm_mday);
    out->wHour = static_cast<WORD>(local.tm_hour);
    out->wMinute = static_cast<WORD>(local.tm_min);
    out->wSecond = static_cast<WORD>(local.tm_sec);
    out->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

std::atomic<LocalTimeSource> g_source{nullptr};

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

void GetLocalTime(SYSTEMTIME* out) {
    LocalTimeSource source = g_source.load(std::memory_order_acquire);
    (source ? source : SystemLocalTime)(out);
}

LocalTimeSource SetLocalTimeSource(LocalTimeSource source) { return g_source.exchange(source, std::memory_order_acq_rel); }

int DayOfYear(int year, int month, int day) {
    return kDaysBeforeMonth[month - 1] + (month > 2 && IsLeap(year) ? 1 : 0) + day - 1;
}

int DayOfWeek(int year, int month, int day) {
    // Days since 1 January of year 1 (a Monday) in the proleptic Gregorian calendar.
    const long y = year - 1;
    const long days = y * 365 + y / 4 - y / 100 + y / 400 + DayOfYear(year, month, day);
    return static_cast<int>((days + 1) % 7);
}

}  // namespace os
