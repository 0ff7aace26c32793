#include "platform/registry/hive_db.h"

#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/kernel/system_time.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_name.h"

namespace registry {
namespace {

constexpr int kSchemaVersion = 1;
// The values of a key the transaction keeps in memory once it has read one of them; a key with more is
// read value by value.
constexpr size_t kMaxCachedValues = 64;
// The rows (a sub-key with each of its values, or alone) read at once for a key's sub-keys; a key with
// more is enumerated name by name. Bounds the cost for keys with many sub-keys (a store's root).
constexpr int64_t kMaxChildRows = 256;
// A subtree ReadTree reads whole: at most this many keys, and rows (a key with each of its values, or
// alone); a bigger one is read as its calls need it.
constexpr int64_t kMaxTreeKeys = 512;
constexpr int64_t kMaxTreeRows = 2048;
// What one transaction keeps in memory: past it, it reads without keeping.
constexpr size_t kMaxHeldBytes = 4 * 1024 * 1024;
// The allowance for one entry of a cache's container, beside the names and data it holds.
constexpr size_t kEntryBytes = 64;
// The rows of one statement of SetValues; more values take more statements.
constexpr size_t kMaxRowsPerStatement = 16;
// The longest path kept among the last paths found.
constexpr size_t kMaxRecentPathLength = 512;
// The child id that stands for a key known not to exist.
constexpr KeyId kAbsent = 0;

std::atomic<uint64_t> g_fork_generation{1};
thread_local uint64_t t_statements = 0;
thread_local uint64_t t_changes = 0;

void OnFork() {
    g_fork_generation.fetch_add(1, std::memory_order_relaxed);
}

LONG MapError(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ERROR_SUCCESS;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_BADDB;
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
            return ERROR_CANTWRITE;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

// Write times follow the calendar clock that the rest of the system reads, so tests can hold it still.
int64_t NowTicks() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// Where a thread's walks by index stand: the last index answered for a key and what it answered.
struct Cursor {
    uint64_t hive = 0;
    KeyId key = 0;
    bool values = false;
    DWORD index = 0;
    std::string fold;  // sub-keys: the folded name answered
    int64_t id = 0;    // values: the row answered
};

class Cursors {
public:
    // The cursor of a walk that answered index `previous` of the key last.
    const Cursor* Find(uint64_t hive, KeyId key, bool values, DWORD previous) const {
        for (const Cursor& c : cursors_)
            if (c.hive == hive && c.key == key && c.values == values && c.index == previous) return &c;
        return nullptr;
    }
    // Remembers an answer, in place of the walk it continues or of an older answer for the same index (one
    // answer per index, the latest), or else of the oldest cursor.
    Cursor& Answer(uint64_t hive, KeyId key, bool values, DWORD index) {
        Cursor* slot = nullptr;
        for (Cursor& c : cursors_) {
            if (c.hive != hive || c.key != key || c.values != values) continue;
            if (c.index != index && (index == 0 || c.index != index - 1)) continue;
            if (slot)
                c.hive = 0;
            else
                slot = &c;
        }
        if (!slot) {
            slot = &cursors_[next_];
            next_ = (next_ + 1) % cursors_.size();
        }
        return Set(*slot, hive, key, values, index);
    }

private:
    static Cursor& Set(Cursor& c, uint64_t hive, KeyId key, bool values, DWORD index) {
        c.hive = hive;
        c.key = key;
        c.values = values;
        c.index = index;
        return c;
    }

    std::array<Cursor, 8> cursors_{};
    size_t next_ = 0;
};

thread_local Cursors t_cursors;

// One use of a cached statement: bindings in, rows out, reset when it goes.
class Query {
public:
    explicit Query(sqlite3_stmt* stmt) : stmt_(stmt) { ++t_statements; }
    ~Query() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Int(int64_t v) {
        sqlite3_bind_int64(stmt_, ++index_, v);
        return *this;
    }
    Query& Blob(const void* data, size_t size) {
        if (size == 0)
            sqlite3_bind_zeroblob(stmt_, ++index_, 0);
        else
            sqlite3_bind_blob64(stmt_, ++index_, data, size, SQLITE_STATIC);
        return *this;
    }
    Query& Name(std::u16string_view name) { return Blob(name.data(), name.size() * sizeof(WCHAR)); }
    // The folded name; fold must outlive the query.
    Query& Fold(const std::string& fold) { return Blob(fold.data(), fold.size()); }

    // ERROR_SUCCESS with a row, ERROR_FILE_NOT_FOUND without one, else the error.
    LONG Row() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return ERROR_SUCCESS;
        if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
        return MapError(rc);
    }
    LONG Run() {
        int rc = sqlite3_step(stmt_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : MapError(rc);
    }

    int64_t ColumnInt(int i) const { return sqlite3_column_int64(stmt_, i); }
    const BYTE* ColumnData(int i) const { return static_cast<const BYTE*>(sqlite3_column_blob(stmt_, i)); }
    size_t ColumnSize(int i) const { return static_cast<size_t>(sqlite3_column_bytes(stmt_, i)); }
    bool ColumnNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
    bool ColumnIsInt(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_INTEGER; }
    std::u16string ColumnName(int i) const {
        const void* p = sqlite3_column_blob(stmt_, i);
        size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt_, i)) / sizeof(WCHAR);
        std::u16string s(n, u'\0');
        if (n) std::memcpy(s.data(), p, n * sizeof(WCHAR));
        return s;
    }
    std::string ColumnText(int i) const {
        const char* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
    }
    std::vector<BYTE> ColumnBytes(int i) const {
        const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, i));
        size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt_, i));
        return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
    }

    // A row of (name, type, data, ...).
    void ValueRow(StoredValue* value) const {
        value->name = ColumnName(0);
        value->type = static_cast<DWORD>(ColumnInt(1));
        value->data = ColumnBytes(2);
    }

private:
    sqlite3_stmt* stmt_;
    int index_ = 0;
};

// A value's row of (row id, name, type, size, data or null when large, fold), from column first.
template <class Cached>
Cached* ReadCached(const Query& q, int first, Cached* v) {
    v->row = q.ColumnInt(first);
    v->value.name = q.ColumnName(first + 1);
    v->value.type = static_cast<DWORD>(q.ColumnInt(first + 2));
    v->size = static_cast<size_t>(q.ColumnInt(first + 3));
    v->large = v->size > kMaxKeptValueBytes;
    if (!v->large) {
        v->value.data = q.ColumnBytes(first + 4);
        v->size = v->value.data.size();
    }
    v->fold = q.ColumnText(first + 5);
    return v;
}

template <class Cached>
size_t HeldBytes(const Cached& v) {
    return kEntryBytes + v.fold.size() + v.value.name.size() * sizeof(WCHAR) + v.value.data.size();
}

// Why the hive file (or, while it does not exist, its folder) cannot be written, in the system's words;
// empty when it can.
std::string WhyNotWritable(const std::string& path) {
    std::string probed = path;
    if (access(probed.c_str(), F_OK) != 0) probed = path.substr(0, path.rfind('/'));
    if (access(probed.c_str(), W_OK) == 0) return std::string();
    return std::strerror(errno);
}

// What an open failure means for a person: a folder where the file should be says more than SQLite does,
// and a file that cannot be written (a read-only file system) more than the error of whichever file beside
// it SQLite tried last.
std::string DescribeOpenFailure(const std::string& path, sqlite3* db, int rc) {
    struct stat st {};
    const int primary = rc & 0xFF;
    if (primary == SQLITE_CANTOPEN && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "a folder stands where the hive file should be";
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY && primary != SQLITE_IOERR) return text;
    std::string system = WhyNotWritable(path);
    if (system.empty() && db && sqlite3_system_errno(db) != 0)
        system = std::strerror(sqlite3_system_errno(db));
    return system.empty() ? text : text + " (" + system + ")";
}

}  // namespace

uint64_t StatementsOfThisThread() {
    return t_statements;
}

uint64_t ForkGeneration() {
    static const bool registered = [] { return pthread_atfork(nullptr, nullptr, &OnFork) == 0; }();
    (void)registered;  // without the handler a child would use its parent's connections: nothing to do then
    return g_fork_generation.load(std::memory_order_relaxed);
}

HiveDb::HiveDb(sqlite3* db, uint64_t hive, HiveIdFloor* idFloor)
    : db_(db), hive_(hive), generation_(ForkGeneration()), idFloor_(idFloor) {}

HiveDb::~HiveDb() {
    if (!db_) return;
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
    sqlite3_close(db_);
}

std::unique_ptr<HiveDb> HiveDb::Open(const std::string& path, uint64_t hive, HiveIdFloor* idFloor,
                                     int busyMs, bool check, LONG* error, std::string* cause) {
    sqlite3* raw = nullptr;
    // A connection is used by one thread at a time (the pool hands it to one caller), so SQLite need not
    // lock it on every call.
    int rc = sqlite3_open_v2(path.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<HiveDb> db(new HiveDb(raw, hive, idFloor));
    if (rc != SQLITE_OK) {
        *error = MapError(rc);
        *cause = DescribeOpenFailure(path, raw, rc);
        return nullptr;
    }
    sqlite3_busy_timeout(raw, busyMs);
    LONG err = db->Exec("PRAGMA journal_mode=WAL");
    if (err == ERROR_SUCCESS) err = db->Exec("PRAGMA synchronous=NORMAL");
    // The savepoint a failed call returns to journals the pages the call changes: in memory, not in a
    // file made and removed for each call.
    if (err == ERROR_SUCCESS) err = db->Exec("PRAGMA temp_store=MEMORY");
    if (err == ERROR_SUCCESS) err = db->CreateSchema();
    if (err == ERROR_SUCCESS && check) {
        LONG e = ERROR_SUCCESS;
        sqlite3_stmt* stmt = db->Prepare("PRAGMA quick_check(1)", &e);
        if (!stmt) {
            err = e;
        } else {
            Query q(stmt);
            err = q.Row();
            if (err == ERROR_SUCCESS && q.ColumnText(0) != "ok") {
                *error = ERROR_BADDB;
                *cause = "the file failed its check: " + q.ColumnText(0);
                return nullptr;
            }
        }
    }
    if (err != ERROR_SUCCESS) {
        *error = err;
        *cause = DescribeOpenFailure(path, raw, sqlite3_errcode(raw));
        return nullptr;
    }
    return db;
}

bool HiveDb::InTransaction() const {
    return db_ && !sqlite3_get_autocommit(db_);
}

LONG HiveDb::Exec(const char* sql) {
    ++t_statements;
    return MapError(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

std::string HiveDb::ErrorText() const {
    if (!db_) return std::string();
    std::string text = sqlite3_errmsg(db_);
    switch (sqlite3_errcode(db_) & 0xFF) {
        case SQLITE_FULL:
            // SQLite says "database or disk is full" for the system's own "no space left".
            return text + " (" + std::strerror(ENOSPC) + ")";
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR: {
            const char* file = sqlite3_db_filename(db_, "main");
            std::string system = file ? WhyNotWritable(file) : std::string();
            if (system.empty() && sqlite3_system_errno(db_) != 0)
                system = std::strerror(sqlite3_system_errno(db_));
            return system.empty() ? text : text + " (" + system + ")";
        }
        default:
            return text;
    }
}

sqlite3_stmt* HiveDb::Prepare(const char* sql, LONG* error) {
    for (auto& entry : statements_)
        if (entry.first == sql) return entry.second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        *error = MapError(rc);
        return nullptr;
    }
    statements_.emplace_back(sql, stmt);
    return stmt;
}

LONG HiveDb::Run(const char* sql) {
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(sql, &err);
    return stmt ? Query(stmt).Run() : err;
}

LONG HiveDb::CreateSchema() {
    static const char* const kVersion = "PRAGMA user_version";
    // Deleting a key deletes its values in the same statement, so a delete is one atomic change. Added to
    // hives made before it: it changes nothing an older program relies on.
    static const char* const kDropValuesTrigger =
        "CREATE TRIGGER IF NOT EXISTS keys_drop_values AFTER DELETE ON keys BEGIN"
        " DELETE FROM vals WHERE key = old.id; END";
    static const char* const kHasTrigger =
        "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = 'keys_drop_values'";
    auto version = [&](LONG* err) -> int64_t {
        sqlite3_stmt* stmt = Prepare(kVersion, err);
        if (!stmt) return -1;
        Query q(stmt);
        *err = q.Row();
        return *err == ERROR_SUCCESS ? q.ColumnInt(0) : -1;
    };
    auto hasTrigger = [&](LONG* err) {
        sqlite3_stmt* stmt = Prepare(kHasTrigger, err);
        if (!stmt) return false;
        Query q(stmt);
        *err = q.Row();
        const bool found = *err == ERROR_SUCCESS;
        if (*err == ERROR_FILE_NOT_FOUND) *err = ERROR_SUCCESS;
        return found;
    };
    LONG err = ERROR_SUCCESS;
    int64_t v = version(&err);
    if (err != ERROR_SUCCESS) return err;
    if (v != 0 && v != kSchemaVersion) return ERROR_BADDB;
    if (v == kSchemaVersion) {
        const bool ready = hasTrigger(&err);
        if (err != ERROR_SUCCESS || ready) return err;
    }
    if ((err = Exec("BEGIN IMMEDIATE")) != ERROR_SUCCESS) return err;
    v = version(&err);
    if (err == ERROR_SUCCESS && v == 0) {
        err = Exec(
            "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name BLOB NOT "
            "NULL,"
            " fold BLOB NOT NULL, written INTEGER NOT NULL DEFAULT 0);"
            "CREATE UNIQUE INDEX keys_by_name ON keys(parent, fold);"
            "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL,"
            " fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
            "CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);"
            "PRAGMA user_version=1");
        static const char16_t* const kRoots[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER",
                                                 u"HKEY_LOCAL_MACHINE", u"HKEY_USERS",
                                                 u"HKEY_CURRENT_CONFIG"};
        static const char* const kInsertRoot = "INSERT INTO keys(id, parent, name, fold) VALUES(?, 0, ?, ?)";
        for (KeyId id = kRootClassesRoot; err == ERROR_SUCCESS && id <= kRootCurrentConfig; ++id) {
            sqlite3_stmt* stmt = Prepare(kInsertRoot, &err);
            if (!stmt) break;
            std::u16string_view name = kRoots[id - 1];
            const std::string fold = FoldKey(name);
            err = Query(stmt).Int(id).Name(name).Fold(fold).Run();
        }
    } else if (err == ERROR_SUCCESS && v != kSchemaVersion) {
        err = ERROR_BADDB;
    }
    if (err == ERROR_SUCCESS) err = Exec(kDropValuesTrigger);
    if (err == ERROR_SUCCESS) err = Exec("COMMIT");
    if (err != ERROR_SUCCESS) Exec("ROLLBACK");
    // The cached statements were prepared against the old schema; drop them.
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
    statements_.clear();
    return err;
}

void HiveDb::ForgetTransaction() {
    for (RecentPath& r : recent_) r.from = 0;
    bytes_ = 0;
    if (Entries() == 0) return;
    // Assigned afresh, not cleared: the memory goes, bucket arrays too.
    paths_ = {};
    missing_ = {};
    children_ = {};
    childName_ = {};
    alive_ = {};
    values_ = {};
    childLists_ = {};
    trees_ = {};
}

size_t HiveDb::Entries() const {
    return paths_.size() + missing_.size() + children_.size() + childName_.size() + alive_.size() +
           values_.size() + childLists_.size() + trees_.size();
}

void HiveDb::ForgetCarried() {
    ForgetTransaction();
    carried_ = false;
}

bool HiveDb::MayHoldMore() const {
    return remember_ && bytes_ < kMaxHeldBytes;
}

LONG HiveDb::Begin(bool write, bool remember) {
    remember_ = remember;
    write_ = write;
    changed_ = false;
    touched_.clear();
    touchedSet_.clear();
    created_.clear();
    changeTime_ = 0;
    savepoint_ = false;
    maxCreated_ = 0;
    floorKept_ = 0;
    floorRead_ = false;
    LONG err = Run(write ? "BEGIN IMMEDIATE" : "BEGIN");
    if (err != ERROR_SUCCESS || !remember || !carried_) {
        ForgetTransaction();
        carried_ = false;
        if (err != ERROR_SUCCESS || !remember) return err;
    }
    // What the connection's last transaction learned still holds when no other connection (of this process
    // or another) has committed since: the data version, read inside this transaction, tells.
    static const char* const kDataVersion = "PRAGMA data_version";
    sqlite3_stmt* stmt = Prepare(kDataVersion, &err);
    if (!stmt) return err;
    Query q(stmt);
    if ((err = q.Row()) != ERROR_SUCCESS) return err;
    const int64_t version = q.ColumnInt(0);
    if (version != dataVersion_) ForgetTransaction();
    dataVersion_ = version;
    return ERROR_SUCCESS;
}

LONG HiveDb::Commit(bool* changed) {
    LONG err = FlushWriteTimes();
    if (err == ERROR_SUCCESS) err = Run("COMMIT");
    if (err != ERROR_SUCCESS) return err;
    *changed = changed_;
    changed_ = false;
    maxCreated_ = 0;
    floorKept_ = 0;
    // What this transaction learned is what the hive holds now; kept for the next one within the bounds.
    carried_ = remember_ && Entries() <= kMaxCarriedEntries && bytes_ <= kMaxCarriedBytes;
    if (!carried_) ForgetTransaction();
    return ERROR_SUCCESS;
}

void HiveDb::Rollback() {
    // Inherited from a parent through fork: the parent's transaction is none of ours.
    if (!db_) return;
    changed_ = false;
    ForgetTransaction();
    carried_ = false;
    touched_.clear();
    touchedSet_.clear();
    savepoint_ = false;
    // Raised while the lock is still held (the rollback lets it go), so nobody gives these ids in between;
    // the next key made on the hive raises the counter above them first. The floor this transaction kept
    // is raised to as well: a file cut short since it was read holds nothing. When the database dropped
    // the transaction by itself, the lock went with it: a writer of that instant may give one of them again.
    if (const KeyId held = std::max(maxCreated_, floorKept_); held != 0) idFloor_->Raise(held);
    if (!sqlite3_get_autocommit(db_)) Run("ROLLBACK");
    maxCreated_ = 0;
    floorKept_ = 0;
}

LONG HiveDb::KeepIdsGiven(KeyId id) {
    // AUTOINCREMENT gives the next id above this counter (the roots' rows made it when the hive was made).
    static const char* const kSql = "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'keys' AND seq < ?1";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    return stmt ? Query(stmt).Int(id).Run() : err;
}

LONG HiveDb::KeepFloor() {
    LONG err = ERROR_SUCCESS;
    // The floor is read holding the lock, as everyone who writes it does, so once a transaction: nobody else
    // changes it before the transaction ends. A read transaction takes the lock with this write that changes
    // nothing (or fails as its first write would).
    if (sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE) {
        if (floorRead_) return ERROR_SUCCESS;
    } else if ((err = KeepIdsGiven(floorKept_)) != ERROR_SUCCESS) {
        return err;
    }
    KeyId floor = idFloor_->Load();
    if (floor <= floorKept_) {
        floorRead_ = true;
        return ERROR_SUCCESS;
    }
    KeyId counter = 0;
    if ((err = IdCounter(&counter)) != ERROR_SUCCESS) return err;
    if (floor <= counter) {
        // A commit has passed it: dropped, so the transactions after this one need not read the counter.
        // Not by a transaction that raised the counter itself, since its rollback would take that back.
        if (floorKept_ == 0 && maxCreated_ == 0) idFloor_->Store(0);
        floorRead_ = true;
        return ERROR_SUCCESS;
    }
    if (floor - counter > kMaxFloorAboveCounter) {
        // Rollbacks cannot have left this: the file beside the hive is damaged, and what they left in it may
        // be lost. Every floor they could have left without a mend lies at or below the counter plus their
        // bound, so ids from there on were never given; the file is mended to that.
        floor = counter + std::min(kMaxIdsUndone, std::numeric_limits<KeyId>::max() - counter);
        idFloor_->Store(floor);
    }
    if ((err = KeepIdsGiven(floor)) != ERROR_SUCCESS) return err;
    floorKept_ = floor;
    floorRead_ = true;
    return ERROR_SUCCESS;
}

LONG HiveDb::IdCounter(KeyId* counter) {
    static const char* const kSql = "SELECT seq FROM sqlite_sequence WHERE name = 'keys'";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    Query q(stmt);
    err = q.Row();
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return err;
    // Without its row the counter is where the hive began.
    *counter = err == ERROR_SUCCESS ? std::max<KeyId>(q.ColumnInt(0), 0) : 0;
    return ERROR_SUCCESS;
}

void HiveDb::BeginCall() {
    touchedAtCall_ = touched_.size();
    savepoint_ = false;
}

void HiveDb::EndCall(bool ok) {
    if (ok) {
        if (savepoint_) Run("RELEASE registry_call");
        savepoint_ = false;
        return;
    }
    for (size_t i = touchedAtCall_; i < touched_.size(); ++i) touchedSet_.erase(touched_[i]);
    touched_.resize(touchedAtCall_);
    if (savepoint_) {
        Run("ROLLBACK TO registry_call");
        Run("RELEASE registry_call");
        // The keys this call created are undone, their ids stay given.
        if (maxCreated_ != 0 && KeepIdsGiven(maxCreated_) != ERROR_SUCCESS) {
            idFloor_->Raise(std::max(maxCreated_, floorKept_));
            floorRead_ = false;
        }
        // Some of what the caches learned in this call was undone.
        ForgetTransaction();
    }
    savepoint_ = false;
}

LONG HiveDb::Savepoint() {
    if (savepoint_) return ERROR_SUCCESS;
    const LONG err = Run("SAVEPOINT registry_call");
    savepoint_ = err == ERROR_SUCCESS;
    return err;
}

void HiveDb::Checkpoint() {
    if (db_) sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

bool HiveDb::EmptyLog() {
    return db_ &&
           sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

void HiveDb::Touch(KeyId key) {
    // A key this transaction made carries its write time from the start.
    if (created_.count(key)) return;
    if (touchedSet_.insert(key).second) touched_.push_back(key);
}

int64_t HiveDb::ChangeTime() {
    if (changeTime_ == 0) changeTime_ = NowTicks();
    return changeTime_;
}

LONG HiveDb::FlushWriteTimes() {
    if (touched_.empty()) return ERROR_SUCCESS;
    // One statement per key: an IN list would cost each run a scratch table of its own.
    static const char* const kSql = "UPDATE keys SET written = ? WHERE id = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    const int64_t now = ChangeTime();
    for (KeyId key : touched_)
        if ((err = Query(stmt).Int(now).Int(key).Run()) != ERROR_SUCCESS) return err;
    for (auto& [parent, list] : childLists_)
        for (ChildEntry& child : list.children)
            if (touchedSet_.count(child.id)) child.written = now;
    touched_.clear();
    touchedSet_.clear();
    touchedAtCall_ = 0;
    return ERROR_SUCCESS;
}

const std::string& HiveDb::ChildKey(KeyId parent, std::u16string_view name) {
    scratch_.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
    AppendFoldKey(scratch_, name);
    return scratch_;
}

void HiveDb::RememberChild(KeyId parent, std::u16string_view name, KeyId child) {
    const std::string& key = ChildKey(parent, name);
    children_[key] = child;
    childName_[child] = key;
    alive_.insert(child);
    bytes_ += 3 * kEntryBytes + 2 * key.size();
}

void HiveDb::ForgetKey(KeyId key) {
    if (auto it = childName_.find(key); it != childName_.end()) {
        children_[it->second] = kAbsent;
        childName_.erase(it);
    }
    missing_.clear();
    alive_.erase(key);
    values_.erase(key);
    childLists_.erase(key);
    // A key is deleted only when it has no sub-keys, so only the paths that end at it go.
    std::erase_if(paths_, [key](const auto& entry) { return entry.second == key; });
    trees_.erase(key);
    for (RecentPath& r : recent_)
        if (r.key == key) r.from = 0;
}

const std::string& HiveDb::PathKey(KeyId from, std::u16string_view path) {
    // Bytes, not code units: a key compares with memcmp.
    pathScratch_.assign(reinterpret_cast<const char*>(&from), sizeof from);
    pathScratch_.append(reinterpret_cast<const char*>(path.data()), path.size() * sizeof(char16_t));
    return pathScratch_;
}

bool HiveDb::FindRecentPath(KeyId from, std::u16string_view path, KeyId* key) {
    for (const RecentPath& r : recent_) {
        // Paths of one entity differ at their ends: the last unit is compared first.
        if (r.from == from && r.path.size() == path.size() &&
            (path.empty() || r.path.back() == path.back()) &&
            std::memcmp(path.data(), r.path.data(), path.size() * sizeof(char16_t)) == 0) {
            *key = r.key;
            return true;
        }
    }
    return false;
}

bool HiveDb::FindPath(KeyId from, std::u16string_view path, KeyId* key) {
    if (FindRecentPath(from, path, key)) return true;
    if (paths_.empty()) return false;
    auto it = paths_.find(PathKey(from, path));
    if (it == paths_.end()) return false;
    *key = it->second;
    RememberRecentPath(from, path, it->second);
    return true;
}

bool HiveDb::RememberRecentPath(KeyId from, std::u16string_view path, KeyId key) {
    // Not counted with the caches, so kept small.
    if (path.size() > kMaxRecentPathLength) return false;
    RecentPath& r = recent_[nextRecent_];
    nextRecent_ = (nextRecent_ + 1) % recent_.size();
    r.from = from;
    r.path.assign(path);
    r.key = key;
    return true;
}

void HiveDb::RememberPath(KeyId from, std::u16string_view path, KeyId key) {
    if (!remember_) return;
    if (paths_.insert_or_assign(PathKey(from, path), key).second)
        bytes_ += 2 * kEntryBytes + pathScratch_.size();
    alive_.insert(key);
    RememberRecentPath(from, path, key);
}

bool HiveDb::IsMissing(KeyId from, std::u16string_view path) {
    if (missing_.empty()) return false;
    return missing_.count(PathKey(from, path)) != 0;
}

void HiveDb::RememberMissing(KeyId from, std::u16string_view path) {
    if (!remember_) return;
    if (missing_.insert(PathKey(from, path)).second) bytes_ += kEntryBytes + pathScratch_.size();
}

LONG HiveDb::CheckKey(KeyId key) {
    // Roots are made with the hive and never deleted.
    if ((key >= kRootClassesRoot && key <= kRootCurrentConfig) || alive_.count(key)) return ERROR_SUCCESS;
    return ProbeKey(key);
}

LONG HiveDb::ProbeKey(KeyId key) {
    static const char* const kSql = "SELECT 1 FROM keys WHERE id = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    err = Query(stmt).Int(key).Row();
    if (err == ERROR_SUCCESS && alive_.insert(key).second) bytes_ += kEntryBytes;
    return err == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : err;
}

LONG HiveDb::FindChild(KeyId parent, std::u16string_view name, KeyId* child) {
    // A complete list of the parent's sub-keys is kept current by every change: it answers alone.
    if (auto it = childLists_.find(parent); it != childLists_.end() && it->second.complete) {
        scratch_.clear();
        AppendFoldKey(scratch_, name);
        const std::vector<ChildEntry>& list = it->second.children;
        auto found = std::lower_bound(list.begin(), list.end(), scratch_,
                                      [](const ChildEntry& c, const std::string& f) { return c.fold < f; });
        if (found == list.end() || found->fold != scratch_) return ERROR_FILE_NOT_FOUND;
        *child = found->id;
        if (alive_.insert(*child).second) bytes_ += kEntryBytes;
        return ERROR_SUCCESS;
    }
    if (auto it = children_.find(ChildKey(parent, name)); it != children_.end()) {
        if (it->second == kAbsent) return ERROR_FILE_NOT_FOUND;
        *child = it->second;
        return ERROR_SUCCESS;
    }
    const std::string fold = FoldKey(name);
    static const char* const kSql = "SELECT id FROM keys WHERE parent = ? AND fold = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    Query q(stmt);
    err = q.Int(parent).Fold(fold).Row();
    if (err == ERROR_SUCCESS) {
        *child = q.ColumnInt(0);
        RememberChild(parent, name, *child);
    } else if (err == ERROR_FILE_NOT_FOUND) {
        // A store's reads ask for a key that is not there yet again and again before a save creates it.
        children_[ChildKey(parent, name)] = kAbsent;
        bytes_ += kEntryBytes + scratch_.size();
    }
    return err;
}

LONG HiveDb::CreateChild(KeyId parent, std::u16string_view name, KeyId* child) {
    ++t_changes;
    static const char* const kSql = "INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, ?)";
    LONG err = KeepFloor();
    if (err != ERROR_SUCCESS) return err;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    const std::string fold = FoldKey(name);
    const int64_t now = ChangeTime();
    err = Query(stmt).Int(parent).Name(name).Fold(fold).Int(now).Run();
    if (err != ERROR_SUCCESS) return err;
    *child = sqlite3_last_insert_rowid(db_);
    created_.insert(*child);
    maxCreated_ = std::max(maxCreated_, *child);
    changed_ = true;
    missing_.clear();
    RememberChild(parent, name, *child);
    ChildAdded(parent, name, fold, *child, now);
    Touch(parent);
    return ERROR_SUCCESS;
}

LONG HiveDb::DeleteKey(KeyId key, KeyId parent) {
    ++t_changes;
    // One statement: the key goes only when it is no root and has no sub-keys, and its values go with it.
    static const char* const kDelete =
        "DELETE FROM keys WHERE id = ?1 AND parent <> 0 AND NOT EXISTS (SELECT 1 FROM keys WHERE parent = ?1)";
    static const char* const kParent = "SELECT parent FROM keys WHERE id = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = nullptr;
    // The parent, for the caches and the write time: a key never moves, so the caller's walk or the name
    // the transaction found it by tells; else it is read (RETURNING would cost the delete a scratch table
    // of its own).
    if (auto it = childName_.find(key); parent == 0 && it != childName_.end()) {
        std::memcpy(&parent, it->second.data(), sizeof parent);
    } else if (parent == 0) {
        if (!(stmt = Prepare(kParent, &err))) return err;
        Query q(stmt);
        if ((err = q.Int(key).Row()) != ERROR_SUCCESS) return err == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : err;
        parent = q.ColumnInt(0);
    }
    if (!(stmt = Prepare(kDelete, &err))) return err;
    if ((err = Query(stmt).Int(key).Run()) != ERROR_SUCCESS) return err;
    if (sqlite3_changes(db_) == 0) {
        // Nothing deleted: a root or a key with sub-keys, when it is there.
        if (!(stmt = Prepare(kParent, &err))) return err;
        err = Query(stmt).Int(key).Row();
        if (err == ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
        return err == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : err;
    }
    ForgetKey(key);
    ChildRemoved(parent, key);
    Touch(parent);
    changed_ = true;
    return ERROR_SUCCESS;
}

LONG HiveDb::ChildAt(KeyId parent, DWORD index, std::u16string* name, int64_t* written) {
    static const char* const kAt =
        "SELECT name, written, fold FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?";
    static const char* const kAfter =
        "SELECT name, written, fold FROM keys WHERE parent = ? AND fold > ? ORDER BY fold LIMIT 1";
    const Cursor* from = index > 0 ? t_cursors.Find(hive_, parent, false, index - 1) : nullptr;
    LONG err = ERROR_SUCCESS;
    if (const ChildList* list = Children(parent, &err); list && list->complete) {
        const std::vector<ChildEntry>& children = list->children;
        auto at = children.begin();
        if (from)
            at = std::upper_bound(children.begin(), children.end(), from->fold,
                                  [](const std::string& f, const ChildEntry& c) { return f < c.fold; });
        else
            at += std::min<size_t>(index, children.size());
        if (at == children.end()) return ERROR_NO_MORE_ITEMS;
        *name = at->name;
        *written = at->written;
        t_cursors.Answer(hive_, parent, false, index).fold = at->fold;
        return ERROR_SUCCESS;
    }
    if (err != ERROR_SUCCESS) return err;
    sqlite3_stmt* stmt = Prepare(from ? kAfter : kAt, &err);
    if (!stmt) return err;
    Query q(stmt);
    q.Int(parent);
    if (from)
        q.Fold(from->fold);
    else
        q.Int(index);
    err = q.Row();
    if (err == ERROR_FILE_NOT_FOUND) return ERROR_NO_MORE_ITEMS;
    if (err != ERROR_SUCCESS) return err;
    *name = q.ColumnName(0);
    *written = q.ColumnInt(1);
    t_cursors.Answer(hive_, parent, false, index).fold = q.ColumnText(2);
    return ERROR_SUCCESS;
}

LONG HiveDb::Info(KeyId key, KeyInfo* info, bool written) {
    static const char* const kKeys =
        "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?";
    static const char* const kValues =
        "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) FROM vals WHERE key "
        "= ?";
    static const char* const kWritten = "SELECT written FROM keys WHERE id = ?";
    // The write times this transaction owes are due before one is answered.
    LONG err = written ? FlushWriteTimes() : ERROR_SUCCESS;
    if (err != ERROR_SUCCESS) return err;
    sqlite3_stmt* stmt = nullptr;
    if (const ChildList* list = Children(key, &err); list && list->complete) {
        info->sub_keys = static_cast<DWORD>(list->children.size());
        info->max_sub_key_name = 0;
        for (const ChildEntry& c : list->children)
            info->max_sub_key_name = std::max(info->max_sub_key_name, static_cast<DWORD>(c.name.size()));
    } else {
        if (err != ERROR_SUCCESS) return err;
        if (!(stmt = Prepare(kKeys, &err))) return err;
        Query q(stmt);
        if ((err = q.Int(key).Row()) != ERROR_SUCCESS) return err;
        info->sub_keys = static_cast<DWORD>(q.ColumnInt(0));
        info->max_sub_key_name = static_cast<DWORD>(q.ColumnInt(1) / 2);
    }
    if (const ValueList* list = Values(key, &err); list && list->complete) {
        info->values = static_cast<DWORD>(list->values.size());
        info->max_value_name = info->max_value_data = 0;
        for (const CachedValue& v : list->values) {
            info->max_value_name = std::max(info->max_value_name, static_cast<DWORD>(v.value.name.size()));
            info->max_value_data = std::max(info->max_value_data, static_cast<DWORD>(v.size));
        }
    } else {
        if (err != ERROR_SUCCESS) return err;
        if (!(stmt = Prepare(kValues, &err))) return err;
        Query q(stmt);
        if ((err = q.Int(key).Row()) != ERROR_SUCCESS) return err;
        info->values = static_cast<DWORD>(q.ColumnInt(0));
        info->max_value_name = static_cast<DWORD>(q.ColumnInt(1) / 2);
        info->max_value_data = static_cast<DWORD>(q.ColumnInt(2));
    }
    if (!written) return ERROR_SUCCESS;
    if (!(stmt = Prepare(kWritten, &err))) return err;
    Query q(stmt);
    if ((err = q.Int(key).Row()) != ERROR_SUCCESS)
        return err == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : err;
    info->written = q.ColumnInt(0);
    return ERROR_SUCCESS;
}

bool HiveDb::KeepValues(KeyId key, ValueList&& list) {
    if (list.values.size() > kMaxCachedValues) return false;
    list.complete = true;
    std::vector<CachedValue>& values = list.values;
    auto byRow = [](const CachedValue& a, const CachedValue& b) { return a.row < b.row; };
    if (!std::is_sorted(values.begin(), values.end(), byRow)) {
        // Read in name order: the rows are sorted, then each value is moved once.
        std::vector<std::pair<int64_t, size_t>> order(values.size());
        for (size_t i = 0; i < values.size(); ++i) order[i] = {values[i].row, i};
        std::sort(order.begin(), order.end());
        std::vector<CachedValue> sorted;
        sorted.reserve(values.size());
        for (const auto& [row, at] : order) sorted.push_back(std::move(values[at]));
        values = std::move(sorted);
    }
    for (const CachedValue& v : list.values) bytes_ += HeldBytes(v);
    bytes_ += kEntryBytes;
    values_.insert_or_assign(key, std::move(list));
    return true;
}

HiveDb::ValueList* HiveDb::Values(KeyId key, LONG* error) {
    if (auto it = values_.find(key); it != values_.end()) return &it->second;
    if (!MayHoldMore()) return nullptr;
    static const char* const kSql =
        "SELECT id, name, type, length(data), CASE WHEN length(data) <= ?2 THEN data END, fold FROM vals"
        " WHERE key = ?1 LIMIT ?3";
    sqlite3_stmt* stmt = Prepare(kSql, error);
    if (!stmt) return nullptr;
    ValueList list;
    Query q(stmt);
    q.Int(key).Int(static_cast<int64_t>(kMaxKeptValueBytes)).Int(static_cast<int64_t>(kMaxCachedValues) + 1);
    LONG err;
    while ((err = q.Row()) == ERROR_SUCCESS) ReadCached(q, 0, &list.values.emplace_back());
    if (err != ERROR_FILE_NOT_FOUND) {
        *error = err;
        return nullptr;
    }
    if (!KeepValues(key, std::move(list))) {
        // Too many to keep: known as such, so that they are not read whole again.
        bytes_ += kEntryBytes;
        return &values_.emplace(key, ValueList{}).first->second;
    }
    return &values_.find(key)->second;
}

HiveDb::ChildList* HiveDb::Children(KeyId parent, LONG* error) {
    if (auto it = childLists_.find(parent); it != childLists_.end()) return &it->second;
    if (!MayHoldMore()) return nullptr;
    // In enumeration order, each sub-key with its values (or alone, when it has none). A write transaction
    // lists sub-keys mostly to replace them (a save): it reads their names only.
    static const char* const kWithValues =
        "SELECT k.id, k.name, k.fold, k.written, v.id, v.name, v.type, length(v.data),"
        " CASE WHEN length(v.data) <= ?3 THEN v.data END, v.fold FROM keys k"
        " LEFT JOIN vals v ON v.key = k.id WHERE k.parent = ?1 ORDER BY k.fold LIMIT ?2";
    static const char* const kNames =
        "SELECT id, name, fold, written, NULL FROM keys WHERE parent = ?1 ORDER BY fold LIMIT ?2";
    const bool withValues = !write_;
    sqlite3_stmt* stmt = Prepare(withValues ? kWithValues : kNames, error);
    if (!stmt) return nullptr;
    ChildList list;
    std::vector<std::pair<KeyId, ValueList>> values;
    Query q(stmt);
    q.Int(parent).Int(kMaxChildRows + 1);
    if (withValues) q.Int(static_cast<int64_t>(kMaxKeptValueBytes));
    int64_t rows = 0;
    LONG err;
    while ((err = q.Row()) == ERROR_SUCCESS && ++rows <= kMaxChildRows) {
        const KeyId id = q.ColumnInt(0);
        if (list.children.empty() || list.children.back().id != id) {
            ChildEntry& child = list.children.emplace_back();
            child.id = id;
            child.name = q.ColumnName(1);
            child.fold = q.ColumnText(2);
            child.written = q.ColumnInt(3);
            values.emplace_back(id, ValueList{});
        }
        if (!q.ColumnNull(4)) ReadCached(q, 4, &values.back().second.values.emplace_back());
    }
    if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) {
        *error = err;
        return nullptr;
    }
    list.complete = rows <= kMaxChildRows;
    if (!list.complete) {
        list.children.clear();
    } else {
        for (const ChildEntry& child : list.children)
            bytes_ += kEntryBytes + child.fold.size() + child.name.size() * sizeof(WCHAR);
        for (auto& [id, found] : values) {
            if (alive_.insert(id).second) bytes_ += kEntryBytes;
            if (withValues && !values_.count(id)) KeepValues(id, std::move(found));
        }
    }
    bytes_ += kEntryBytes;
    return &childLists_.emplace(parent, std::move(list)).first->second;
}

namespace {

// The columns of a tree read: (level, key id, parent, name, fold, written, value id, name, type, size, data
// or null when larger than ?4, fold); each key with each of its values, or alone; ?5 rows at most.
constexpr const char* kTreeValue =
    "v.id, v.name, v.type, length(v.data), CASE WHEN length(v.data) <= ?4 THEN v.data END, v.fold";

// The levels below the key that the first query reads: a store's folders seldom go deeper than three.
constexpr int kTopLevels = 4;

// The keys of level `level` below the key (k0): the join from k0 down to k<level>.
std::string LevelJoin(int level) {
    std::string join = "keys k0";
    for (int i = 1; i <= level; ++i) {
        const std::string k = "k" + std::to_string(i), up = "k" + std::to_string(i - 1);
        join += " CROSS JOIN keys " + k + " ON " + k + ".parent = " + up + ".id";
    }
    return join;
}

// The key (?1: its id, or ?1 and ?2: its parent and folded name) and the keys of kTopLevels - 1 levels
// below it, and one row of level kTopLevels when there is more below. No recursion, so SQLite makes no
// table of its own for it.
std::string TopSql(bool byName) {
    const std::string top = byName ? " WHERE k0.parent = ?1 AND k0.fold = ?2" : " WHERE k0.id = ?1";
    std::string sql;
    for (int level = 0; level < kTopLevels; ++level) {
        const std::string k = "k" + std::to_string(level);
        sql += "SELECT " + std::to_string(level) + ", " + k + ".id, " + k + ".parent, " + k + ".name, " + k +
               ".fold, " + k + ".written, " + kTreeValue + " FROM " + LevelJoin(level) +
               " LEFT JOIN vals v ON v.key = " + k + ".id" + top + " UNION ALL ";
    }
    return sql + "SELECT " + std::to_string(kTopLevels) +
           ", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL WHERE EXISTS (SELECT 1 FROM " +
           LevelJoin(kTopLevels) + top + ") LIMIT ?5";
}

// Everything from level kTopLevels below the key ?1 down, breadth first, ?3 keys at most.
std::string DeepSql() {
    const std::string k = "k" + std::to_string(kTopLevels);
    return "WITH RECURSIVE tree(id, parent, name, fold, written) AS (SELECT " + k + ".id, " + k + ".parent, " +
           k + ".name, " + k + ".fold, " + k + ".written FROM " + LevelJoin(kTopLevels) +
           " WHERE k0.id = ?1 UNION ALL SELECT k.id, k.parent, k.name, k.fold, k.written FROM keys k JOIN tree t"
           " ON k.parent = t.id LIMIT ?3) SELECT " +
           std::to_string(kTopLevels) + ", t.id, t.parent, t.name, t.fold, t.written, " + kTreeValue +
           " FROM tree t LEFT JOIN vals v ON v.key = t.id LIMIT ?5";
}

// A subtree read for its reader (registry_subtree.h) as rows of (kind, a, b, name, type, bytes): kind 0.. a
// key of that level below the key ?1 (a its id, b its parent); -1 a value (a its key, b its row; bytes its
// data, or its size alone when larger than ?3); -2 the end of the keys of level a; -3 there is more below the
// levels read. Each key comes once, not once per value, and the reader stops at the first level without
// keys, so no level below it is looked for. The key is found by id: its look-up by folded name, repeated in
// every arm, cost more than a statement of its own.
constexpr const char* kSubtreeValue =
    "-1, v.key, v.id, v.name, v.type, CASE WHEN length(v.data) <= ?3 THEN v.data ELSE length(v.data) END";

// The keys of level `level` (1 and below) under the key ?1, the join from its sub-keys (k1) down to
// k<level>, with `also` joined: the key itself is known by its id, so no join starts from it.
std::string LevelBelow(int level, const std::string& also = std::string()) {
    std::string join = "keys k1";
    for (int i = 2; i <= level; ++i) {
        const std::string k = "k" + std::to_string(i), up = "k" + std::to_string(i - 1);
        join += " CROSS JOIN keys " + k + " ON " + k + ".parent = " + up + ".id";
    }
    return join + also + " WHERE k1.parent = ?1";
}

std::string SubtreeSql() {
    std::string sql =
        std::string("SELECT 0, k0.id, k0.parent, k0.name, NULL, NULL FROM keys k0 WHERE k0.id = ?1") +
        " UNION ALL SELECT " + kSubtreeValue + " FROM vals v WHERE v.key = ?1";
    for (int level = 1; level < kTopLevels; ++level) {
        const std::string n = std::to_string(level), k = "k" + n;
        sql += " UNION ALL SELECT " + n + ", " + k + ".id, " + k + ".parent, " + k +
               ".name, NULL, NULL FROM " + LevelBelow(level) + " UNION ALL SELECT -2, " + n +
               ", NULL, NULL, NULL, NULL";
        sql += std::string(" UNION ALL SELECT ") + kSubtreeValue + " FROM " +
               LevelBelow(level, " CROSS JOIN vals v ON v.key = " + k + ".id");
    }
    return sql + " UNION ALL SELECT -3, NULL, NULL, NULL, NULL, NULL WHERE EXISTS (SELECT 1 FROM " +
           LevelBelow(kTopLevels) + ")";
}

// The key and its own values, in the rows of SubtreeSql.
std::string KeyValuesSql() {
    const std::string top = " WHERE k0.id = ?1";
    return "SELECT 0, k0.id, k0.parent, k0.name, NULL, NULL FROM keys k0" + top + " UNION ALL SELECT " +
           kSubtreeValue + " FROM vals v WHERE v.key = ?1";
}

// Everything from level kTopLevels below the key ?1 down, ?2 keys at most: (key id, parent, name, then the
// value columns of kSubtreeValue from v.id, null for a key without values).
std::string DeepSubtreeSql() {
    const std::string k = "k" + std::to_string(kTopLevels);
    return "WITH RECURSIVE tree(id, parent, name) AS (SELECT " + k + ".id, " + k + ".parent, " + k +
           ".name FROM " + LevelJoin(kTopLevels) +
           " WHERE k0.id = ?1 UNION ALL SELECT k.id, k.parent, k.name FROM keys k JOIN tree t ON k.parent = "
           "t.id"
           " LIMIT ?2) SELECT t.id, t.parent, t.name, v.id, v.name, v.type, CASE WHEN length(v.data) <= ?3 "
           "THEN "
           "v.data ELSE length(v.data) END FROM tree t LEFT JOIN vals v ON v.key = t.id";
}

// Appends a row's key or value to a subtree; false past its bounds. first: the column of the id.
class SubtreeBuilder {
public:
    // Room for an entity of a few folders at once, rather than grown step by step.
    explicit SubtreeBuilder(Subtree* out) : out_(out) {
        out_->keys.reserve(8);
        out_->values.reserve(32);
        out_->names.reserve(512);
        out_->data.reserve(512);
    }

    bool Key(const Query& q, int first) {
        if (out_->keys.size() == kMaxSubtreeKeys) return false;
        Subtree::Key& key = out_->keys.emplace_back();
        key.id = q.ColumnInt(first);
        key.parent = q.ColumnInt(first + 1);
        return Name(q, first + 2, &key.name, &key.nameLength) && Row();
    }
    // Columns from first: row, name, type, then the bytes, or the size alone (an integer) of a value too
    // large to keep.
    bool Value(const Query& q, int64_t key, int first) {
        Subtree::Value& value = out_->values.emplace_back();
        value.key = key;
        value.row = q.ColumnInt(first);
        value.type = static_cast<DWORD>(q.ColumnInt(first + 2));
        if (!Name(q, first + 1, &value.name, &value.nameLength)) return false;
        if (q.ColumnIsInt(first + 3)) {
            const int64_t size = q.ColumnInt(first + 3);
            if (size < 0 || size > static_cast<int64_t>(UINT32_MAX)) return false;
            value.size = static_cast<DWORD>(size);
        } else {
            const BYTE* bytes = q.ColumnData(first + 3);
            const size_t size = q.ColumnSize(first + 3);
            if ((bytes_ += size) > kMaxSubtreeBytes) return false;
            value.size = static_cast<DWORD>(size);
            value.data = static_cast<uint32_t>(out_->data.size());
            value.kept = true;
            if (size) out_->data.insert(out_->data.end(), bytes, bytes + size);
        }
        return Row();
    }

private:
    bool Name(const Query& q, int column, uint32_t* at, uint32_t* length) {
        const size_t bytes = q.ColumnSize(column);
        if ((bytes_ += bytes) > kMaxSubtreeBytes) return false;
        *at = static_cast<uint32_t>(out_->names.size());
        *length = static_cast<uint32_t>(bytes / sizeof(WCHAR));
        if (*length) {
            const size_t from = out_->names.size();
            out_->names.resize(from + *length);
            std::memcpy(out_->names.data() + from, q.ColumnData(column), *length * sizeof(WCHAR));
        }
        return true;
    }
    bool Row() { return ++rows_ <= kMaxSubtreeRows; }

    Subtree* out_;
    size_t bytes_ = 0;
    size_t rows_ = 0;
};

}  // namespace

LONG HiveDb::ReadSubtree(KeyId parent, std::u16string_view name, Subtree* out, SubtreeReach reach) {
    static const std::string kWhole = SubtreeSql(), kKeyValues = KeyValuesSql(), kDeep = DeepSubtreeSql();
    out->Clear();
    KeyId top = 0;
    if (LONG err = FindChild(parent, name, &top); err != ERROR_SUCCESS) return err;
    SubtreeBuilder builder(out);
    bool deeper = false;
    {
        LONG err = ERROR_SUCCESS;
        sqlite3_stmt* stmt = Prepare((reach == SubtreeReach::kWhole ? kWhole : kKeyValues).c_str(), &err);
        if (!stmt) return err;
        Query q(stmt);
        q.Int(top).Int(0).Int(static_cast<int64_t>(kMaxKeptValueBytes));
        size_t levelKeys[kTopLevels] = {};
        while ((err = q.Row()) == ERROR_SUCCESS) {
            const int64_t kind = q.ColumnInt(0);
            bool fits = true;
            if (kind >= 0 && kind < kTopLevels) {
                ++levelKeys[kind];
                fits = builder.Key(q, 1);
            } else if (kind == -1) {
                fits = builder.Value(q, q.ColumnInt(1), 2);
            } else if (kind == -2) {
                // No keys on this level: none below it either.
                const int64_t level = q.ColumnInt(1);
                if (level > 0 && level < kTopLevels && levelKeys[level] == 0) break;
            } else {
                deeper = true;
            }
            if (!fits) return ERROR_MORE_DATA;
        }
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return err;
    }
    if (out->keys.empty()) return ERROR_KEY_DELETED;
    if (!deeper) return ERROR_SUCCESS;
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kDeep.c_str(), &err);
    if (!stmt) return err;
    Query q(stmt);
    q.Int(out->keys.front().id)
        .Int(static_cast<int64_t>(kMaxSubtreeKeys) + 1)
        .Int(static_cast<int64_t>(kMaxKeptValueBytes));
    int64_t last = 0;
    while ((err = q.Row()) == ERROR_SUCCESS) {
        const int64_t id = q.ColumnInt(0);
        if (id != last && !builder.Key(q, 0)) return ERROR_MORE_DATA;
        last = id;
        if (!q.ColumnNull(3) && !builder.Value(q, id, 3)) return ERROR_MORE_DATA;
    }
    return err == ERROR_FILE_NOT_FOUND ? static_cast<LONG>(ERROR_SUCCESS) : err;
}

uint64_t ChangesOfThisThread() {
    return t_changes;
}

LONG HiveDb::ReadTree(KeyId parent, std::u16string_view name, KeyId* key) {
    static const std::string kById = TopSql(false), kByName = TopSql(true), kDeep = DeepSql();
    KeyId top = 0;
    bool known = false;
    if (auto it = children_.find(ChildKey(parent, name)); it != children_.end()) {
        if (it->second == kAbsent) return ERROR_FILE_NOT_FOUND;
        top = it->second;
        known = true;
    }
    if (known && (!MayHoldMore() || trees_.count(top))) {
        *key = top;
        return ERROR_SUCCESS;
    }
    if (!MayHoldMore()) return FindChild(parent, name, key);
    struct Found {
        KeyId parent = 0;
        ChildEntry entry;
        ValueList values;
    };
    std::vector<Found> keys;
    keys.reserve(8);
    size_t held = 0;
    int64_t rows = 0;
    bool whole = true, deeper = false;
    const std::string fold = FoldKey(name);
    // The key and three levels below it first (a key known to the transaction from its id, another from its
    // name, so that finding it costs no query of its own); a second query only for what lies deeper. So a
    // subtree of any depth is two queries at most, and one for folders up to three levels deep.
    auto read = [&](const char* sql, bool byName) -> LONG {
        LONG err = ERROR_SUCCESS;
        sqlite3_stmt* stmt = Prepare(sql, &err);
        if (!stmt) return err;
        Query q(stmt);
        if (byName)
            q.Int(parent).Fold(fold);
        else
            q.Int(top).Int(0);
        q.Int(kMaxTreeKeys + 1).Int(static_cast<int64_t>(kMaxKeptValueBytes)).Int(kMaxTreeRows + 1);
        while ((err = q.Row()) == ERROR_SUCCESS) {
            const KeyId id = q.ColumnInt(1);
            if (q.ColumnNull(1)) {
                deeper = true;
                continue;
            }
            if (keys.empty() || keys.back().entry.id != id) {
                if (static_cast<int64_t>(keys.size()) == kMaxTreeKeys) {
                    whole = false;
                    break;
                }
                Found& found = keys.emplace_back();
                found.parent = q.ColumnInt(2);
                found.entry.id = id;
                found.entry.name = q.ColumnName(3);
                found.entry.fold = q.ColumnText(4);
                found.entry.written = q.ColumnInt(5);
                held += 3 * kEntryBytes + found.entry.fold.size() + found.entry.name.size() * sizeof(WCHAR);
            }
            if (!q.ColumnNull(6)) {
                std::vector<CachedValue>& values = keys.back().values.values;
                // A folder mostly holds a few values: grown once for them, not value by value.
                if (values.empty()) values.reserve(4);
                held += HeldBytes(*ReadCached(q, 6, &values.emplace_back()));
            }
            if (++rows > kMaxTreeRows || bytes_ + held > kMaxHeldBytes) {
                whole = false;
                break;
            }
        }
        return err == ERROR_FILE_NOT_FOUND ? static_cast<LONG>(ERROR_SUCCESS) : err;
    };
    LONG err = read(known ? kById.c_str() : kByName.c_str(), !known);
    if (err != ERROR_SUCCESS) return err;
    if (keys.empty()) {
        if (known) return ERROR_KEY_DELETED;
        children_[ChildKey(parent, name)] = kAbsent;
        bytes_ += kEntryBytes + scratch_.size();
        return ERROR_FILE_NOT_FOUND;
    }
    top = keys.front().entry.id;
    *key = top;
    RememberChild(parent, name, top);
    if (whole && deeper && (err = read(kDeep.c_str(), false)) != ERROR_SUCCESS) return err;
    // A subtree too big to read whole: its calls read what they need.
    if (!whole) return ERROR_SUCCESS;
    for (Found& found : keys) {
        alive_.insert(found.entry.id);
        childLists_.insert_or_assign(found.entry.id, ChildList{true, {}});
        if (!KeepValues(found.entry.id, std::move(found.values))) values_.erase(found.entry.id);
    }
    for (size_t i = 1; i < keys.size(); ++i)
        childLists_[keys[i].parent].children.push_back(std::move(keys[i].entry));
    for (const Found& found : keys) {
        std::vector<ChildEntry>& children = childLists_[found.entry.id].children;
        if (children.size() > 1)
            std::sort(children.begin(), children.end(),
                      [](const ChildEntry& a, const ChildEntry& b) { return a.fold < b.fold; });
    }
    trees_.insert(top);
    bytes_ += held;
    return ERROR_SUCCESS;
}

void HiveDb::ChildAdded(KeyId parent, std::u16string_view name, const std::string& fold, KeyId child,
                        int64_t written) {
    if (!remember_) return;
    // A new key has no values and no sub-keys.
    values_.try_emplace(child, ValueList{true, {}});
    childLists_.try_emplace(child, ChildList{true, {}});
    bytes_ += 2 * kEntryBytes;
    auto it = childLists_.find(parent);
    if (it == childLists_.end() || !it->second.complete) return;
    std::vector<ChildEntry>& list = it->second.children;
    auto at = std::lower_bound(list.begin(), list.end(), fold,
                               [](const ChildEntry& c, const std::string& f) { return c.fold < f; });
    list.insert(at, ChildEntry{fold, std::u16string(name), child, written});
    bytes_ += kEntryBytes + fold.size() + name.size() * sizeof(WCHAR);
}

void HiveDb::ChildRemoved(KeyId parent, KeyId child) {
    auto it = childLists_.find(parent);
    if (it == childLists_.end()) return;
    std::erase_if(it->second.children, [child](const ChildEntry& c) { return c.id == child; });
}

LONG HiveDb::LargeValue(KeyId key, const CachedValue& cached, StoredValue* value) {
    static const char* const kSql = "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    Query q(stmt);
    if ((err = q.Int(key).Fold(cached.fold).Row()) != ERROR_SUCCESS) return err;
    q.ValueRow(value);
    return ERROR_SUCCESS;
}

LONG HiveDb::GetValue(KeyId key, std::u16string_view name, const StoredValue** value, StoredValue* scratch) {
    LONG err = ERROR_SUCCESS;
    if (const ValueList* list = Values(key, &err); list && list->complete) {
        // Callers mostly ask in the case the value was written in, and a name of the same units is the same
        // name: folded only when no name matches as it is.
        const CachedValue* found = nullptr;
        for (const CachedValue& v : list->values) {
            if (std::u16string_view(v.value.name) == name) {
                found = &v;
                break;
            }
        }
        if (!found) {
            scratch_.clear();
            AppendFoldKey(scratch_, name);
            for (const CachedValue& v : list->values) {
                if (v.fold == scratch_) {
                    found = &v;
                    break;
                }
            }
        }
        if (!found) return ERROR_FILE_NOT_FOUND;
        if (!found->large) {
            *value = &found->value;
            return ERROR_SUCCESS;
        }
        if ((err = LargeValue(key, *found, scratch)) != ERROR_SUCCESS) return err;
        *value = scratch;
        return ERROR_SUCCESS;
    }
    if (err != ERROR_SUCCESS) return err;
    scratch_.clear();
    AppendFoldKey(scratch_, name);
    static const char* const kSql = "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?";
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    const std::string fold = scratch_;
    Query q(stmt);
    if ((err = q.Int(key).Fold(fold).Row()) != ERROR_SUCCESS) return err;
    q.ValueRow(scratch);
    *value = scratch;
    return ERROR_SUCCESS;
}

LONG HiveDb::ValueAt(KeyId key, DWORD index, StoredValue* value) {
    static const char* const kAt =
        "SELECT name, type, data, id FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?";
    static const char* const kAfter =
        "SELECT name, type, data, id FROM vals WHERE key = ? AND id > ? ORDER BY id LIMIT 1";
    const Cursor* from = index > 0 ? t_cursors.Find(hive_, key, true, index - 1) : nullptr;
    LONG err = ERROR_SUCCESS;
    if (const ValueList* list = Values(key, &err); list && list->complete) {
        const std::vector<CachedValue>& values = list->values;
        auto at = values.begin();
        if (from)
            at = std::upper_bound(values.begin(), values.end(), from->id,
                                  [](int64_t row, const CachedValue& v) { return row < v.row; });
        else
            at += std::min<size_t>(index, values.size());
        if (at == values.end()) return ERROR_NO_MORE_ITEMS;
        if (at->large) {
            if ((err = LargeValue(key, *at, value)) != ERROR_SUCCESS) return err;
        } else {
            *value = at->value;
        }
        t_cursors.Answer(hive_, key, true, index).id = at->row;
        return ERROR_SUCCESS;
    }
    if (err != ERROR_SUCCESS) return err;
    sqlite3_stmt* stmt = Prepare(from ? kAfter : kAt, &err);
    if (!stmt) return err;
    Query q(stmt);
    q.Int(key).Int(from ? from->id : index);
    err = q.Row();
    if (err == ERROR_FILE_NOT_FOUND) return ERROR_NO_MORE_ITEMS;
    if (err != ERROR_SUCCESS) return err;
    q.ValueRow(value);
    t_cursors.Answer(hive_, key, true, index).id = q.ColumnInt(3);
    return ERROR_SUCCESS;
}

LONG HiveDb::SetValue(KeyId key, std::u16string_view name, DWORD type, const BYTE* data, DWORD size) {
    ++t_changes;
    // An update keeps the value's row, and so its place in the enumeration. No RETURNING, which would cost
    // the statement a scratch table of its own: a new row's id is the last one inserted.
    static const char* const kUpsert =
        "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
        " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data";
    // Where the transaction knows the key's values, it knows which of the two the upsert would do.
    static const char* const kInsert = "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)";
    static const char* const kUpdate = "UPDATE vals SET type = ?, data = ? WHERE id = ?";
    std::string fold = FoldKey(name);
    auto it = values_.find(key);
    std::vector<CachedValue>* values = it != values_.end() && it->second.complete ? &it->second.values : nullptr;
    auto found = values ? values->begin() : std::vector<CachedValue>::iterator();
    if (values)
        while (found != values->end() && found->fold != fold) ++found;
    const bool update = values && found != values->end();
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(update ? kUpdate : values ? kInsert : kUpsert, &err);
    if (!stmt) return err;
    if (update)
        err = Query(stmt).Int(type).Blob(data, size).Int(found->row).Run();
    else
        err = Query(stmt).Int(key).Name(name).Fold(fold).Int(type).Blob(data, size).Run();
    if (err != ERROR_SUCCESS) return err;
    changed_ = true;
    if (values && !update && values->size() == kMaxCachedValues) {
        // The list would outgrow the cache: forgotten (values dies with it), read again when needed.
        values_.erase(it);
    } else if (values) {
        if (!update) {
            // Not in the complete list, so inserted: a new row comes after every row there is.
            CachedValue& v = values->emplace_back();
            v.fold = std::move(fold);
            v.row = sqlite3_last_insert_rowid(db_);
            v.value.name = std::u16string(name);
            found = values->end() - 1;
        }
        found->value.type = type;
        found->size = size;
        found->large = size > kMaxKeptValueBytes;
        if (found->large)
            std::vector<BYTE>().swap(found->value.data);
        else
            found->value.data.assign(data, data + size);
        bytes_ += HeldBytes(*found);
    }
    Touch(key);
    return ERROR_SUCCESS;
}

LONG HiveDb::SetValues(KeyId key, const ValueWrite* values, size_t count) {
    // The upsert of SetValue for many rows at once: a later row of the same name updates the earlier one,
    // as a later call would.
    static const std::array<std::string, kMaxRowsPerStatement + 1> kSql = [] {
        std::array<std::string, kMaxRowsPerStatement + 1> sql;
        for (size_t rows = 1; rows <= kMaxRowsPerStatement; ++rows) {
            sql[rows] = "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)";
            for (size_t i = 1; i < rows; ++i) sql[rows] += ", (?, ?, ?, ?, ?)";
            sql[rows] += " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data";
        }
        return sql;
    }();
    ++t_changes;
    LONG err = ERROR_SUCCESS;
    if (count > kMaxRowsPerStatement && (err = Savepoint()) != ERROR_SUCCESS) return err;
    std::array<std::string, kMaxRowsPerStatement> folds;
    for (size_t first = 0; first < count; first += kMaxRowsPerStatement) {
        const size_t rows = std::min(count - first, kMaxRowsPerStatement);
        sqlite3_stmt* stmt = Prepare(kSql[rows].c_str(), &err);
        if (!stmt) return err;
        Query q(stmt);
        for (size_t i = 0; i < rows; ++i) {
            const ValueWrite& v = values[first + i];
            const std::u16string_view name = NameView(v.name);
            folds[i] = FoldKey(name);
            q.Int(key).Name(name).Fold(folds[i]).Int(v.type).Blob(v.data, v.size);
        }
        if ((err = q.Run()) != ERROR_SUCCESS) return err;
    }
    changed_ = true;
    // Which rows the statements made is not told: the key's values are read again when next needed.
    values_.erase(key);
    Touch(key);
    return ERROR_SUCCESS;
}

LONG HiveDb::DeleteValue(KeyId key, std::u16string_view name) {
    ++t_changes;
    static const char* const kSql = "DELETE FROM vals WHERE key = ? AND fold = ?";
    LONG err = ERROR_SUCCESS;
    sqlite3_stmt* stmt = Prepare(kSql, &err);
    if (!stmt) return err;
    const std::string fold = FoldKey(name);
    if ((err = Query(stmt).Int(key).Fold(fold).Run()) != ERROR_SUCCESS) return err;
    if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
    changed_ = true;
    if (auto it = values_.find(key); it != values_.end())
        std::erase_if(it->second.values, [&](const CachedValue& v) { return v.fold == fold; });
    Touch(key);
    return ERROR_SUCCESS;
}

}  // namespace registry
