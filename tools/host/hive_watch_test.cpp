// What the host's watch on the local hive tells: the hive's own writes, from the start on, once each.
#include "tools/host/hive_watch.h"

#include <gtest/gtest.h>

#include "platform/registry/hive.h"
#include "platform/registry/hive_folder.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"

namespace {

// A value written to a machine's hive (null: the local one), in one call as the module writes.
void Write(const WCHAR* machine, DWORD value) {
    HKEY root = nullptr;
    ASSERT_EQ(RegConnectRegistryW(machine, HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(root, u"SOFTWARE\\Watched", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExW(key, u"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
        ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseKey(root);
}

class HiveWatch : public ::testing::Test {
protected:
    // No checkpoint of the registry's own writes the hive between the case's asks.
    void SetUp() override { registry::SetCheckpointPeriod(3600 * 1000); }
    void TearDown() override {
        registry::CheckpointAndCloseHives();
        registry::SetCheckpointPeriod(registry::kCheckpointPeriodMs);
    }

    registry::TemporaryHiveFolder m_hives;
};

TEST_F(HiveWatch, TellsEachWriteOfTheLocalHiveOnceAndNothingElse) {
    Write(nullptr, 1);  // the hive made before the watch: that is no news to it
    host::THiveWatch watch;
    ASSERT_TRUE(watch.Watching());
    EXPECT_FALSE(watch.Written());

    Write(nullptr, 2);
    EXPECT_TRUE(watch.Written());
    EXPECT_FALSE(watch.Written()) << "told once";

    Write(u"OTHER", 3);
    EXPECT_FALSE(watch.Written()) << "another machine's hive in the same folder";

    // A normal exit copies the log into the database file and removes the log.
    registry::CheckpointAndCloseHives();
    EXPECT_TRUE(watch.Written());
}

// Without a folder to watch, every ask tells a write, so the store is read every time as before.
TEST_F(HiveWatch, WithoutItsFolderEveryAskTellsAWrite) {
    registry::SetHiveFolderOverride(m_hives.Path() + "/missing");
    host::THiveWatch watch;
    registry::SetHiveFolderOverride(m_hives.Path());
    EXPECT_FALSE(watch.Watching());
    EXPECT_TRUE(watch.Written());
    EXPECT_TRUE(watch.Written());
}

}  // namespace
