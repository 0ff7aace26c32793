// A hive file shared by every thread of the process: its pool of connections, and the running of one
// registry call as one atomic unit (alone, or inside the calling thread's registry transaction). What the
// pool's idle connections carry from their last transactions is bounded as a whole (kMaxPoolCarriedBytes):
// a connection returned past it comes back having forgotten.
//
// Lifetime of the file's log: a hive changed by this process is checkpointed (its log copied into the
// database file) every kCheckpointPeriodMs by a thread of the registry, and at normal exit every idle
// connection is checkpointed and closed, so the log is removed and the database file alone holds
// everything. A hive whose file fails the check of the process's first connection is damaged: every
// call on it fails at once with ERROR_BADDB (and its problem, hive_problem.h) until the hive is forgotten.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/hive_db.h"

namespace registry {

inline constexpr uint64_t kCheckpointPeriodMs = 10000;
inline constexpr int kDefaultBusyTimeoutMs = 10000;

class Hive : public std::enable_shared_from_this<Hive> {
public:
    // The process-wide object of the hive file at path; the folder is made when missing.
    static std::shared_ptr<Hive> Get(const std::string& path, LONG* error);
    // The local machine's hive in the folder in force.
    static std::shared_ptr<Hive> Local(LONG* error);
    // Drops the cached hives whose files lie in folder (their idle connections close).
    static void Forget(const std::string& folder);
    // Every cached hive.
    static std::vector<std::shared_ptr<Hive>> All();
    // Checkpoints and closes the idle connections of every hive (they reopen when used again).
    static void CloseAllIdle();

    // busyMs: how long a call waits for another process's write lock (VEXA_REGISTRY_BUSY_TIMEOUT_MS, else
    // kDefaultBusyTimeoutMs).
    explicit Hive(std::string path);

    const std::string& Path() const { return path_; }

    // Runs body (LONG(HiveDb&)) as one atomic unit: its changes are kept only when it answers
    // ERROR_SUCCESS. A write takes the hive's write lock for the whole body.
    template <class Body>
    LONG Run(bool write, Body&& body) {
        Call call;
        HiveDb* db = Enter(write, &call);
        return db ? Leave(&call, body(*db)) : call.result;
    }

    // A connection of this process, from the pool or newly opened; null with *error (and the problem
    // noted) when the hive cannot be opened.
    std::unique_ptr<HiveDb> Acquire(LONG* error);
    void Release(std::unique_ptr<HiveDb> db);
    // What the idle connections carry from their last transactions, together (at most
    // kMaxPoolCarriedBytes).
    size_t CarriedBytes();

    // Records a failure of this hive for the calling thread (hive_problem.h) when it is one.
    void NoteFailure(LONG error, const std::string& sqliteText) const;
    // A transaction that changed the hive was committed: a checkpoint is due.
    void NoteChange();
    // A passive checkpoint on an idle connection when the hive changed since the last one.
    void CheckpointIfChanged();
    void CloseIdle();

private:
    // One call in progress: on the calling thread's transaction (joined), or on a connection of its own.
    struct Call {
        HiveDb* joined = nullptr;
        std::unique_ptr<HiveDb> own;
        LONG result = 0;
    };
    HiveDb* Enter(bool write, Call* call);
    LONG Leave(Call* call, LONG result);
    // The last idle connection, taken from the pool. REQUIRES: mutex_ held, idle_ not empty.
    std::unique_ptr<HiveDb> TakeIdle();

    std::string path_;
    uint64_t id_;
    int busyMs_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<HiveDb>> idle_;
    size_t carried_ = 0;  // what the idle connections carry together (HiveDb::CarriedBytes)
    bool checked_ = false;
    std::string damage_;  // why the hive is damaged; empty while it is not
    std::atomic<bool> changed_{false};
    HiveIdFloor idFloor_;  // shared with the other processes once the first connection opens
};

}  // namespace registry
