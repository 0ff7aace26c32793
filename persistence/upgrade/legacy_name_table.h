// The PTZ name tables (presets, patterns, auxiliaries) as stores older than 0x000200DE kept them: the
// number of names (tag 6), then per name its slot index (tag 1) and the name as ANSI text (tag 9). Only
// the schema upgrade reads this form. A table writes itself in the current form (wide names, tag 15), the
// one TPtzMap reads, so the upgrade reads the old form and writes the new one with one object.
//
// Slots, names and the count are TPtzMap's: a pair whose index lies at or past the slot count is read
// and dropped, an empty name leaves its slot empty, and only named slots are counted, so the count
// written always matches the pairs that follow it.
#pragma once

#include <cstdint>

#include "entities/video/ptz_map.h"

class TLegacyNameTable : public TPtzMap {
public:
    explicit TLegacyNameTable(uint32_t slots) : TPtzMap(slots) {}

    // Write: the current form. Read: the old form, replacing the table; a read that fails throws the typed
    // stream's exception and leaves the table as it was. flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
};

class TLegacyPresetNames : public TLegacyNameTable {
public:
    TLegacyPresetNames() : TLegacyNameTable(TPtzPresetMap::kCapacity) {}
};

class TLegacyPatternNames : public TLegacyNameTable {
public:
    TLegacyPatternNames() : TLegacyNameTable(TPtzPatternMap::kCapacity) {}
};

class TLegacyAuxNames : public TLegacyNameTable {
public:
    TLegacyAuxNames() : TLegacyNameTable(TPtzAuxMap::kCapacity) {}
};
