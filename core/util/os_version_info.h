// TOsVersion: which Windows version the process runs on, as GetVersionExW answers (platform/kernel/
// os_version.h: NT 5.1 here unless a setting or a test says otherwise).
//
// The constructor and Refresh ask for the extended record first and, when that fails, for the short one
// (in the record's first 276 bytes); `valid` is false when both fail, `extended` tells which answered.
// Callers read m_info.dwPlatformId and m_info.dwMajorVersion.
#pragma once

#include "platform/kernel/os_version.h"

class TOsVersion {
public:
    TOsVersion();
    virtual ~TOsVersion() = default;

    // Whether a query succeeded.
    bool Refresh();

    bool m_bValid = false;
    bool m_bExtended = false;
    OSVERSIONINFOEXW m_info{};
};
