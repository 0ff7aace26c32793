// TRegistryConfigDatabase: the provider over a registry subtree. Each entity's store is the key
// "<root key path>\{GUID}"; the global store is the root key path itself.
//
// Every store it opens starts a registry transaction of the opening thread (TRegistryConfigStore::
// BeginWork): ReleaseStoreOk commits it, ReleaseStoreFailed rolls it back, so a save that fails or a
// process that dies part-way leaves the entity as it was. A store opened for reading reads one snapshot
// and takes no lock, so a load never waits for a writer. A unit in which the hive could not be used is
// not kept (ReleaseStoreOk answers 0), so a load from a damaged hive fails instead of answering defaults.
// Stores opened while another is open on the same thread join the outer unit of work, which commits when the
// last of them is released. Stores open for any GUID: a missing key only makes the reads fail. The provider
// itself holds nothing between calls.
#pragma once

#include <cstdint>

#include "persistence/store/config_database.h"

class TRegistryConfigDatabase : public TConfigDatabase {
public:
    TRegistryConfigDatabase(const WCHAR* rootKeyPath, uint32_t rootCode, const WCHAR* computerName);

    TConfigStore* OpenEntityStore(const TGuid& guid) override;
    TConfigStore* OpenEntityStoreForReading(const TGuid& guid) override;
    // Stored when the entity's key holds "Type"; absent when the key or "Type" is missing (or "Type" is
    // not a number); unreadable when the hive could not be read.
    TEntityPresence FindEntity(const TGuid& guid) override;
    TConfigStore* OpenGlobalStore() override;
    void ReleaseStoreFailed(TConfigStore* store) override;
    uint32_t ReleaseStoreOk(TConfigStore* store) override;
    // The GUIDs of the root's sub-keys whose names parse as braced GUIDs (the null GUID left out), in
    // enumeration order, read from one snapshot; 1, also when the root key is missing. 0, with the list
    // empty, when the hive could not be read part-way.
    uint32_t EnumEntities(TGuidList& guids) override;
    uint32_t IsRegistry() const override { return 1; }
    // The rule EnumEntities lists by: true, with guid set, when a sub-key's name stores an entity.
    [[nodiscard]] static bool IsEntityKeyName(const WCHAR* name, TGuid& guid);

    const TStringEx& GetComputerName() const { return computerName; }
    const TStringEx& GetRootKeyPath() const { return rootKeyPath; }
    uint32_t GetRootCode() const { return rootCode; }

private:
    TConfigStore* OpenStore(const WCHAR* keyPath, const TGuid& guid, bool reading);
    bool EntityKey(const TGuid& guid, TStringEx& keyPath) const;

    TStringEx computerName;
    TStringEx rootKeyPath;
    uint32_t rootCode;
};
