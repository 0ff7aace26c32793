// A backup's first bulk list pushes what only it holds, also an entity of a type this build has no class
// for: its header reaches the directory.
#include <algorithm>

#include "core/entity.h"
#include "tests/e2e/directory_suite.h"

namespace e2e {
namespace {

// Entity type 20 has no class here (a later version's type, say).
constexpr uint32_t kTypeWithoutClass = 20;
constexpr GUID kUnknown = {0x7E9E2000, 0x3333, 0x4444, {0x85, 0x55, 0, 0, 0, 0, 0, 1}};

TEST_P(DirectoryEndToEnd, TheFirstBulkListPushesTheHeaderOfATypeWithoutAClass) {
    TEntity header(kUnknown, kTypeWithoutClass);
    header.SetName(u"made by a later version");
    header.SetNameTimestamp(TDateTime::NowUtc());
    Store(header);
    StartDirectory({2, Group()});
    StartReplicator(0);
    // The directory records the push and stores the entity in either order: wait for both.
    const auto newPushes = [&] {
        const std::vector<TPushed> pushes = Directory().Pushes();
        return std::count_if(pushes.begin(), pushes.end(),
                             [](const TPushed& pushed) { return pushed.isNew && pushed.guid == kUnknown; });
    };
    std::unique_ptr<TEntity> held;
    ASSERT_TRUE(WaitUntil([&] { return newPushes() > 0 && (held = Directory().Get(kUnknown)) != nullptr; }));
    EXPECT_EQ(newPushes(), 1);
    EXPECT_EQ(held->GetEntityType(), kTypeWithoutClass);
    EXPECT_EQ(std::u16string(held->GetName()), u"made by a later version");
}

}  // namespace
}  // namespace e2e
