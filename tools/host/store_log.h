// The local configuration store as the host sees it: which entities it holds and when one is added,
// changed or removed, so a person watching the host's log sees the replicator keep the store in step.
//
// Contract:
// - TStoreDiff::Scan(): reads the store (the configuration manager's key on the local machine) and answers
//   the log lines for what changed since the last scan. The first scan answers one line with the count. An
//   entity counts as changed when its stored image (values and timestamps) differs. A store that cannot be
//   listed answers one line and keeps the last state. At most kDetailLines lines name entities; a scan
//   with more changes adds one line with the rest, and every scan with changes ends with the totals.
//   After the first, a scan costs what changed, not what is stored: it lists the entities' keys with their
//   write times and loads only the entities whose key is new or was written since (every save stamps the
//   entity's key with the store's version, so no save of an entity leaves its key's write time as it was).
// - TStoreLog(periodMs): scans once on the calling thread, then on a thread of its own every period in
//   which the local hive was written (hive_watch.h) and the period after it, writing the lines to the
//   host's log; the destructor ends the thread. While nothing writes the hive, a period costs one system
//   call, whatever the store holds. Nothing is written to the store.
// - TStoreDiff::List(lines): one line per stored entity, `{GUID} "name"`, in the order of the GUIDs'
//   texts; false when the store cannot be listed. Entities that cannot be read are left out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "persistence/entity_config_serializer.h"
#include "tools/host/hive_watch.h"

namespace host {

class TStoreDiff {
public:
    static constexpr size_t kDetailLines = 40;

    TStoreDiff();
    std::vector<std::string> Scan();
    bool List(std::vector<std::string>& lines);

private:
    struct TSeen {
        std::string name;
        std::vector<BYTE> image;
        int64_t written = 0;  // the entity key's write time when the image was read
    };
    // The entity's name and image; false when it is gone or cannot be read now (the next scan sees it as
    // it is then).
    bool Load(const GUID& guid, TSeen& seen);

    TEntityConfigSerializer m_serializer;
    bool m_bScanned = false;
    std::map<std::string, TSeen> m_seen;  // by the GUID's text, so lines come in a stable order
};

class TStoreLog {
public:
    explicit TStoreLog(unsigned periodMs);
    ~TStoreLog();
    TStoreLog(const TStoreLog&) = delete;
    TStoreLog& operator=(const TStoreLog&) = delete;

private:
    void Run(unsigned periodMs);

    THiveWatch m_watch;  // set up before the first scan, so nothing written after it goes unseen
    TStoreDiff m_diff;   // the caller's until the thread starts, then the thread's
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bEnding = false;
    std::thread m_thread;
};

}  // namespace host
