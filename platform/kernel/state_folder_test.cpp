/*
 * Tests the order in which Folder picks its source, and how MakeFolders treats existing folders
 * and files. ScopedEnv sets an environment variable for a scope and puts the old value back when
 * the scope ends.
 */
#include "platform/kernel/state_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Sets (or, with nullopt, removes) an environment variable for the test's scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied now, because a later setenv may replace the memory that getenv
        // pointed to.
        if (const char* old = getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // name_ is kept as the pointer it was given, so the name's string must outlive the object; the
    // tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(StateFolder, SettingThenXdgStateHomeThenHome) {
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv setting("VEXA_TEST_DIR", "/srv/test");
        ScopedEnv xdg("XDG_STATE_HOME", "/xdg");
        EXPECT_EQ(state::Folder("VEXA_TEST_DIR", "sql"), "/srv/test");
    }
    // An empty setting counts as unset, so the XDG and home rules decide from here on.
    ScopedEnv setting("VEXA_TEST_DIR", "");
    {
        ScopedEnv xdg("XDG_STATE_HOME", "/xdg");
        EXPECT_EQ(state::Folder("VEXA_TEST_DIR", "sql"), "/xdg/vexa/sql");
    }
    {
        ScopedEnv xdg("XDG_STATE_HOME", "relative");  // not absolute: ignored
        EXPECT_EQ(state::Folder("VEXA_TEST_DIR", "registry"), "/home/tester/.local/state/vexa/registry");
    }
}

TEST(StateFolder, MakeFoldersMakesTheMissingParents) {
    // The process id keeps this root folder apart from other runs.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vexa-state-" + std::to_string(getpid()));
    const std::string deep = (root / "a" / "b" / "c").string();
    EXPECT_TRUE(state::MakeFolders(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(state::MakeFolders(deep)) << "an existing folder is fine";
    std::ofstream((root / "file").string()) << "x";
    EXPECT_FALSE(state::MakeFolders((root / "file").string())) << "a file stands in its place";
    // The "file" part exists as a file, so making "below" under it fails.
    EXPECT_FALSE(state::MakeFolders((root / "file" / "below").string()));
    EXPECT_FALSE(state::MakeFolders(""));
    std::filesystem::remove_all(root);
}

}  // namespace
