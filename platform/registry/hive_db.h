// One SQLite connection to a hive file, with the hive's schema and its key and value queries.
//
// A hive holds a tree of keys (five roots, ids kRootClassesRoot..kRootCurrentConfig) and the values of each
// key. A key id is never given twice, also when the transaction that gave it was rolled back: a rollback
// that undoes created keys raises the hive's id floor (hive_id_floor.h) to the ids they had, and the next
// key made on the hive, in any process, is given an id above it. So a handle on a deleted or undone key
// never lands on a new one, and a rollback commits nothing. Used by one thread at a time; every query runs
// inside a transaction opened with Begin (see Hive and thread_transaction.h).
//
// What a transaction has seen stays valid until it ends, since nobody else can change its view (a read
// transaction reads one snapshot; a write transaction holds the write lock), and after it until another
// connection commits (the data version, read as the next transaction begins, tells). So the connection
// remembers the keys its walks found (or found missing), the keys known to exist, the values of the keys it
// read and the sub-keys of the keys it counted or enumerated; its own changes keep them current, and a call
// whose changes are undone forgets them all, as does a rollback. Sub-keys are read in one query together with
// their values (a key's folders are mostly read whole right after they are listed), up to a bound; a key
// with more is read name by name. ReadTree reads a key's whole subtree in one query. A value larger than
// kMaxKeptValueBytes is known by its name, type and size only; its bytes are read when asked for. What a
// transaction learned is carried to the next one only within kMaxCarriedEntries and kMaxCarriedBytes;
// beyond either it is forgotten when the transaction ends. Everything one transaction changes carries one
// write time, the calendar time of its first change: a key it makes is given it as it is made, and the
// other keys it changes get it once, when it commits.
//
// Enumeration by index keeps, per thread, where its last answers were: index i + 1 asked right after
// index i of the same key continues after the name answered for i (as the key stands now), so a whole walk
// costs O(n); any other index counts from the start of the key's current order.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/types.h"
#include "platform/registry/hive_id_floor.h"
#include "platform/registry/registry_subtree.h"
#include "platform/registry/registry_values.h"

struct sqlite3;
struct sqlite3_stmt;

namespace registry {

using KeyId = int64_t;
inline constexpr KeyId kRootClassesRoot = 1;
inline constexpr KeyId kRootCurrentUser = 2;
inline constexpr KeyId kRootLocalMachine = 3;
inline constexpr KeyId kRootUsers = 4;
inline constexpr KeyId kRootCurrentConfig = 5;

struct StoredValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct KeyInfo {
    DWORD sub_keys = 0;
    DWORD max_sub_key_name = 0;
    DWORD values = 0;
    DWORD max_value_name = 0;
    DWORD max_value_data = 0;
    int64_t written = 0;  // 100-ns ticks since 1601
};

// What one connection carries from a transaction to its next, at most; the idle connections of one hive
// together carry at most kMaxPoolCarriedBytes (hive.h). The byte figures count the cached names and data
// with a fixed allowance per entry for the containers.
inline constexpr size_t kMaxCarriedEntries = 4096;
inline constexpr size_t kMaxCarriedBytes = 256 * 1024;
inline constexpr size_t kMaxPoolCarriedBytes = 1024 * 1024;
// A larger value's bytes are never kept in memory.
inline constexpr size_t kMaxKeptValueBytes = 4096;

// The statements this thread has run on hives (each use of a prepared statement, each Exec).
uint64_t StatementsOfThisThread();

// Changes with every fork: a connection opened before it belongs to the parent.
uint64_t ForkGeneration();

class HiveDb {
public:
    // Opens (creating when missing) the hive file and its schema; hive tells the cursors of two hive
    // objects apart. With check, the file's structure is checked too (the first connection of a process).
    // Null with *error and *cause set on failure.
    // idFloor: the hive's (Hive owns it); ids at or below it were given by transactions rolled back.
    static std::unique_ptr<HiveDb> Open(const std::string& path, uint64_t hive, HiveIdFloor* idFloor,
                                        int busyMs, bool check, LONG* error, std::string* cause);
    ~HiveDb();
    HiveDb(const HiveDb&) = delete;
    HiveDb& operator=(const HiveDb&) = delete;

    // False when the connection was inherited through fork: the parent still owns it.
    bool Owned() const { return generation_ == ForkGeneration(); }
    // Abandons the connection without closing it (it belongs to the parent of a fork).
    void Abandon() { db_ = nullptr; }

    LONG Exec(const char* sql);
    // The text of the connection's last error.
    std::string ErrorText() const;
    // Inside a transaction opened with Begin; false once SQLite has rolled it back on its own (as it may
    // after a full disk or an I/O error).
    bool InTransaction() const;

    // Transactions. A write transaction takes the write lock at once (waiting up to the busy time-out); a
    // read transaction reads one snapshot and takes the lock only at its first write, which fails at once
    // (ERROR_BUSY) when another writer holds it or has committed since the snapshot. With remember, the
    // transaction keeps the values of the keys it reads (worth it for a transaction of many calls). Commit
    // writes the pending write times first.
    LONG Begin(bool write, bool remember);
    // *changed: whether the committed transaction changed the hive.
    LONG Commit(bool* changed);
    void Rollback();
    // Brackets one registry call inside a transaction: a call that fails leaves nothing of itself behind.
    void BeginCall();
    void EndCall(bool ok);
    // Makes the rest of the current call undoable as a whole; for calls that make more than one change.
    LONG Savepoint();

    // A passive checkpoint: copies what the log holds into the database file without waiting for anyone.
    void Checkpoint();
    // A checkpoint that waits for readers (up to the busy time-out) and leaves the log file empty; for tests.
    bool EmptyLog();

    // What the connection carries from its last transaction to its next (an estimate from above), and
    // forgetting it.
    size_t CarriedBytes() const { return carried_ ? bytes_ : 0; }
    void ForgetCarried();

    // A path below from that this transaction resolved whole before: true with its key.
    bool FindPath(KeyId from, std::u16string_view path, KeyId* key);
    // FindPath among the last few paths found only: no hashing.
    bool FindRecentPath(KeyId from, std::u16string_view path, KeyId* key);
    // Remembers a path among the last few only: for one that is found again cheaply from its parent.
    // False for a path too long to be kept there (RememberPath keeps it).
    bool RememberRecentPath(KeyId from, std::u16string_view path, KeyId key);
    void RememberPath(KeyId from, std::u16string_view path, KeyId key);
    // A path below from that this transaction found missing (until a key is created or deleted).
    bool IsMissing(KeyId from, std::u16string_view path);
    void RememberMissing(KeyId from, std::u16string_view path);

    // ERROR_KEY_DELETED for a key that is gone. The roots always exist and are not looked up.
    LONG CheckKey(KeyId key);
    // Reads a key's row, even a root's: whether the hive can be read at all.
    LONG ProbeKey(KeyId key);
    LONG FindChild(KeyId parent, std::u16string_view name, KeyId* child);
    LONG CreateChild(KeyId parent, std::u16string_view name, KeyId* child);
    // Deletes a key without sub-keys, with its values; ERROR_ACCESS_DENIED for a root or a key that has
    // sub-keys. parent: the key's parent when the caller knows it, else 0.
    LONG DeleteKey(KeyId key, KeyId parent = 0);
    LONG ChildAt(KeyId parent, DWORD index, std::u16string* name, int64_t* written);
    // Inside a remembering transaction: reads the sub-key name of parent and everything below it (sub-keys
    // and values) in one query, so that the transaction's calls on that subtree need no query of their own;
    // *key: the sub-key. A subtree beyond the bounds (hive_db.cpp) is left to be read as its calls need it.
    // ERROR_FILE_NOT_FOUND when there is no such sub-key (which the transaction then knows).
    LONG ReadTree(KeyId parent, std::u16string_view name, KeyId* key);
    // The sub-key name of parent with everything below it (or its own values only), for a reader of its own
    // (registry_subtree.h); the transaction keeps only where the sub-key is, or that it is missing.
    LONG ReadSubtree(KeyId parent, std::u16string_view name, Subtree* out, SubtreeReach reach);
    // With written, the key's write time too (the transaction's pending ones are written first).
    LONG Info(KeyId key, KeyInfo* info, bool written);

    // *value: the transaction's memory of the value, or else scratch filled; valid until the next call.
    LONG GetValue(KeyId key, std::u16string_view name, const StoredValue** value, StoredValue* scratch);
    LONG ValueAt(KeyId key, DWORD index, StoredValue* value);
    LONG SetValue(KeyId key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size);
    // SetValue of each in order, in as few statements as the bound on a statement's rows allows.
    LONG SetValues(KeyId key, const ValueWrite* values, size_t count);
    LONG DeleteValue(KeyId key, std::u16string_view name);

private:
    // The values of one key as the transaction sees them, in enumeration order (by row); not complete when
    // the key holds more than the cache keeps (its values are then read one by one). A large value is kept
    // without its bytes.
    struct CachedValue {
        std::string fold;
        int64_t row = 0;
        size_t size = 0;
        bool large = false;
        StoredValue value;
    };
    struct ValueList {
        bool complete = false;
        std::vector<CachedValue> values;
    };
    // The sub-keys of one key as the transaction sees them, in enumeration order (by folded name); not
    // complete when the key has more than the cache keeps.
    struct ChildEntry {
        std::string fold;
        std::u16string name;
        KeyId id = 0;
        int64_t written = 0;
    };
    struct ChildList {
        bool complete = false;
        std::vector<ChildEntry> children;
    };

    HiveDb(sqlite3* db, uint64_t hive, HiveIdFloor* idFloor);
    sqlite3_stmt* Prepare(const char* sql, LONG* error);
    // Before a key is given an id: the write lock taken, then the id counter raised above the floor. A
    // floor no rollback could have left (hive_id_floor.h) is damage, taken as the highest they could have
    // left and mended in the file; one the counter has passed is dropped.
    LONG KeepFloor();
    // The hive's key id counter, as this transaction sees it.
    LONG IdCounter(KeyId* counter);
    // Raises the keys' id counter to at least id, inside the current transaction.
    LONG KeepIdsGiven(KeyId id);
    LONG Run(const char* sql);
    LONG CreateSchema();
    void ForgetTransaction();
    LONG FlushWriteTimes();
    void Touch(KeyId key);
    // The write time of everything this transaction changes: the calendar time of its first change.
    int64_t ChangeTime();
    // The values of key, read when the transaction has not read them yet; null outside a remembering
    // transaction, when the transaction holds as much as it may, or on error (*error set).
    ValueList* Values(KeyId key, LONG* error);
    // Whether the transaction may keep more in memory.
    bool MayHoldMore() const;
    // The bytes of a large value, read from the file.
    LONG LargeValue(KeyId key, const CachedValue& cached, StoredValue* value);
    // The sub-keys of parent, read with their values when the transaction has not read them yet; null
    // outside a remembering transaction or on error (*error set).
    ChildList* Children(KeyId parent, LONG* error);
    // Keeps a read list of values, in enumeration order; false when the key has more than the cache keeps.
    bool KeepValues(KeyId key, ValueList&& list);
    // How many entries the caches hold.
    size_t Entries() const;
    // Keeps parent's sub-key list current after this transaction added or removed child.
    void ChildAdded(KeyId parent, std::u16string_view name, const std::string& fold, KeyId child,
                    int64_t written);
    void ChildRemoved(KeyId parent, KeyId child);
    void RememberChild(KeyId parent, std::u16string_view name, KeyId child);
    void ForgetKey(KeyId key);
    // The paths_ key of (from, path), in pathScratch_.
    const std::string& PathKey(KeyId from, std::u16string_view path);
    // The children_ key of (parent, name), in scratch_.
    const std::string& ChildKey(KeyId parent, std::u16string_view name);

    sqlite3* db_;
    uint64_t hive_;
    uint64_t generation_;
    std::vector<std::pair<const char*, sqlite3_stmt*>> statements_;

    bool remember_ = false;
    bool write_ = false;  // the transaction took the write lock as it began
    // The caches describe the hive as this connection's last transaction left it (carried_), as of the
    // data version it read then.
    bool carried_ = false;
    int64_t dataVersion_ = -1;
    bool changed_ = false;
    bool savepoint_ = false;
    KeyId maxCreated_ = 0;    // the highest key id this transaction gave, undone or not
    KeyId floorKept_ = 0;     // the id floor this transaction has raised the counter to
    bool floorRead_ = false;  // this transaction has read the floor holding the lock
    HiveIdFloor* idFloor_;
    size_t touchedAtCall_ = 0;
    std::vector<KeyId> touched_;
    std::unordered_set<KeyId> touchedSet_;
    std::unordered_set<KeyId> created_;  // the keys this transaction made
    int64_t changeTime_ = 0;             // 0 until the transaction's first change
    std::unordered_map<std::string, KeyId> children_;   // parent id bytes + folded name -> child, 0: none
    std::unordered_map<KeyId, std::string> childName_;  // the reverse, to forget a deleted key
    std::unordered_map<std::string, KeyId> paths_;   // from id + path text, as bytes (PathKey) -> key
    std::unordered_set<std::string> missing_;        // paths found missing, keyed as paths_
    std::string pathScratch_;
    // The paths found last, compared before any hashing: a store's calls go from folder to folder of
    // one entity and back, with paths of a hundred characters.
    struct RecentPath {
        KeyId from = 0;  // 0: none
        std::u16string path;
        KeyId key = 0;
    };
    std::array<RecentPath, 8> recent_;
    size_t nextRecent_ = 0;
    std::unordered_set<KeyId> alive_;
    std::unordered_map<KeyId, ValueList> values_;
    std::unordered_map<KeyId, ChildList> childLists_;
    std::unordered_set<KeyId> trees_;  // keys whose whole subtree was read
    size_t bytes_ = 0;                 // what the caches hold, counted as they grow
    std::string scratch_;
};

}  // namespace registry
