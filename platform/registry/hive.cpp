#include "platform/registry/hive.h"

#include <unistd.h>

#include <map>

#include "platform/registry/hive_folder.h"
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

}  // namespace

std::shared_ptr<Hive> Hive::Get(const std::string& path, LONG* error) {
    HiveCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.hives.find(path);
    if (it != cache.hives.end()) return it->second;
    if (!MakeFolder(path.substr(0, path.rfind('/')))) {
        *error = ERROR_CANTWRITE;
        return nullptr;
    }
    auto hive = std::make_shared<Hive>(path);
    cache.hives.emplace(path, hive);
    return hive;
}

void Hive::Forget(const std::string& folder) {
    HiveCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    std::string prefix = folder + "/";
    for (auto it = cache.hives.begin(); it != cache.hives.end();)
        it = it->first.compare(0, prefix.size(), prefix) == 0 ? cache.hives.erase(it) : std::next(it);
}

std::unique_ptr<HiveDb> Hive::Acquire(LONG* error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!idle_.empty()) {
            std::unique_ptr<HiveDb> db = std::move(idle_.back());
            idle_.pop_back();
            if (db->Owner() == getpid()) return db;
            // Inherited through fork: the parent still owns it.
            db->Abandon();
        }
    }
    return HiveDb::Open(path_, error);
}

void Hive::Release(std::unique_ptr<HiveDb> db) {
    if (!db) return;
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(db));
}

LONG Hive::Run(bool write, const std::function<LONG(HiveDb&)>& body) {
    LONG err = ERROR_SUCCESS;
    if (HiveDb* joined = TransactionConnection(shared_from_this(), &err)) {
        // Outside its transaction the savepoint would open one of its own, committed at its release: the
        // calls after a lost transaction would be kept one by one.
        if (!joined->InTransaction()) return ERROR_TRANSACTION_ALREADY_ABORTED;
        if ((err = joined->Exec("SAVEPOINT registry_call")) != ERROR_SUCCESS) return err;
        LONG result = body(*joined);
        if (result != ERROR_SUCCESS) joined->Exec("ROLLBACK TO registry_call");
        joined->Exec("RELEASE registry_call");
        return result;
    }
    if (err != ERROR_SUCCESS) return err;

    std::unique_ptr<HiveDb> db = Acquire(&err);
    if (!db) return err;
    if ((err = db->Exec(write ? "BEGIN IMMEDIATE" : "BEGIN")) != ERROR_SUCCESS) {
        Release(std::move(db));
        return err;
    }
    LONG result = body(*db);
    if (result == ERROR_SUCCESS) result = db->Exec("COMMIT");
    if (result != ERROR_SUCCESS) db->Exec("ROLLBACK");
    Release(std::move(db));
    return result;
}

}  // namespace registry
