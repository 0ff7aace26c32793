// The vexa-directory program over loopback, reached by the module's network transport: each way the
// directory can answer GetEntity, and the program going away while an application is connected.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appconn/inet/inet_proxy_stub.h"
#include "appconn/records/appconn_classes.h"
#include "entities/applications/site_entity.h"
#include "platform/base/code_page.h"
#include "tests/e2e/child_process.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/directory_seed.h"

namespace {

using namespace std::chrono_literals;

constexpr GUID kApp = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// The program as a child process; the destructor quits it (and kills it if it does not end within 10 s).
class DirectoryProgram {
public:
    explicit DirectoryProgram(const std::vector<std::string>& arguments) {
        EXPECT_TRUE(m_process.Start(VEXA_DIRECTORY_PATH, arguments));
    }

    // Writes the command and waits (10 s at most) for its answer: a later line holding that text.
    bool CommandAnswered(const std::string& line, const std::string& answer) {
        const size_t from = m_process.LineCount();
        return m_process.Send(line) && m_process.WaitForLine(answer, from, 10s).has_value();
    }
    // Whether it printed a line holding the text within 10 s.
    bool Logged(const std::string& text) { return m_process.WaitForLine(text, 0, 10s).has_value(); }
    // The port it listens on, once it said so; 0 when it did not within 10 s.
    WORD Port() {
        const std::string said = "listening on 127.0.0.1:";
        const std::optional<std::string> line = m_process.WaitForLine(said, 0, 10s);
        return line ? static_cast<WORD>(std::stoul(line->substr(line->find(said) + said.size()))) : 0;
    }
    std::u16string Address() { return text::Utf8ToUtf16("127.0.0.1:" + std::to_string(Port())); }
    // Ends standard input and waits for the exit; its status (128 + signal when it had to be killed).
    int Quit() { return m_process.Finish(10s); }

private:
    e2e::TChildProcess m_process;
};

struct Program : ::testing::Test {
    static void SetUpTestSuite() { RegisterApplicationConnectionClasses(); }

    DirectoryProgram program{{"--port", "0", "--seed-entities", "3"}};
};

TEST_F(Program, GetEntityAnswersAsTheDirectoryDoes) {
    TINetProxyStub connection(TApplicationSinks{});
    ASSERT_EQ(0u, connection.Connect(kApp, program.Address().c_str())->GetCode());

    struct Case {
        const char* answer;
        GUID entity;
        uint32_t code;
        const char* name;  // what the entity holds afterwards
    };
    const Case cases[] = {
        {"normal", SeedGuid(2), 0, "Site 2"}, {"normal", SeedGuid(9), 1, ""},  // not stored: an empty answer
        {"none", SeedGuid(2), 1, ""},                                          // after the GetEntity time-out
        {"bad-stamp", SeedGuid(2), 1, ""},    {"past-size", SeedGuid(2), 1, ""},
        {"normal", SeedGuid(3), 0, "Site 3"},  // the connection still serves after every failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " " + TDirectoryLog::Text(c.entity));
        const std::string command = std::string("getentity ") + c.answer;
        ASSERT_TRUE(program.CommandAnswered(command, command));
        TSiteEntity asked(c.entity);
        EXPECT_EQ(c.code, connection.GetEntity(kApp, c.entity, asked)->GetCode());
        EXPECT_EQ(c.name, text::Utf16ToUtf8(static_cast<const WCHAR*>(asked.GetName())));
        EXPECT_TRUE(connection.IsConnected());
    }
}

TEST_F(Program, TheProgramEndingIsTheConnectionsLoss) {
    TINetProxyStub connection(TApplicationSinks{});
    ASSERT_EQ(0u, connection.Connect(kApp, program.Address().c_str())->GetCode());
    ASSERT_TRUE(program.Logged("connection 1: ready"));
    EXPECT_EQ(0, program.Quit());
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (connection.IsConnected() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(0x302u, connection.GetResult()->GetCode());
    TSiteEntity asked(SeedGuid(1));
    EXPECT_EQ(1u, connection.GetEntity(kApp, SeedGuid(1), asked)->GetCode());  // nothing waits on a lost peer
}

}  // namespace
