// The stand-in's entity set: a push keeps the newer field, a console put wins whatever the stored stamps
// and is stamped later than the change before it, and every change reaches the sinks with the one who made
// it.
#include "tools/directory/directory_entity_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entities/applications/site_entity.h"
#include "entities/entity_classes.h"
#include "platform/base/code_page.h"

namespace {

constexpr GUID kSite = {0x5173, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

std::string Name(const TEntity& entity) {
    return text::Utf16ToUtf8(static_cast<const WCHAR*>(entity.GetName()));
}

TSiteEntity Site(const char16_t* name, TDateTime nameStamp, const char16_t* description,
                 TDateTime descriptionStamp) {
    TSiteEntity site(kSite);
    site.SetName(name);
    site.SetNameTimestamp(nameStamp);
    site.SetDescription(description);
    site.SetDescriptionTimestamp(descriptionStamp);
    return site;
}

struct Heard final : TDirectoryChangeSink {
    std::vector<std::string> lines;
    void OnEntitiesChanged(const TEntityList& l, const void* origin) override { Add("changed", l, origin); }
    void OnEntitiesAdded(const TEntityList& l, const void* origin) override { Add("added", l, origin); }
    void OnEntitiesRemoved(const TGuidList& g, const void* origin) override {
        lines.push_back("removed " + std::to_string(g.GetCount()) + (origin ? " by a session" : ""));
    }
    void Add(const char* what, const TEntityList& l, const void* origin) {
        lines.push_back(std::string(what) + " " + Name(**l.begin()) + (origin ? " by a session" : ""));
    }
};

struct EntitySet : ::testing::Test {
    static void SetUpTestSuite() { RegisterEntityClasses(); }
    EntitySet() { entities.AddSink(&heard); }

    const TDateTime t1{2020, 1, 1}, t2{2021, 1, 1}, t3{2022, 1, 1};
    TDirectoryEntitySet entities;
    Heard heard;
    const int session = 0;  // stands for the session that pushed
};

TEST_F(EntitySet, APushTakesEachNewerFieldAndNothingElse) {
    ASSERT_EQ(TDirectoryEntitySet::Change::kAdded, entities.Push(Site(u"a", t2, u"x", t2), &session));
    EXPECT_EQ(TDirectoryEntitySet::Change::kNone, entities.Push(Site(u"older", t1, u"same", t2), &session));
    EXPECT_EQ(TDirectoryEntitySet::Change::kChanged,
              entities.Push(Site(u"newer", t3, u"older", t1), &session));
    const auto stored = entities.Get(kSite);
    EXPECT_EQ("newer", Name(*stored));
    EXPECT_EQ(u"x", std::u16string(static_cast<const WCHAR*>(stored->GetDescription())));
    EXPECT_EQ(t3.ticks, stored->GetNameTimestamp().ticks);
    EXPECT_EQ((std::vector<std::string>{"added a by a session", "changed newer by a session"}), heard.lines);
}

TEST_F(EntitySet, PutTouchAndRemoveAreTheDirectorysOwnChanges) {
    TTimeSpan day;
    day.SetTimeSpan(1, 0, 0, 0, 0, 0, 0);
    const TDateTime future = TDateTime::NowUtc() + day;
    ASSERT_EQ(TDirectoryEntitySet::Change::kAdded,
              entities.Push(Site(u"pushed", future, u"x", future), &session));
    // A put stamps now, yet it is the directory's word: it wins even over a stamp in the future.
    TSiteEntity renamed(kSite);
    renamed.SetName(u"put");
    EXPECT_EQ(TDirectoryEntitySet::Change::kChanged, entities.Put(renamed, nullptr));
    EXPECT_EQ("put", Name(*entities.Get(kSite)));
    EXPECT_TRUE(entities.Touch(kSite, nullptr));
    EXPECT_FALSE(entities.Touch(GUID{}, nullptr));
    EXPECT_TRUE(entities.Remove(kSite, nullptr));
    EXPECT_FALSE(entities.Remove(kSite, nullptr));
    EXPECT_EQ(0u, entities.Count());
    EXPECT_EQ(
        (std::vector<std::string>{"added pushed by a session", "changed put", "changed put", "removed 1"}),
        heard.lines);
}

// Changes made faster than the clock's milliseconds: each is stamped later than the one before, so that a
// copy that keeps the newer stamp keeps the last change.
TEST_F(EntitySet, EachChangeOfAnEntityIsStampedLaterThanTheOneBefore) {
    TSiteEntity site(kSite);
    site.SetName(u"0");
    ASSERT_EQ(TDirectoryEntitySet::Change::kAdded, entities.Put(site, nullptr));
    int64_t last = entities.Get(kSite)->GetNameTimestamp().ticks;
    for (int k = 1; k <= 20; ++k) {
        SCOPED_TRACE(k);
        const std::u16string name = u"name " + std::u16string(1, char16_t(u'a' + k));
        site.SetName(name.c_str());
        TEntityList together;
        (void)together.Add(site);
        if (k % 3 == 0) {
            ASSERT_TRUE(entities.Touch(kSite, nullptr));
        } else if (k % 3 == 1) {
            ASSERT_EQ(TDirectoryEntitySet::Change::kChanged, entities.Put(site, nullptr));
        } else {
            ASSERT_EQ(1u, entities.PutTogether(together, nullptr));
        }
        const std::unique_ptr<TEntity> stored = entities.Get(kSite);
        EXPECT_GT(stored->GetNameTimestamp().ticks, last);
        last = stored->GetNameTimestamp().ticks;
    }
}

}  // namespace
