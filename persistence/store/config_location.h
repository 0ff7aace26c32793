// TConfigLocation: where a configuration database lies, for CreateConfigDatabase (config_database.h).
// Callers describe the database; they never name a provider class.
#pragma once

#include <cstdint>

#include "core/string_ex.h"
#include "platform/base/types.h"

// Location kinds, as GetType answers them.
inline constexpr uint32_t kConfigLocationSql = 1;
inline constexpr uint32_t kConfigLocationRegistry = 2;
inline constexpr uint32_t kConfigLocationXml = 3;

class TConfigLocation {
public:
    TConfigLocation() = default;
    TConfigLocation(const TConfigLocation&) = delete;
    TConfigLocation& operator=(const TConfigLocation&) = delete;
    virtual ~TConfigLocation() = default;

    virtual uint32_t GetType() const = 0;
};

// A registry subtree: the key path below a root (a TRegistry root code) on a machine (empty: this one).
class TRegistryConfigLocation : public TConfigLocation {
public:
    TRegistryConfigLocation(const WCHAR* rootKeyPath, uint32_t rootCode, const WCHAR* computerName)
        : computerName(computerName), rootKeyPath(rootKeyPath), rootCode(rootCode) {}

    uint32_t GetType() const override { return kConfigLocationRegistry; }

    const TStringEx& GetComputerName() const { return computerName; }
    const TStringEx& GetRootKeyPath() const { return rootKeyPath; }
    uint32_t GetRootCode() const { return rootCode; }

private:
    TStringEx computerName;
    TStringEx rootKeyPath;
    uint32_t rootCode;
};
