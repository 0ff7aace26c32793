// The four schema steps of the upgrade chain, one per threshold, in the order they run.
//
// Their conversions are not built yet: each step answers false without touching the store, so a store of
// an older version is neither converted nor stamped current, and loads and saves treat it as not upgraded.
#pragma once

#include "persistence/config_converter.h"

// Built for stores below 0x00020096.
class TConfigConverter20096 : public TConfigConverter {
public:
    using TConfigConverter::TConfigConverter;
    bool Convert(TConfigStore* store, TConfigDatabase* provider) override;
};

// Built for stores below 0x0002009F.
class TConfigConverter2009F : public TConfigConverter {
public:
    using TConfigConverter::TConfigConverter;
    bool Convert(TConfigStore* store, TConfigDatabase* provider) override;
};

// Built for stores below 0x000200D6.
class TConfigConverter200D6 : public TConfigConverter {
public:
    using TConfigConverter::TConfigConverter;
    bool Convert(TConfigStore* store, TConfigDatabase* provider) override;
};

// Built for stores below 0x0002014F.
class TConfigConverter2014F : public TConfigConverter {
public:
    using TConfigConverter::TConfigConverter;
    bool Convert(TConfigStore* store, TConfigDatabase* provider) override;
};
