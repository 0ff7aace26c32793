// A hive file shared by every thread of the process: its pool of connections, and the running of one
// registry call as one atomic unit (alone, or inside the calling thread's registry transaction).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/hive_db.h"

namespace registry {

class Hive : public std::enable_shared_from_this<Hive> {
public:
    // The process-wide object of the hive file at path; the folder is made when missing.
    static std::shared_ptr<Hive> Get(const std::string& path, LONG* error);
    // Drops the cached hives whose files lie in folder (their idle connections close).
    static void Forget(const std::string& folder);

    explicit Hive(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // Runs body as one atomic unit: its changes are kept only when it answers ERROR_SUCCESS. A write takes
    // the hive's write lock for the whole body.
    LONG Run(bool write, const std::function<LONG(HiveDb&)>& body);

    // A connection of this process, from the pool or newly opened.
    std::unique_ptr<HiveDb> Acquire(LONG* error);
    void Release(std::unique_ptr<HiveDb> db);

private:
    std::string path_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<HiveDb>> idle_;
};

}  // namespace registry
