// TRegistryConfigStore: one entity's configuration in a registry key (local or on another machine),
// through TRegistry, which opens and closes its keys on every call.
//
// The entity's root is the key path; folder f is the sub-key "<key path>\f"; Int, Str and Bin values are
// REG_DWORD, REG_SZ and REG_BINARY. The header is a set of values at the key path ("Type", "Name",
// "NameTimestamp", ...) and the schema version the REG_DWORD "Version" there; EnumValues at the root
// leaves them out. GetValueSize of a Str value counts its terminating zero.
//
// Unit of work: BeginWork starts a registry transaction of the calling thread, so that every call of
// the store (and any other registry call of that thread) joins it until EndWork commits it or rolls it
// back. A store destroyed with its work still open rolls it back. The registry provider does this for
// every store it opens (registry_config_database.h). Work that only reads takes no lock and reads one
// snapshot of the hive. As any unit begins, the entity's key with everything below it is read in a few
// statements whatever its number of keys, and the unit's reads are answered from that (a bounded subtree;
// a bigger one is read call by call) until the unit writes: a load's reads, and what a save reads before
// it writes. A unit in which the hive itself could not be read (a damaged or unreachable hive)
// is not kept: its reads may have left defaults in place of stored values. REQUIRES: EndWork and the
// destructor run on the thread that called BeginWork (asserted in debug builds; elsewhere the work is left to
// that thread).
#pragma once

#include <cstdint>
#include <string>

#include "Os/thread_affinity.h"
#include "core/registry.h"
#include "persistence/registry/registry_store_snapshot.h"
#include "persistence/store/config_store.h"

class TRegistryConfigStore : public TConfigStore {
public:
    // keyPath: the entity's key below the root; rootCode: a TRegistry root code; machine: empty for the
    // local machine.
    TRegistryConfigStore(const WCHAR* keyPath, uint32_t rootCode, const TGuid& guid,
                         const TStringEx& machine);
    ~TRegistryConfigStore() override;

    using TConfigStore::CreateFolder;

    // The header and a GetString that fails leave out as it was, including when the key exists.
    uint32_t GetString(const WCHAR* folder, const WCHAR* name, TStringEx& out) override;
    uint32_t SetString(const WCHAR* folder, const WCHAR* name, const WCHAR* text) override;
    uint32_t GetDword(const WCHAR* folder, const WCHAR* name, uint32_t* out) override;
    uint32_t SetDword(const WCHAR* folder, const WCHAR* name, uint32_t value) override;
    uint32_t GetBinary(const WCHAR* folder, const WCHAR* name, void* buffer, uint32_t* size) override;
    // Null data deletes the value.
    uint32_t SetBinary(const WCHAR* folder, const WCHAR* name, const void* data, uint32_t size) override;
    // 1 when "Type" was read; a stored type 254 leaves the EntityType presence bit clear.
    uint32_t GetEntityConfig(TEntity& entity) override;
    // 1 only when every write succeeded.
    uint32_t SetEntityConfig(const TEntity& entity) override;
    uint32_t GetValueSize(const WCHAR* folder, const WCHAR* name, uint32_t* size) override;
    uint32_t CreateFolder(const WCHAR* parent, const WCHAR* name) override;
    uint32_t EnumSubFolders(const WCHAR* folder, WCHAR**& names, uint32_t* count) override;
    uint32_t DeleteFolder(const WCHAR* folder) override;
    uint32_t EnumValues(const WCHAR* folder, WCHAR**& names, uint32_t* count) override;
    uint32_t GetValueType(const WCHAR* folder, const WCHAR* name, uint32_t* type) override;
    uint32_t DeleteEntity() override;
    // *version is 0 unless a version is stored.
    uint32_t ReadVersion(uint32_t* version) override;
    uint32_t WriteVersion(const uint32_t* version) override;
    uint32_t IsRegistry() const override { return 1; }

    // Starts the store's unit of work on the calling thread (reading: one that only reads); false when
    // one is open already or the transaction cannot start.
    bool BeginWork(bool reading = false);
    // Commits (keep) or rolls back the unit of work. True when the work was kept (keep) or undone; false
    // when no work is open, when called on another thread, when the hive could not be read during the
    // work, or when the commit failed (then nothing of the work is kept).
    bool EndWork(bool keep);
    // The registry error that kept the work from reading the hive, ERROR_SUCCESS while none did.
    LONG GetHiveFailure() const { return hiveFailure; }

    const TStringEx& GetKeyPath() const { return keyPath; }

private:
    // The key of a folder: the key path for the root, else "<key path>\folder"; null for a folder that
    // is not a valid path. Valid until the next call.
    const WCHAR* FolderKey(const WCHAR* folder);
    // FolderKey, and the value name checked.
    const WCHAR* ValueKey(const WCHAR* folder, const WCHAR* name);
    // The one way every read of a value goes: the unit's snapshot answers while it holds (fromSnapshot gets
    // the value and, when bytes is asked for, its bytes), else the registry does (fromRegistry gets the
    // value's key). A value whose bytes the snapshot does not hold, and anything it cannot tell, is read from
    // the registry. Each answers true only for a value really read and of the type it reads; an invalid name
    // or path, a missing value and a failed read answer 0 with the caller's output as it was.
    template <class FromSnapshot, class FromRegistry>
    uint32_t ReadValue(const WCHAR* folder, const WCHAR* name, bool bytes, FromSnapshot fromSnapshot,
                       FromRegistry fromRegistry);
    // The same for a folder's names (fromSnapshot lists those of a snapshot's folder, fromRegistry those of a
    // key); the header's values left out at the root when asked. A failure hands nothing out.
    template <class FromSnapshot, class FromRegistry>
    uint32_t ReadNames(const WCHAR* folder, bool skipHeaderAtRoot, WCHAR**& names, uint32_t* count,
                       FromSnapshot fromSnapshot, FromRegistry fromRegistry);

    // Passes a read's result on, noting a failure of the hive itself (as opposed to a missing value or
    // key). Writes are not noted: one that fails makes its caller fail, and a write the unit could not
    // make (a load's upgrade meeting a writer) must not cost the load.
    bool Checked(bool ok);
    // A typed read's result: true only when the value itself was read (TRegistry answers true also for a
    // value of another type, or one larger than the buffer, having read nothing).
    bool ReadWhole(bool ok);

    // A reading unit's view of the entity, read when the unit began; its reads are answered from it.
    TRegistryStoreSnapshot* Snapshot() { return snapshot.Holds() ? &snapshot : nullptr; }

    TRegistry registry;
    TRegistryStoreSnapshot snapshot;
    LONG hiveFailure = 0;
    uint32_t rootCode;
    TStringEx keyPath;
    std::u16string lastFolder;  // the folder whose key folderKey holds
    std::u16string folderKey;   // "<key path>\<folder>"; its first folderPrefix units, once joined, stay
    size_t folderPrefix = 0;
    bool working = false;
    TThreadAffinity workThread;  // bound by BeginWork
};
