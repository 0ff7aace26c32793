#include "platform/registry/thread_transaction.h"

#include <unistd.h>

#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_transaction.h"

namespace registry {
namespace {

struct JoinedHive {
    std::shared_ptr<Hive> hive;
    std::unique_ptr<HiveDb> db;
};

class ThreadTransaction {
public:
    ~ThreadTransaction() { End(false); }

    int depth = 0;
    bool doomed = false;
    std::vector<JoinedHive> joined;

    // The state as this process may use it: a transaction inherited through fork belongs to the parent.
    ThreadTransaction& Own() {
        if (depth > 0 && pid_ != getpid()) {
            for (JoinedHive& j : joined) j.db->Abandon();
            joined.clear();
            depth = 0;
            doomed = false;
        }
        return *this;
    }

    void Start() {
        pid_ = getpid();
        doomed = false;
    }

    LONG End(bool commit) {
        LONG result = ERROR_SUCCESS;
        for (JoinedHive& j : joined) {
            // Once one hive failed to commit, the hives after it roll back.
            bool keep = commit && result == ERROR_SUCCESS;
            LONG err = keep ? j.db->Exec("COMMIT") : ERROR_SUCCESS;
            if (!keep || err != ERROR_SUCCESS) j.db->Exec("ROLLBACK");
            if (keep) result = err;
            j.hive->Release(std::move(j.db));
        }
        joined.clear();
        depth = 0;
        doomed = false;
        return result;
    }

private:
    pid_t pid_ = 0;
};

thread_local ThreadTransaction t_transaction;

}  // namespace

HiveDb* TransactionConnection(const std::shared_ptr<Hive>& hive, LONG* error) {
    ThreadTransaction& tx = t_transaction.Own();
    if (tx.depth == 0) return nullptr;
    for (JoinedHive& j : tx.joined)
        if (j.hive == hive) return j.db.get();
    std::unique_ptr<HiveDb> db = hive->Acquire(error);
    if (!db) return nullptr;
    if (LONG err = db->Exec("BEGIN IMMEDIATE"); err != ERROR_SUCCESS) {
        hive->Release(std::move(db));
        *error = err;
        return nullptr;
    }
    tx.joined.push_back(JoinedHive{hive, std::move(db)});
    return tx.joined.back().db.get();
}

LONG BeginTransaction() {
    ThreadTransaction& tx = t_transaction.Own();
    if (tx.depth++ == 0) tx.Start();
    return ERROR_SUCCESS;
}

LONG CommitTransaction() {
    ThreadTransaction& tx = t_transaction.Own();
    if (tx.depth == 0) return ERROR_TRANSACTION_NOT_ACTIVE;
    if (--tx.depth > 0) return ERROR_SUCCESS;
    if (tx.doomed) {
        tx.End(false);
        return ERROR_TRANSACTION_ALREADY_ABORTED;
    }
    return tx.End(true);
}

LONG RollbackTransaction() {
    ThreadTransaction& tx = t_transaction.Own();
    if (tx.depth == 0) return ERROR_TRANSACTION_NOT_ACTIVE;
    if (--tx.depth > 0) {
        tx.doomed = true;
        return ERROR_SUCCESS;
    }
    tx.End(false);
    return ERROR_SUCCESS;
}

bool InTransaction() { return t_transaction.Own().depth > 0; }

}  // namespace registry
