/*
 * Indexes a registry::Subtree that was read in one go, so a unit of work's reads of folders,
 * values and names can be answered without going to the registry. Take maps key ids to indexes and
 * keeps each key's children (sorted by folded name) and values (in row order) in flat arrays,
 * which each Node reaches through a first index and a count. A parent or key id that is not in the
 * tree drops the whole index. The snapshot holds only while registry::ChangesOfThisThread still
 * returns what it returned at Take, so a registry write on the thread ends it. Lookups answer
 * kFound, kMissing, or kAsk when only the registry can tell.
 */
#include "persistence/registry/registry_store_snapshot.h"

#include <algorithm>
#include <utility>

#include "persistence/store/config_store.h"
#include "platform/registry/registry_name.h"

namespace {

// The registry's enumeration reads names into a buffer of this many characters, terminator included.
constexpr size_t kEnumeratedNameBuffer = 512;

// Strings of different lengths never match; otherwise units are compared one by one, and only
// units that differ are folded with FoldNameChar.
bool SameWithoutCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && registry::FoldNameChar(a[i]) != registry::FoldNameChar(b[i])) return false;
    return true;
}

// True only when text equals s and ends right after it. The first difference returns, so a text
// shorter than s stops at its terminator and is never read past it.
bool SameText(const std::u16string& s, const WCHAR* text) {
    size_t i = 0;
    for (; i < s.size(); ++i)
        if (text[i] != s[i]) return false;
    return text[i] == u'\0';
}

}  // namespace

// Drop runs first, so a build that stops part way leaves the snapshot not taken. With kKeyValues
// only the entity key's own values are held, and folder lookups below it go to the registry.
void TRegistryStoreSnapshot::Take(registry::Subtree&& taken_tree, registry::SubtreeReach reach) {
    Drop();
    tree = std::move(taken_tree);
    keyOnly = reach == registry::SubtreeReach::kKeyValues;
    const size_t n = tree.keys.size();
    // An empty tree returns before taken is set, so Holds stays false and every read goes to the
    // registry.
    if (n == 0) return;
    // Key ids to indexes: parents come before their keys.
    std::vector<std::pair<int64_t, uint32_t>> ids;
    ids.reserve(n);
    for (uint32_t i = 0; i < n; ++i) ids.emplace_back(tree.keys[i].id, i);
    std::sort(ids.begin(), ids.end());
    auto indexOf = [&ids](int64_t id) -> int64_t {
        auto it = std::lower_bound(ids.begin(), ids.end(), std::make_pair(id, uint32_t{0}));
        return it != ids.end() && it->first == id ? it->second : -1;
    };
    nodes.resize(n);
    std::vector<std::pair<uint32_t, uint32_t>> parentOf;  // (parent index, key index)
    parentOf.reserve(n);
    // Starts at 1: key 0 is the entity's own key. It is given no parent and no folded name, and
    // every folder path is walked from it.
    for (uint32_t i = 1; i < n; ++i) {
        const int64_t parent = indexOf(tree.keys[i].parent);
        // A key whose parent is not in the tree leaves the index unusable, so the whole snapshot
        // is dropped.
        if (parent < 0) return Drop();
        nodes[i].fold = registry::FoldKey(tree.Name(tree.keys[i]));
        parentOf.emplace_back(static_cast<uint32_t>(parent), i);
    }
    // Sorting by parent, then by folded name, makes each parent's children contiguous and in fold
    // order, which ChildNamed's binary search relies on.
    std::sort(parentOf.begin(), parentOf.end(), [this](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : nodes[a.second].fold < nodes[b.second].fold;
    });
    children.reserve(parentOf.size());
    for (const auto& [parent, key] : parentOf) {
        Node& node = nodes[parent];
        // Only a parent's first child sets firstChild; because of the sort, its other children
        // follow right behind it.
        if (node.children == 0) node.firstChild = static_cast<uint32_t>(children.size());
        ++node.children;
        children.push_back(key);
    }
    std::vector<std::pair<uint32_t, uint32_t>> keyOf;  // (key index, value index)
    keyOf.reserve(tree.values.size());
    for (uint32_t v = 0; v < tree.values.size(); ++v) {
        const int64_t key = indexOf(tree.values[v].key);
        if (key < 0) return Drop();
        keyOf.emplace_back(static_cast<uint32_t>(key), v);
    }
    // Values are sorted by key, then by row, so each key's run comes out in the order the registry
    // gave it.
    std::sort(keyOf.begin(), keyOf.end(), [this](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : tree.values[a.second].row < tree.values[b.second].row;
    });
    values.reserve(keyOf.size());
    for (const auto& [key, value] : keyOf) {
        Node& node = nodes[key];
        if (node.valueCount == 0) node.firstValue = static_cast<uint32_t>(values.size());
        ++node.valueCount;
        values.push_back(value);
    }
    taken = true;
    // Recorded last; Holds compares the thread's change count against this value.
    changes = registry::ChangesOfThisThread();
}

// Stands for an entity key that does not exist: while it holds, every folder and value lookup
// answers kMissing without going to the registry.
void TRegistryStoreSnapshot::TakeMissing() {
    Drop();
    taken = true;
    missing = true;
    changes = registry::ChangesOfThisThread();
}

// Also clears the folder cache (lastFolder, lastKey), so a cached key index never points into a
// later tree.
void TRegistryStoreSnapshot::Drop() {
    tree = {};
    nodes = {};
    children = {};
    values = {};
    taken = false;
    missing = false;
    keyOnly = false;
    lastFolder.clear();
    lastKey = -1;
}

bool TRegistryStoreSnapshot::Holds() const {
    return taken && changes == registry::ChangesOfThisThread();
}

// A name longer than a key name can be cannot exist, so it returns -1. Otherwise the name is
// folded into scratch and binary-searched among the key's children by fold.
int TRegistryStoreSnapshot::ChildNamed(int key, std::u16string_view name) {
    if (name.size() > registry::kMaxKeyNameLength) return -1;
    scratch.clear();
    registry::AppendFoldKey(scratch, name);
    const Node& node = nodes[static_cast<size_t>(key)];
    const auto first = children.begin() + node.firstChild, last = first + node.children;
    auto it = std::lower_bound(first, last, scratch,
                               [this](uint32_t child, const std::string& fold) { return nodes[child].fold < fold; });
    return it != last && nodes[*it].fold == scratch ? static_cast<int>(*it) : -1;
}

TRegistryStoreSnapshot::TLookup TRegistryStoreSnapshot::FindFolder(const WCHAR* folder, int* key) {
    if (missing) return TLookup::kMissing;
    if (!folder || !*folder) {
        *key = 0;
        return TLookup::kFound;
    }
    // The root is answered even for a kKeyValues snapshot, because its values are held;
    // sub-folders are not held, so they go to the registry.
    if (keyOnly) return TLookup::kAsk;
    // A load reads folder by folder: each one is looked up once for its run of calls.
    if (lastFolder.empty() || !SameText(lastFolder, folder)) {
        lastFolder.clear();
        if (!TConfigStore::IsValidFolderPath(folder)) return TLookup::kMissing;
        int at = 0;
        const std::u16string_view path(folder);
        // Each backslash-separated part is looked up under the key found for the part before it,
        // so "A\B" is ChildNamed(0, "A") and then "B" below that key. A part that is not found
        // sets at to -1 and ends the walk.
        for (size_t start = 0; at >= 0 && start <= path.size();) {
            size_t end = path.find(u'\\', start);
            if (end == std::u16string_view::npos) end = path.size();
            at = ChildNamed(at, path.substr(start, end - start));
            start = end + 1;
        }
        // A folder that was not found is cached too, as key -1, so repeated calls on it answer
        // kMissing straight away.
        lastFolder = folder;
        lastKey = at;
    }
    if (lastKey < 0) return TLookup::kMissing;
    *key = lastKey;
    return TLookup::kFound;
}

TRegistryStoreSnapshot::TLookup TRegistryStoreSnapshot::FindValue(const WCHAR* folder, const WCHAR* name,
                                                                  const registry::Subtree::Value** value) {
    int key = 0;
    if (const TLookup found = FindFolder(folder, &key); found != TLookup::kFound) return found;
    const Node& node = nodes[static_cast<size_t>(key)];
    const std::u16string_view wanted(name);
    const uint32_t* first = values.data() + node.firstValue;
    const uint32_t* last = first + node.valueCount;
    // Mostly asked for in the case it was written in.
    for (const uint32_t* v = first; v != last; ++v) {
        if (tree.Name(tree.values[*v]) == wanted) {
            *value = &tree.values[*v];
            return TLookup::kFound;
        }
    }
    // Only reached when no exact match was found; the name is then matched without regard to case.
    for (const uint32_t* v = first; v != last; ++v) {
        if (SameWithoutCase(tree.Name(tree.values[*v]), wanted)) {
            *value = &tree.values[*v];
            return TLookup::kFound;
        }
    }
    return TLookup::kMissing;
}

// data is checked against the held size first, so the subtraction cannot wrap. For example, with 8
// bytes held, a value at offset 4 of size 8 fails because 8 > 8 - 4.
const BYTE* TRegistryStoreSnapshot::Bytes(const registry::Subtree::Value& value) const {
    // The stored length is checked against the bytes the snapshot holds past the value's place.
    if (!value.kept || value.data > tree.data.size() || value.size > tree.data.size() - value.data)
        return nullptr;
    return tree.Data(value);
}

TRegistryStoreSnapshot::TLookup TRegistryStoreSnapshot::SubFolders(int key,
                                                                   std::vector<std::u16string_view>& names) const {
    names.clear();
    // A kKeyValues snapshot holds no sub-keys, so their names come from the registry.
    if (keyOnly) return TLookup::kAsk;
    const Node& node = nodes[static_cast<size_t>(key)];
    names.reserve(node.children);
    for (uint32_t i = 0; i < node.children; ++i) names.push_back(tree.Name(tree.keys[children[node.firstChild + i]]));
    return TLookup::kFound;
}

TRegistryStoreSnapshot::TLookup TRegistryStoreSnapshot::ValueNames(int key,
                                                                   std::vector<std::u16string_view>& names) const {
    const Node& node = nodes[static_cast<size_t>(key)];
    names.clear();
    names.reserve(node.valueCount);
    for (uint32_t i = 0; i < node.valueCount; ++i) {
        const std::u16string_view name = tree.Name(tree.values[values[node.firstValue + i]]);
        // The registry's enumeration buffer cannot take a name of 512 or more units, so the whole
        // list is left to the registry (kAsk) and meets that limit there.
        if (name.size() >= kEnumeratedNameBuffer) return TLookup::kAsk;
        names.push_back(name);
    }
    return TLookup::kFound;
}
