/*
 * Works out the folder that holds the program's state from environment settings, and creates a
 * folder path one part at a time.
 */
#include "platform/kernel/state_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace state {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

}  // namespace

std::string Folder(const char* setting, const char* name) {
    std::string dir = Env(setting);
    if (!dir.empty()) return dir;
    std::string base = Env("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as is an empty one.
    if (base.empty() || base[0] != '/') base = HomeFolder() + "/.local/state";
    return base + "/vexa/" + name;
}

bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    // Starting at 1 keeps a leading "/" from giving an empty first part; for "/a/b" the parts are
    // "/a" and then "/a/b".
    for (size_t pos = 1;; ++pos) {
        pos = folder.find('/', pos);
        const std::string part = folder.substr(0, pos);
        // EEXIST is accepted for each part even when a file holds that name, so the final stat
        // must confirm that the result is a folder.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) break;
    }
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace state
