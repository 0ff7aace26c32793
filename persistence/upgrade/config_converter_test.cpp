/*
 * Checks the upgrade chain, which BuildConverterChain assembles from a stored version. Each step
 * is identified by its dynamic type, and each is checked to keep the version the chain was built
 * for. Recording steps log their conversions and destructors into a shared vector. That log shows
 * three things: Run calls every step in order and ANDs their answers, it does not stop at a false
 * one, and DeleteConverterChain destroys the last step first.
 */
#include "persistence/upgrade/config_converter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "persistence/upgrade/config_converter_steps.h"

namespace {

// Any class other than the four steps maps to "?", so an unexpected step makes the step lists
// differ instead of being skipped.
std::string StepName(const TConfigConverter& c) {
    if (dynamic_cast<const TConfigConverter20096*>(&c)) return "20096";
    if (dynamic_cast<const TConfigConverter2009F*>(&c)) return "2009F";
    if (dynamic_cast<const TConfigConverter200D6*>(&c)) return "200D6";
    if (dynamic_cast<const TConfigConverter2014F*>(&c)) return "2014F";
    return "?";
}

TEST(ConfigConverterChain, VersionTable) {
    struct Case {
        uint32_t version;
        std::vector<std::string> steps;
    };
    const std::vector<std::string> all = {"20096", "2009F", "200D6", "2014F"};
    const Case cases[] = {
        {0x00000000, all},
        {0x00020095, all},
        {0x00020096, {"2009F", "200D6", "2014F"}},
        {0x0002009E, {"2009F", "200D6", "2014F"}},
        {0x0002009F, {"200D6", "2014F"}},
        {0x000200D5, {"200D6", "2014F"}},
        {0x000200D6, {"2014F"}},
        {0x0002014E, {"2014F"}},
        {0x0002014F, {}},
        {0x00030000, {}},
        {0xFFFFFFFF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::unique_ptr<TConfigConverter> chain = BuildConverterChain(c.version);
        std::vector<std::string> steps;
        // A chain for a version at or above 0x0002014F is null, so the loop adds nothing and the
        // expected list is empty.
        for (TConfigConverter* step = chain.get(); step; step = step->Next()) {
            steps.push_back(StepName(*step));
            EXPECT_EQ(step->GetStoredVersion(), c.version);
        }
        EXPECT_EQ(steps, c.steps);
        // Without a store there is nothing to convert into: no chain succeeds.
        if (chain) {
            EXPECT_FALSE(chain->Run(nullptr, nullptr));
        }
        DeleteConverterChain(chain);
        // DeleteConverterChain takes the pointer by reference and leaves it null, so the chain
        // cannot be used after deletion.
        EXPECT_EQ(chain, nullptr);
    }
}

// A step that records when it runs and when it is deleted.
class TRecordingStep : public TConfigConverter {
public:
    TRecordingStep(int id, bool result, std::vector<std::string>& log)
        : TConfigConverter(0), id(id), result(result), log(log) {}
    ~TRecordingStep() override { log.push_back("delete " + std::to_string(id)); }
    bool Convert(TConfigStore*, TConfigDatabase*) override {
        log.push_back("convert " + std::to_string(id));
        return result;
    }

private:
    int id;
    bool result;
    std::vector<std::string>& log;
};

// results must hold at least one entry, since results[0] builds the head. Later steps get ids 2, 3
// and so on, in the order they are appended.
std::unique_ptr<TConfigConverter> Chain(std::vector<bool> results, std::vector<std::string>& log) {
    std::unique_ptr<TConfigConverter> head = std::make_unique<TRecordingStep>(1, results[0], log);
    for (size_t i = 1; i < results.size(); ++i)
        AppendConverter(*head, std::make_unique<TRecordingStep>(static_cast<int>(i + 1), results[i], log));
    return head;
}

TEST(ConfigConverterChain, RunAndsEveryStepAndRunsThemAllInOrder) {
    struct Case {
        std::vector<bool> results;
        bool run;
    };
    const Case cases[] = {
        {{true, true, true}, true},   {{false, true, true}, false},   {{true, false, true}, false},
        {{true, true, false}, false}, {{false, false, false}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        std::unique_ptr<TConfigConverter> chain = Chain(c.results, log);
        EXPECT_EQ(chain->Run(nullptr, nullptr), c.run);
        // All three steps are logged even when the first answers false, so a failing step does not
        // stop the ones after it.
        EXPECT_EQ(log, (std::vector<std::string>{"convert 1", "convert 2", "convert 3"}));
        DeleteConverterChain(chain);
    }
}

TEST(ConfigConverterChain, DeleteRemovesTheLaterStepsFirst) {
    std::vector<std::string> log;
    std::unique_ptr<TConfigConverter> chain = Chain({true, true, true}, log);
    DeleteConverterChain(chain);
    EXPECT_EQ(log, (std::vector<std::string>{"delete 3", "delete 2", "delete 1"}));
    EXPECT_EQ(chain, nullptr);
    // Calling DeleteConverterChain a second time, on the now null pointer, must do nothing.
    DeleteConverterChain(chain);
}

}  // namespace
