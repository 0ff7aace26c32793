// What a reading unit of the registry store saw of its entity: the entity's key with everything below it,
// read in one go when the unit began (TRegistry::ReadSubtree), so that the load's reads are answered here
// instead of one registry call each.
//
// Answers are the registry's: folder and value names compare without case, sub-folders come in the
// registry's order (by folded name), values in theirs (by row). Where the snapshot cannot answer as the
// registry would (a value whose bytes it does not hold, a value name too long to be enumerated, anything
// below the entity's key when it holds the key's own values only), it says kAsk and the store asks the
// registry. The snapshot holds only while the calling thread has changed
// nothing in the registry since it was taken (registry::ChangesOfThisThread): a unit that writes asks the
// registry from then on. Used by one thread (the unit's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/registry/registry_subtree.h"

class TRegistryStoreSnapshot {
public:
    enum class TLookup { kFound, kMissing, kAsk };

    // The entity's key and everything below it, or (kKeyValues) its own values only: what lies below is
    // then asked of the registry.
    void Take(registry::Subtree&& tree, registry::SubtreeReach reach = registry::SubtreeReach::kWhole);
    // The entity's key is not there: every folder and value is missing.
    void TakeMissing();
    void Drop();
    // Whether it may answer: taken, and nothing changed by this thread since.
    bool Holds() const;

    // folder: a valid folder path of the store (null or empty for the entity's key itself).
    TLookup FindFolder(const WCHAR* folder, int* key);
    // *value valid until the snapshot is dropped.
    TLookup FindValue(const WCHAR* folder, const WCHAR* name, const registry::Subtree::Value** value);
    // A folder's sub-folders in the registry's order; kAsk when the snapshot does not hold them.
    TLookup SubFolders(int key, std::vector<std::u16string_view>& names) const;
    // A folder's value names in the registry's order; kAsk when one is too long for the registry's
    // enumeration (which would fail on it).
    TLookup ValueNames(int key, std::vector<std::u16string_view>& names) const;

    // A value's bytes, when the snapshot holds them all; null otherwise.
    const BYTE* Bytes(const registry::Subtree::Value& value) const;

private:
    struct Node {
        std::string fold;         // the folded name (not kept for the entity's key)
        uint32_t firstChild = 0;  // in children: this key's sub-keys, by folded name
        uint32_t children = 0;
        uint32_t firstValue = 0;  // in values: this key's values, by row
        uint32_t valueCount = 0;
    };
    int ChildNamed(int key, std::u16string_view name);

    registry::Subtree tree;
    std::vector<Node> nodes;               // one per key of tree, in its order
    std::vector<uint32_t> children;        // key indexes grouped by parent
    std::vector<uint32_t> values;          // value indexes grouped by key
    bool taken = false;
    bool missing = false;
    bool keyOnly = false;                  // the entity's own values only
    uint64_t changes = 0;                  // this thread's registry changes when taken
    std::u16string lastFolder;             // the folder last found, and its key
    int lastKey = -1;
    std::string scratch;                   // a folded name being looked for
};
