/*
 * Builds configuration database providers, either from a location or as a copy of an existing
 * provider, and answers whether an entity is stored. Each factory path picks the concrete provider
 * from the reported kind and checks the downcast. It then builds the provider from the settings
 * that the location or source exposes and passes it through Initialised, so callers get either a
 * provider whose Init succeeded or null. FindEntity reads only the header through a reading store
 * and releases that store before it decides.
 */
#include "persistence/store/config_database.h"

#include "core/entity.h"
#include "persistence/registry/registry_config_database.h"
#include "persistence/sql/sql_config_database.h"
#include "persistence/sql/sql_config_location.h"
#include "persistence/xml/xml_config_database.h"
#include "persistence/xml/xml_config_location.h"

namespace {

// A provider whose Init answers 0 is destroyed here and null is returned; a null provider passes
// through unchanged.
std::unique_ptr<TConfigDatabase> Initialised(std::unique_ptr<TConfigDatabase> provider) {
    if (provider && !provider->Init()) provider.reset();
    return provider;
}

}  // namespace

TEntityPresence TConfigDatabase::FindEntity(const TGuid& guid) {
    TConfigStore* store = OpenEntityStoreForReading(guid);
    if (!store) return TEntityPresence::kUnreadable;
    // GetEntityConfig overwrites the GUID with the store's, so the null GUID here is only a
    // placeholder; only the call's result is used.
    TEntity header(GUID_NULL);
    const bool found = store->GetEntityConfig(header) != 0;
    // The store is released whether or not the header was found, because every opened store is
    // released exactly once; a release that cannot be kept makes the answer kUnreadable even when
    // a header was read.
    const bool kept = ReleaseStoreOk(store) != 0;
    if (!kept) return TEntityPresence::kUnreadable;
    return found ? TEntityPresence::kStored : TEntityPresence::kAbsent;
}

std::unique_ptr<TConfigDatabase> CreateConfigDatabase(const TConfigLocation* location) {
    if (!location) return nullptr;
    switch (location->GetType()) {
        case kConfigLocationSql: {
            // The kind from GetType is confirmed by the cast; a location whose class does not
            // match its kind yields null rather than a provider built from the wrong settings.
            const auto* sql = dynamic_cast<const TSqlConfigLocation*>(location);
            if (!sql) return nullptr;
            return Initialised(
                std::make_unique<TSqlConfigDatabase>(sql->GetDatabaseName(), sql->GetServerName()));
        }
        case kConfigLocationRegistry: {
            const auto* registry = dynamic_cast<const TRegistryConfigLocation*>(location);
            if (!registry) return nullptr;
            return Initialised(std::make_unique<TRegistryConfigDatabase>(
                registry->GetRootKeyPath(), registry->GetRootCode(), registry->GetComputerName()));
        }
        case kConfigLocationXml: {
            const auto* xml = dynamic_cast<const TXmlConfigLocation*>(location);
            if (!xml) return nullptr;
            return Initialised(
                std::make_unique<TXmlConfigDatabase>(xml->GetDocument(), xml->GetRootName(), xml->GetFile()));
        }
        default:
            return nullptr;
    }
}

std::unique_ptr<TConfigDatabase> CloneConfigDatabase(const TConfigDatabase* source) {
    if (!source) return nullptr;
    // The flags are tried in the order registry, SQL, XML; the first nonzero flag decides, and the
    // cast must agree with it or the result is null.
    if (source->IsRegistry()) {
        const auto* registry = dynamic_cast<const TRegistryConfigDatabase*>(source);
        if (!registry) return nullptr;
        return Initialised(std::make_unique<TRegistryConfigDatabase>(
            registry->GetRootKeyPath(), registry->GetRootCode(), registry->GetComputerName()));
    }
    if (source->IsSql()) {
        const auto* sql = dynamic_cast<const TSqlConfigDatabase*>(source);
        if (!sql) return nullptr;
        return Initialised(
            std::make_unique<TSqlConfigDatabase>(sql->GetDatabaseName(), sql->GetServerName()));
    }
    if (source->IsXml()) {
        const auto* xml = dynamic_cast<const TXmlConfigDatabase*>(source);
        if (!xml) return nullptr;
        return Initialised(
            std::make_unique<TXmlConfigDatabase>(xml->GetDocument(), xml->GetRootName(), xml->GetFile()));
    }
    return nullptr;
}

void ReleaseConfigDatabase(TConfigDatabase** holder) {
    if (!holder) return;
    // Deleting a null provider does nothing; *holder is set to null either way, so the caller
    // keeps no dangling pointer.
    delete *holder;
    *holder = nullptr;
}
