/*
 * Decides where hive files live and which file a machine name stands for. A test override set
 * through SetHiveFolderOverride wins over state::Folder's rule; the mutex guards the string, while
 * an atomic flag and generation counter let CurrentHiveFolderInputs read the override's state
 * without locking. MachineHivePath admits only plain host names: the local name maps to the local
 * hive, any other to a file of its own in the same folder.
 */
#include "platform/registry/hive_folder.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/kernel/state_folder.h"
#include "platform/registry/registry.h"

namespace registry {
namespace {

std::mutex g_override_mutex;
std::string g_override;
// Bumped on every SetHiveFolderOverride, even one that sets the same folder, so the inputs
// snapshot changes with any call.
std::atomic<uint64_t> g_override_generation{0};
std::atomic<bool> g_override_set{false};

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string LocalHostNameLower() {
    char name[256] = {};
    // One byte short of the buffer, so the zeroed last byte always ends the string; on failure the
    // empty result matches no non-empty name.
    if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
    std::string s(name);
    for (char& c : s) c = LowerAscii(c);
    return s;
}

}  // namespace

std::string HiveFolder() {
    {
        std::lock_guard<std::mutex> lock(g_override_mutex);
        if (!g_override.empty()) return g_override;
    }
    return state::Folder("VEXA_REGISTRY_DIR", "registry");
}

void SetHiveFolderOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_override_mutex);
    g_override = folder;
    g_override_set.store(!folder.empty());
    g_override_generation.fetch_add(1);
}

HiveFolderInputs CurrentHiveFolderInputs() {
    HiveFolderInputs inputs;
    inputs.override_generation = g_override_generation.load();
    // Each input counts only while the ones before it leave the folder open.
    if (g_override_set.load()) return inputs;
    inputs.registry_dir = std::getenv("VEXA_REGISTRY_DIR");
    // An empty VEXA_REGISTRY_DIR counts as unset here, so the later variables are recorded too.
    if (inputs.registry_dir && *inputs.registry_dir) return inputs;
    inputs.state_home = std::getenv("XDG_STATE_HOME");
    inputs.home = std::getenv("HOME");
    return inputs;
}

std::string LocalHivePath() {
    return HiveFolder() + "/local.db";
}

LONG MachineHivePath(const WCHAR* machine, std::string& path, bool& local) {
    std::u16string_view name = machine ? std::u16string_view(machine) : std::u16string_view();
    if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') name.remove_prefix(2);
    if (name.size() > 255) return ERROR_BAD_NETPATH;
    std::string ascii;
    for (WCHAR c : name) {
        // Only ASCII letters, digits, '-', '_' and '.' pass, so the cast to char loses nothing and
        // no separator can enter the file name.
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                  c == u'-' || c == u'_' || c == u'.';
        if (!ok) return ERROR_BAD_NETPATH;
        ascii.push_back(LowerAscii(static_cast<char>(c)));
    }
    local = ascii.empty() || ascii == "." || ascii == "localhost" || ascii == LocalHostNameLower();
    if (local) {
        path = LocalHivePath();
        return ERROR_SUCCESS;
    }
    // Names starting with a dot or holding "..", like ".x" or "a..b", are refused; "Build-01"
    // gives "<folder>/machine.build-01.db".
    if (ascii[0] == '.' || ascii.find("..") != std::string::npos) return ERROR_BAD_NETPATH;
    path = HiveFolder() + "/machine." + ascii + ".db";
    return ERROR_SUCCESS;
}

bool MakeFolder(const std::string& folder) {
    return state::MakeFolders(folder);
}

}  // namespace registry
