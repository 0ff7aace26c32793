// Helpers that the stored layouts of the entity classes share: folder paths, the tally of a save's
// writes, and companion timestamps read into an entity.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/string_ex.h"
#include "persistence/config_store.h"
#include "persistence/config_store_timestamp.h"

// parent\name, joined (never formatted, so no length limit can cut it); name alone for a null or empty
// parent (the root).
inline TStringEx JoinFolder(const WCHAR* parent, const WCHAR* name) {
    TStringEx path;
    if (parent && *parent) {
        path = parent;
        path += u"\\";
    }
    path += name;
    return path;
}

// The writes of one save: the save succeeds only when every one of them did, so a value or folder that
// could not be written fails the save and its unit of work is rolled back.
class TStoreWrites {
public:
    explicit TStoreWrites(bool baseSaved = true) : ok(baseSaved) {}

    // Notes one store answer (nonzero: success) or one sub-save's result; whether it succeeded.
    bool operator()(uint32_t answer) {
        ok = ok && answer != 0;
        return answer != 0;
    }
    bool Ok() const { return ok; }

private:
    bool ok;
};

// Reads the companion timestamp name at the root into the entity through its setter; a missing or
// malformed value leaves the entity's timestamp as it was.
template <class E>
void ReadTimestamp(TConfigStore& store, const WCHAR* name, E& entity, void (E::*set)(TDateTime)) {
    TDateTime stamp;
    if (GetTimestamp(store, nullptr, name, stamp)) (entity.*set)(stamp);
}
