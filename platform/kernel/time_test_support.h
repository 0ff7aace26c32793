// Test helpers for the calendar clock: a time zone, and a local time held still.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/kernel/system_time.h"

// Sets TZ for the lifetime of the object and restores the previous setting afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// Central European rules, fixed in the TZ string so the answers do not depend on the installed database.
inline constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Holds the local time still for the lifetime of the object: TZ is UTC and the calendar clock is frozen at
// the time given (its day of week is ignored). REQUIRES: a valid time from 1601 on.
class FakeLocalTime {
public:
    explicit FakeLocalTime(const SYSTEMTIME& now) { Set(now); }
    ~FakeLocalTime() { test_clock::UseRealSystemTime(); }
    FakeLocalTime(const FakeLocalTime&) = delete;
    FakeLocalTime& operator=(const FakeLocalTime&) = delete;

    void Set(const SYSTEMTIME& now) {
        FILETIME utc{};
        if (SystemTimeToFileTime(&now, &utc)) test_clock::SetFakeSystemTime(utc);
    }

private:
    ScopedTimeZone utc_{"UTC0"};
};
