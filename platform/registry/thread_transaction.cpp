#include "platform/registry/thread_transaction.h"

#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_transaction.h"

namespace registry {
namespace {

// A hive the transaction works on: its connection, or the error that kept it from joining. A hive that
// could not join is not tried again: every later call on it fails at once, and so does the commit.
struct JoinedHive {
    std::shared_ptr<Hive> hive;
    std::unique_ptr<HiveDb> db;
    LONG failed = ERROR_SUCCESS;
};

class ThreadTransaction {
public:
    ~ThreadTransaction() { End(false); }

    int depth = 0;
    bool doomed = false;
    bool write = true;
    std::vector<JoinedHive> joined;

    // The state as this process may use it: a transaction inherited through fork belongs to the parent.
    ThreadTransaction& Own() {
        if (depth > 0 && generation_ != ForkGeneration()) {
            for (JoinedHive& j : joined)
                if (j.db) j.db->Abandon();
            joined.clear();
            depth = 0;
            doomed = false;
        }
        return *this;
    }

    void Start(bool writing) {
        generation_ = ForkGeneration();
        doomed = false;
        write = writing;
    }

    LONG End(bool commit) {
        LONG result = ERROR_SUCCESS;
        for (JoinedHive& j : joined) {
            // Once one hive failed to commit, the hives after it roll back.
            bool keep = commit && result == ERROR_SUCCESS;
            if (!j.db) {
                if (keep) result = j.failed;
                continue;
            }
            bool changed = false;
            LONG err = keep ? j.db->Commit(&changed) : ERROR_SUCCESS;
            if (!keep || err != ERROR_SUCCESS) {
                if (err != ERROR_SUCCESS) j.hive->NoteFailure(err, j.db->ErrorText());
                j.db->Rollback();
            }
            if (keep) result = err;
            j.hive->Release(std::move(j.db));
            if (changed) j.hive->NoteChange();
        }
        joined.clear();
        depth = 0;
        doomed = false;
        return result;
    }

private:
    uint64_t generation_ = 0;
};

thread_local ThreadTransaction t_transaction;

LONG Begin(bool write) {
    ThreadTransaction& tx = t_transaction.Own();
    if (tx.depth++ == 0) tx.Start(write);
    return ERROR_SUCCESS;
}

}  // namespace

HiveDb* TransactionConnection(Hive& hive, LONG* error) {
    ThreadTransaction& tx = t_transaction.Own();
    if (tx.depth == 0) return nullptr;
    for (JoinedHive& j : tx.joined) {
        if (j.hive.get() != &hive) continue;
        if (!j.db) *error = j.failed;
        return j.db.get();
    }
    LONG err = ERROR_SUCCESS;
    std::unique_ptr<HiveDb> db = hive.Acquire(&err);
    if (db && (err = db->Begin(tx.write, true)) != ERROR_SUCCESS) {
        hive.NoteFailure(err, db->ErrorText());
        db->Rollback();
        hive.Release(std::move(db));
    }
    if (!db) {
        tx.joined.push_back(JoinedHive{hive.shared_from_this(), nullptr, err});
        *error = err;
        return nullptr;
    }
    tx.joined.push_back(JoinedHive{hive.shared_from_this(), std::move(db), ERROR_SUCCESS});
    return tx.joined.back().db.get();
}

LONG BeginTransaction() {
    return Begin(true);
}

LONG BeginReadTransaction() {
    return Begin(false);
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

bool InTransaction() {
    return t_transaction.Own().depth > 0;
}

}  // namespace registry
