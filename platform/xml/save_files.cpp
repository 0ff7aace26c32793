#include "platform/xml/save_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "platform/xml/xml_chars.h"

namespace xml {

namespace {

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whether entry is a temporary file name of name: "." name "." digits "." digits ".tmp".
bool IsSaveFileOf(std::string_view entry, const std::string& name) {
    constexpr std::string_view kSuffix = ".tmp";
    if (entry.size() < name.size() + 2 + kSuffix.size() || entry[0] != '.' ||
        entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.' ||
        entry.substr(entry.size() - kSuffix.size()) != kSuffix)
        return false;
    const std::string_view numbers = entry.substr(name.size() + 2, entry.size() - name.size() - 2 - kSuffix.size());
    const size_t dot = numbers.find('.');
    return dot != std::string_view::npos && AllDigits(numbers.substr(0, dot)) && AllDigits(numbers.substr(dot + 1));
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes file when no save holds it, and it is still the file that was opened.
void RemoveIfAbandoned(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat held = {}, named = {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        lstat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        (void)unlink(file.c_str());  // a failure leaves it for a later open or save
    close(fd);
}

}  // namespace

bool CreateSaveFile(const std::string& folder, const std::string& name, std::string& file, int& fd, int& lock) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        file = folder + "." + name + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
        fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // A clean-up elsewhere may have taken it between its creation and the lock: then another name. Where
        // the file system has no locks, saves go on without (and clean-ups never find a file they may take).
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat made = {};
        if (fstat(fd, &made) == 0 && made.st_nlink == 0) {
            close(fd);
            continue;
        }
        lock = dup(fd);
        if (lock >= 0) return true;
        const int error = errno;
        unlink(file.c_str());
        close(fd);
        fd = -1;
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

void RemoveAbandonedSaveFiles(const std::string& folder, const std::string& name) {
    DIR* entries = opendir(folder.empty() ? "." : folder.c_str());
    if (!entries) return;
    while (const dirent* entry = readdir(entries))
        if (IsSaveFileOf(entry->d_name, name)) RemoveIfAbandoned(folder + entry->d_name);
    closedir(entries);
}

void RemoveAbandonedSaveFiles(const WCHAR* path) {
    std::string utf8, folder, name;
    if (!path || !ToUtf8(path, utf8)) return;
    SplitPath(utf8, folder, name);
    if (!name.empty() && name != "." && name != "..") RemoveAbandonedSaveFiles(folder, name);
}

}  // namespace xml
