// The key ids of a hive that were given and then rolled back: the highest of them, kept outside the hive's
// data so that a rollback commits nothing. Another connection's snapshot then stays the newest one (its
// first write takes the lock) and what the connections carry from their last transactions stays valid.
//
// The floor is one word in a small file beside the hive ("<hive>-ids"), read and written through a
// descriptor by every process that uses the hive, so an id undone in one process is not given by another
// while a handle on it may still be open. It is never mapped: a file cut short under a mapping would end the
// process at its next touch. Every reader and writer holds the hive's write lock, which orders them between
// processes, so the file needs no lock of its own. Where that file cannot be made or opened (a folder that
// cannot be written, where no key can be made either), the floor lives in this process only.
//
// Contract:
// - Raise(id): the floor is at least id from now on, in every process. A lost word (see Load) is written
//   anew with id: the caller has read the floor since it took the lock, so id, at least what it read and
//   what it gave since, is all the word held.
// - Load(): the floor, never negative (whatever the file holds); kFloorLost when the file no longer holds
//   its word (cut short before or while the hive is open) or cannot be read.
// - Store(floor): the floor is floor: a floor the hive's id counter has passed is dropped to 0, a damaged one
//   mended.
// - REQUIRES for all three: the caller holds the hive's write lock, and has read the floor under it before
//   it raises.
// - The floor stands above the hive's id counter only by ids that transactions gave and then undid since
//   the last commit that gave ids, never more than kMaxIdsUndone (each of them was a row written), plus one
//   mend (below) since that commit: kMaxFloorAboveCounter at most. A floor further up is damage, which
//   taken as it stands would use up the ids for good; a lost word forgets ids that rollbacks undid. Either
//   is taken as the counter plus kMaxIdsUndone, above every floor that rollbacks could have left, so no id
//   is given twice, and stored, which mends the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

namespace registry {

inline constexpr int64_t kMaxIdsUndone = int64_t{1} << 40;
inline constexpr int64_t kMaxFloorAboveCounter = 2 * kMaxIdsUndone;
inline constexpr int64_t kFloorLost = std::numeric_limits<int64_t>::max();

class HiveIdFloor {
public:
    HiveIdFloor() = default;
    ~HiveIdFloor();
    HiveIdFloor(const HiveIdFloor&) = delete;
    HiveIdFloor& operator=(const HiveIdFloor&) = delete;

    // Shares the floor with the other processes on the hive at hivePath; the first call only, before any
    // connection to the hive is open. False when the floor stays in this process.
    bool Share(const std::string& hivePath);

    void Raise(int64_t id);
    int64_t Load() const;
    void Store(int64_t floor);

private:
    std::atomic<int64_t> local_{0};
    int fd_ = -1;
    bool tried_ = false;
};

}  // namespace registry
