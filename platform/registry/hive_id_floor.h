// The key ids of a hive that were given and then rolled back: the highest of them, kept outside the hive's
// data so that a rollback commits nothing. Another connection's snapshot then stays the newest one (its
// first write takes the lock) and what the connections carry from their last transactions stays valid.
//
// The floor lives in a small file beside the hive ("<hive>-ids"), mapped into every process that uses the
// hive, so an id undone in one process is not given by another while a handle on it may still be open.
// Where that file cannot be made or mapped (a folder that cannot be written, where no key can be made
// either), it lives in this process only.
//
// Contract:
// - Raise(id): the floor is at least id from now on, in every process. REQUIRES: the caller still holds the
//   hive's write lock on the transaction that gave the id, so nobody gives an id between the undo and the
//   raise.
// - Load(): the floor, never negative (whatever the file holds). REQUIRES, to rely on it before giving an
//   id: the caller holds the hive's write lock.
// - Passed(floor): a committed transaction has raised the hive's id counter to floor: the floor is dropped,
//   unless someone has raised it since.
// - The floor stands above the hive's id counter only by ids that transactions gave and then undid since
//   the last commit that gave ids, never more than kMaxIdsUndone (each of them was a row written). A floor
//   further up is damage to the file, which would use up the ids for good: the caller takes it as the
//   highest credible one and mends the file with Mend(seen, credible), which changes it only while it still
//   holds seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace registry {

inline constexpr int64_t kMaxIdsUndone = int64_t{1} << 40;

class HiveIdFloor {
public:
    HiveIdFloor() = default;
    ~HiveIdFloor();
    HiveIdFloor(const HiveIdFloor&) = delete;
    HiveIdFloor& operator=(const HiveIdFloor&) = delete;

    // Shares the floor with the other processes on the hive at hivePath; the first call only. Whatever this
    // process raised before is kept. False when the floor stays in this process.
    bool Share(const std::string& hivePath);

    void Raise(int64_t id);
    int64_t Load() const;
    void Passed(int64_t floor);
    void Mend(int64_t seen, int64_t credible);

private:
    std::atomic_ref<int64_t> Word() const { return std::atomic_ref<int64_t>(*word_); }

    alignas(std::atomic_ref<int64_t>::required_alignment) int64_t local_ = 0;
    int64_t* word_ = &local_;
    void* mapped_ = nullptr;
    bool tried_ = false;
};

}  // namespace registry
