#include "tools/host/hive_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/registry/hive_folder.h"

namespace host {

namespace {

constexpr uint32_t kWrites = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// The hive's own file and the files SQLite keeps beside it while it commits ("-wal", "-journal"); the
// shared-memory index ("-shm") changes only when the log does.
bool OfHive(std::string_view name, std::string_view file) {
    if (name.substr(0, file.size()) != file) return false;
    const std::string_view rest = name.substr(file.size());
    return rest.empty() || rest == "-wal" || rest == "-journal";
}

}  // namespace

THiveWatch::THiveWatch() {
    const std::filesystem::path hive(registry::LocalHivePath());
    m_file = hive.filename().string();
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return;
    if (inotify_add_watch(m_fd, hive.parent_path().c_str(), kWrites | IN_ONLYDIR) < 0) Close();
}

THiveWatch::~THiveWatch() {
    Close();
}

void THiveWatch::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

bool THiveWatch::Written() {
    if (m_fd < 0) return true;
    bool written = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return written;  // EAGAIN: every note is read
        const std::string_view notes(buffer, static_cast<size_t>(got));
        for (size_t at = 0; notes.size() - at >= sizeof(inotify_event);) {
            inotify_event event;
            std::memcpy(&event, notes.data() + at, sizeof event);
            if (notes.size() - at - sizeof event < event.len) break;  // the kernel hands whole notes only
            if (event.mask & IN_IGNORED) {
                // The folder went: nothing more will be told, so every ask answers written from now on.
                Close();
                return true;
            }
            const std::string_view name = notes.substr(at + sizeof event, event.len);
            if ((event.mask & IN_Q_OVERFLOW) || OfHive(name.substr(0, name.find('\0')), m_file))
                written = true;
            at += sizeof event + event.len;
        }
    }
}

}  // namespace host
