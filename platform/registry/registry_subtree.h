// A key with everything below it, read in one go inside a registry transaction of the calling thread, for a
// caller that answers its own reads from it (a store loading one entity) instead of asking the registry
// call by call.
//
// Contract:
// - ReadSubtree(key, subKey, out): the key at subKey below key, its sub-keys at every depth and all their
//   values, as the transaction sees them, in a few statements whatever the number of keys (the key's look-up
//   by name unless the transaction knows it, one for a subtree up to three levels below the key, another for
//   what lies deeper). Changes nothing; the
//   transaction keeps only the key's place (or that it is missing), so that opening or creating it next
//   costs no query. ERROR_FILE_NOT_FOUND for a missing key; ERROR_MORE_DATA for a subtree
//   past kMaxSubtreeKeys keys, kMaxSubtreeRows rows (a key or a value each) or kMaxSubtreeBytes of names
//   and data, which the caller then reads call by call; ERROR_TRANSACTION_NOT_ACTIVE outside a transaction
//   (nothing would hold it still).
// - With SubtreeReach::kKeyValues: the key and its own values only, in one statement after the look-up (keys
//   holds the key alone), for a caller that reads nothing below it.
// - keys[0] is the key itself; every other key's parent comes before it. Sub-keys and values come in no
//   particular order: the caller orders them (sub-keys by folded name, values by row).
// - A value larger than kMaxKeptValueBytes (hive_db.h) comes with its type and size but without its bytes
//   (kept false): the caller reads it from the registry when asked for it.
// - Nothing below may be relied on after the transaction has written: the caller drops the subtree then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace registry {

inline constexpr size_t kMaxSubtreeKeys = 512;
inline constexpr size_t kMaxSubtreeRows = 2048;
inline constexpr size_t kMaxSubtreeBytes = 1024 * 1024;

struct Subtree {
    struct Key {
        int64_t id = 0;
        int64_t parent = 0;
        uint32_t name = 0;  // offset of the name in names
        uint32_t nameLength = 0;
    };
    struct Value {
        int64_t key = 0;  // the id of its key
        int64_t row = 0;  // enumeration order within the key
        uint32_t name = 0;
        uint32_t nameLength = 0;
        DWORD type = 0;
        DWORD size = 0;
        uint32_t data = 0;  // offset of the bytes in data, when kept
        bool kept = false;
    };

    std::u16string_view Name(const Key& key) const { return {names.data() + key.name, key.nameLength}; }
    std::u16string_view Name(const Value& value) const { return {names.data() + value.name, value.nameLength}; }
    const BYTE* Data(const Value& value) const { return data.data() + value.data; }
    void Clear() {
        keys.clear();
        values.clear();
        names.clear();
        data.clear();
    }

    std::vector<Key> keys;
    std::vector<Value> values;
    std::u16string names;
    std::vector<BYTE> data;
};

enum class SubtreeReach { kWhole, kKeyValues };

LONG ReadSubtree(HKEY key, LPCWSTR subKey, Subtree* out, SubtreeReach reach = SubtreeReach::kWhole);

// Registry changes the calling thread has made so far (every write call that reached a hive counts),
// whether or not they were kept: a reader holding a Subtree compares it to tell that it may be stale.
uint64_t ChangesOfThisThread();

}  // namespace registry
