// TStoreUnit: one unit of work on an entity's store, from the provider's open to its one release.
#pragma once

#include "core/guid.h"
#include "persistence/store/config_database.h"

class TStoreUnit {
public:
    enum Access { kReadWrite, kReadOnly };

    // Opens the entity's store (kReadOnly: for a unit that only reads); a null provider opens nothing.
    TStoreUnit(TConfigDatabase* provider, const TGuid& guid, Access access = kReadWrite)
        : provider(provider), store(Open(provider, guid, access)) {}
    // Takes over a store that provider opened.
    TStoreUnit(TConfigDatabase* provider, TConfigStore* store) : provider(provider), store(store) {}
    TStoreUnit(const TStoreUnit&) = delete;
    TStoreUnit& operator=(const TStoreUnit&) = delete;
    // A unit that was not finished failed.
    ~TStoreUnit() { Finish(false); }

    explicit operator bool() const { return store != nullptr; }
    TConfigStore& operator*() const { return *store; }
    TConfigStore* operator->() const { return store; }

    // Releases the store: ReleaseStoreOk when ok, and then true only when the provider kept the work;
    // ReleaseStoreFailed and false otherwise. A released or empty unit answers false.
    bool Finish(bool ok) {
        if (!store) return false;
        TConfigStore* released = store;
        store = nullptr;
        if (ok) return provider->ReleaseStoreOk(released) != 0;
        provider->ReleaseStoreFailed(released);
        return false;
    }

private:
    static TConfigStore* Open(TConfigDatabase* provider, const TGuid& guid, Access access) {
        if (!provider) return nullptr;
        return access == kReadOnly ? provider->OpenEntityStoreForReading(guid)
                                   : provider->OpenEntityStore(guid);
    }

    TConfigDatabase* provider;
    TConfigStore* store;
};
