#include "platform/registry/hive.h"

#include <cstdlib>
#include <map>

#include "platform/registry/hive_checkpoint.h"
#include "platform/registry/hive_folder.h"
#include "platform/registry/hive_problem.h"
#include "platform/registry/registry.h"
#include "platform/registry/thread_transaction.h"

namespace registry {
namespace {

struct HiveCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Hive>> hives;
};

// Never destroyed: objects with static lifetime may still reach the registry while the process exits.
HiveCache& Cache() {
    static HiveCache* cache = new HiveCache;
    return *cache;
}

std::atomic<uint64_t> g_next_hive_id{1};

int BusyTimeoutMs() {
    const char* text = std::getenv("VEXA_REGISTRY_BUSY_TIMEOUT_MS");
    if (!text || !*text) return kDefaultBusyTimeoutMs;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    return (*end == '\0' && ms >= 0 && ms <= 3600000) ? static_cast<int>(ms) : kDefaultBusyTimeoutMs;
}

// At a normal exit the hives are checkpointed and their logs removed; a hive used after this (by an object
// of static lifetime) reopens.
void CloseHivesAtExit() {
    StopCheckpoints();
    Hive::CloseAllIdle();
}

// The last local hive this thread used, and what its path was found from.
struct LocalHive {
    HiveFolderInputs inputs;
    std::weak_ptr<Hive> hive;
};
thread_local LocalHive t_local;

}  // namespace

Hive::Hive(std::string path) : path_(std::move(path)), id_(g_next_hive_id++), busyMs_(BusyTimeoutMs()) {}

std::shared_ptr<Hive> Hive::Get(const std::string& path, LONG* error) {
    static const bool atExit = [] { return std::atexit(&CloseHivesAtExit) == 0; }();
    (void)atExit;  // without it the log stays beside the file, which SQLite reads as well
    HiveCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.hives.find(path);
    if (it != cache.hives.end()) return it->second;
    if (!MakeFolder(path.substr(0, path.rfind('/')))) {
        *error = ERROR_CANTWRITE;
        NoteHiveProblem(path, ERROR_CANTWRITE, "its folder cannot be made");
        return nullptr;
    }
    auto hive = std::make_shared<Hive>(path);
    cache.hives.emplace(path, hive);
    return hive;
}

std::shared_ptr<Hive> Hive::Local(LONG* error) {
    const HiveFolderInputs inputs = CurrentHiveFolderInputs();
    if (inputs == t_local.inputs)
        if (std::shared_ptr<Hive> hive = t_local.hive.lock()) return hive;
    std::shared_ptr<Hive> hive = Get(LocalHivePath(), error);
    if (hive) {
        t_local.inputs = inputs;
        t_local.hive = hive;
    }
    return hive;
}

void Hive::Forget(const std::string& folder) {
    HiveCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    std::string prefix = folder + "/";
    for (auto it = cache.hives.begin(); it != cache.hives.end();)
        it = it->first.compare(0, prefix.size(), prefix) == 0 ? cache.hives.erase(it) : std::next(it);
}

std::vector<std::shared_ptr<Hive>> Hive::All() {
    HiveCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    std::vector<std::shared_ptr<Hive>> all;
    for (auto& entry : cache.hives) all.push_back(entry.second);
    return all;
}

void Hive::CloseAllIdle() {
    for (const std::shared_ptr<Hive>& hive : All()) hive->CloseIdle();
}

std::unique_ptr<HiveDb> Hive::Acquire(LONG* error) {
    bool check = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!damage_.empty()) {
            *error = ERROR_BADDB;
            NoteHiveProblem(path_, ERROR_BADDB, damage_);
            return nullptr;
        }
        while (!idle_.empty()) {
            std::unique_ptr<HiveDb> db = TakeIdle();
            if (db->Owned()) return db;
            // Inherited through fork: the parent still owns it.
            db->Abandon();
        }
        check = !checked_;
        // Before any connection can give an id. Unshared only where the folder cannot be written, and then
        // the hive cannot be either (its log could not be made).
        (void)idFloor_.Share(path_);
    }
    std::string cause;
    std::unique_ptr<HiveDb> db = HiveDb::Open(path_, id_, &idFloor_, busyMs_, check, error, &cause);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db) {
        // A file that is no hive or fails its check stays damaged for this process; a file that cannot be
        // opened (a folder in its place, no access, a lock) is tried again by the next call.
        if (*error == ERROR_BADDB) damage_ = cause;
        NoteHiveProblem(path_, *error, cause);
        return nullptr;
    }
    if (check) checked_ = true;
    return db;
}

void Hive::Release(std::unique_ptr<HiveDb> db) {
    if (!db) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The pool as a whole carries a bounded amount: a connection that would pass it comes back empty.
    if (carried_ + db->CarriedBytes() > kMaxPoolCarriedBytes) db->ForgetCarried();
    carried_ += db->CarriedBytes();
    idle_.push_back(std::move(db));
}

size_t Hive::CarriedBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return carried_;
}

std::unique_ptr<HiveDb> Hive::TakeIdle() {
    std::unique_ptr<HiveDb> db = std::move(idle_.back());
    idle_.pop_back();
    carried_ -= db->CarriedBytes();
    return db;
}

void Hive::NoteFailure(LONG error, const std::string& sqliteText) const {
    if (!IsHiveFailure(error)) return;
    std::string cause = sqliteText;
    if (error == ERROR_BUSY)
        cause = "its write lock is held by another process or thread (waited up to the busy time-out of " +
                std::to_string(busyMs_) + " ms)";
    NoteHiveProblem(path_, error, cause);
}

void Hive::NoteChange() {
    changed_.store(true, std::memory_order_relaxed);
    ScheduleCheckpoints();
}

void Hive::CheckpointIfChanged() {
    if (!changed_.exchange(false, std::memory_order_relaxed)) return;
    std::unique_ptr<HiveDb> db;
    {
        // Only a connection that is open already: the checkpointer never opens a hive file itself.
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.empty() || !idle_.back()->Owned()) {
            changed_.store(true, std::memory_order_relaxed);
            return;
        }
        db = TakeIdle();
    }
    db->Checkpoint();
    Release(std::move(db));
}

void Hive::CloseIdle() {
    std::vector<std::unique_ptr<HiveDb>> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing.swap(idle_);
        carried_ = 0;
    }
    for (std::unique_ptr<HiveDb>& db : closing) {
        if (!db->Owned()) {
            db->Abandon();
            continue;
        }
        // Closing the last connection removes the log; with another connection (or process) still on the
        // file, the passive checkpoint has copied what it could.
        db->Checkpoint();
    }
}

HiveDb* Hive::Enter(bool write, Call* call) {
    LONG err = ERROR_SUCCESS;
    if (HiveDb* joined = TransactionConnection(*this, &err)) {
        // Outside its transaction a change would be kept on its own: the calls after a lost transaction
        // would be kept one by one.
        if (!joined->InTransaction()) {
            call->result = ERROR_TRANSACTION_ALREADY_ABORTED;
            return nullptr;
        }
        joined->BeginCall();
        call->joined = joined;
        return joined;
    }
    if (err == ERROR_SUCCESS) call->own = Acquire(&err);
    if (call->own && (err = call->own->Begin(write, false)) != ERROR_SUCCESS) {
        NoteFailure(err, call->own->ErrorText());
        call->own->Rollback();
        Release(std::move(call->own));
    }
    call->result = err;
    return call->own.get();
}

LONG Hive::Leave(Call* call, LONG result) {
    if (HiveDb* joined = call->joined) {
        if (result != ERROR_SUCCESS) NoteFailure(result, joined->ErrorText());
        joined->EndCall(result == ERROR_SUCCESS);
        return result;
    }
    bool changed = false;
    if (result == ERROR_SUCCESS) result = call->own->Commit(&changed);
    if (result != ERROR_SUCCESS) {
        NoteFailure(result, call->own->ErrorText());
        call->own->Rollback();
    }
    Release(std::move(call->own));
    if (changed) NoteChange();
    return result;
}

}  // namespace registry
