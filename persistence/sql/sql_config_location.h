// TSqlConfigLocation: a configuration database (catalog) on an SQL Server; an empty server name is the
// local server.
#pragma once

#include "persistence/store/config_location.h"

class TSqlConfigLocation : public TConfigLocation {
public:
    TSqlConfigLocation(const WCHAR* databaseName, const WCHAR* serverName)
        : databaseName(databaseName), serverName(serverName) {}

    uint32_t GetType() const override { return kConfigLocationSql; }

    const TStringEx& GetDatabaseName() const { return databaseName; }
    const TStringEx& GetServerName() const { return serverName; }

private:
    TStringEx databaseName;
    TStringEx serverName;
};
