/*
 * Builds configuration providers, either from a location or as a fresh copy of an existing
 * provider, and passes each one through Init. It hands back null when Init fails, when the input
 * is null, when the kind is not handled, or when the object's class does not match its kind.
 */
#include "persistence/config_database.h"

#include "persistence/registry_config_database.h"
#include "persistence/xml_config_database.h"
#include "persistence/xml_config_location.h"

namespace {

std::unique_ptr<TConfigDatabase> Initialised(std::unique_ptr<TConfigDatabase> provider) {
    if (provider && !provider->Init()) provider.reset();
    return provider;
}

}  // namespace

// The SQL Server (kind 1) and XML (kind 3) providers join here when they are built.
std::unique_ptr<TConfigDatabase> CreateConfigDatabase(const TConfigLocation* location) {
    if (!location) return nullptr;
    switch (location->GetType()) {
        case kConfigLocationRegistry: {
            // The type code alone is not relied on: a location whose class does not match it gives
            // null.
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
    // The clone is a new provider built from the source's three settings and initialised anew, and
    // nothing else of the source's state is carried over.
    if (source->IsRegistry()) {
        const auto* registry = dynamic_cast<const TRegistryConfigDatabase*>(source);
        if (!registry) return nullptr;
        return Initialised(std::make_unique<TRegistryConfigDatabase>(
            registry->GetRootKeyPath(), registry->GetRootCode(), registry->GetComputerName()));
    }
    if (source->IsXml()) {
        const auto* xml = dynamic_cast<const TXmlConfigDatabase*>(source);
        if (!xml) return nullptr;
        return Initialised(std::make_unique<TXmlConfigDatabase>(xml->GetDocument(), xml->GetRootName(), xml->GetFile()));
    }
    return nullptr;
}

void ReleaseConfigDatabase(TConfigDatabase** holder) {
    if (!holder) return;
    // Nulling the holder after the delete means a second release of the same holder deletes a null
    // pointer, which does nothing.
    delete *holder;
    *holder = nullptr;
}
