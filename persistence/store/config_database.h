// TConfigDatabase: a configuration database provider (SQL Server, a registry subtree or an XML document).
// It opens the store of one entity by GUID, or its global store, takes every store back at the end of its
// unit of work, and lists the stored entities.
//
// Contract:
// - A store from OpenEntityStore or OpenGlobalStore belongs to the caller until it is handed to
//   ReleaseStoreOk (the work succeeded) or ReleaseStoreFailed (it failed); then it belongs to the
//   provider again and the caller must not touch it. Every opened store is released exactly once, on the
//   thread that opened it.
// - A provider's unit of work is atomic where its database allows: the registry provider keeps
//   everything done through a store (and on that thread) between open and ReleaseStoreOk, and undoes it
//   on ReleaseStoreFailed or when the process dies first.
// - A store of another provider kind handed to a release is left alone; a null store is ignored.
// - Providers are used by one thread at a time unless a provider says otherwise.
#pragma once

#include <cstdint>
#include <memory>

#include "core/guid.h"
#include "core/guid_list.h"
#include "persistence/store/config_location.h"
#include "persistence/store/config_store.h"

// Whether a database holds an entity: stored, not stored, or it cannot tell because it could not be read.
enum class TEntityPresence { kStored, kAbsent, kUnreadable };

class TConfigDatabase {
public:
    TConfigDatabase() = default;
    TConfigDatabase(const TConfigDatabase&) = delete;
    TConfigDatabase& operator=(const TConfigDatabase&) = delete;
    virtual ~TConfigDatabase() = default;

    // Nonzero when the provider can be used.
    [[nodiscard]] virtual uint32_t Init() { return 1; }
    // The store of that entity, or null.
    [[nodiscard]] virtual TConfigStore* OpenEntityStore(const TGuid& guid) = 0;
    // The store of that entity for a unit of work that only reads (a load); a provider whose reads need
    // nothing else answers OpenEntityStore.
    [[nodiscard]] virtual TConfigStore* OpenEntityStoreForReading(const TGuid& guid) {
        return OpenEntityStore(guid);
    }
    // Whether the entity is stored. This default reads the header through a store for reading and cannot
    // tell a header that is missing from one that cannot be read (both kAbsent); a provider that can tell
    // them apart answers kUnreadable for the second.
    [[nodiscard]] virtual TEntityPresence FindEntity(const TGuid& guid);
    // The store of the data that belongs to no entity; null when the provider has none.
    [[nodiscard]] virtual TConfigStore* OpenGlobalStore() = 0;
    // Ends a unit of work that failed: nothing of it is kept where the provider can undo it.
    virtual void ReleaseStoreFailed(TConfigStore* store) = 0;
    // Ends a unit of work that succeeded. Nonzero when the work is kept; 0 when it could not be (the
    // caller's operation then failed after all) or the store was not this provider's.
    [[nodiscard]] virtual uint32_t ReleaseStoreOk(TConfigStore* store) = 0;
    // Empties the list, then adds the GUID of every stored entity; nonzero on success (an enumeration that
    // fails part-way fails, with the list empty).
    [[nodiscard]] virtual uint32_t EnumEntities(TGuidList& guids) = 0;
    virtual uint32_t IsRegistry() const { return 0; }
    virtual uint32_t IsSql() const { return 0; }
    virtual uint32_t IsXml() const { return 0; }
};

// The initialised provider for a location; null for a null location, an unknown kind, a kind not built
// here, or a provider whose Init fails.
std::unique_ptr<TConfigDatabase> CreateConfigDatabase(const TConfigLocation* location);
// A new, initialised provider of the same kind and settings; null for a null source, an unknown kind or
// a failed Init.
std::unique_ptr<TConfigDatabase> CloneConfigDatabase(const TConfigDatabase* source);
// Destroys the provider that *holder points to, if any, and sets *holder to null.
void ReleaseConfigDatabase(TConfigDatabase** holder);
