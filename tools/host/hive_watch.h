// THiveWatch: whether the local machine's hive was written since the last ask, by this process or any
// other, without reading it. A commit reaches the hive's files (the database or its log beside it) before
// anyone can read it, so the kernel's note of such a write (inotify on the hive's folder) is the cheapest
// sign that the store may have changed; when nothing is written, asking costs one system call.
//
// Contract:
// - The constructor starts watching the folder of registry::LocalHivePath() as it stands then; writes from
//   then on are told. A watch that cannot be set up (the folder missing, no inotify instance left) is not
//   Watching() and tells a write on every ask, so a caller that reads the store when told reads it every
//   time, as it would without the watch.
// - Written(): true when a file of the local hive (the database, its log or journal) was written, made,
//   removed or renamed since the last call (or the start), and when the kernel dropped notes or the folder
//   went. Never blocks. Other files of the folder (other machines' hives, the shared-memory index, which
//   is written through a mapping, not written) count for nothing.
// - A write is told before the commit it belongs to can be seen: a caller that reads the store at once may
//   read it the moment before, so it reads once more a while later.
// - One thread at a time.
#pragma once

#include <string>

namespace host {

class THiveWatch {
public:
    THiveWatch();
    ~THiveWatch();
    THiveWatch(const THiveWatch&) = delete;
    THiveWatch& operator=(const THiveWatch&) = delete;

    bool Watching() const { return m_fd >= 0; }
    [[nodiscard]] bool Written();

private:
    void Close();

    int m_fd = -1;
    std::string m_file;  // the hive's file name in the folder
};

}  // namespace host
