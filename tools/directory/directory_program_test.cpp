// The vexa-directory program over loopback, reached by the module's network transport: each way the
// directory can answer GetEntity, and the program going away while an application is connected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "appconn/appconn_classes.h"
#include "appconn/inet_proxy_stub.h"
#include "entities/site_entity.h"
#include "platform/base/code_page.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/directory_seed.h"

namespace {

using namespace std::chrono_literals;

constexpr GUID kApp = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// The program with its standard input and output on pipes; its output lines go to a kept log, read by
// a thread of the test. The destructor quits it (and kills it if it does not end within 10 s).
class DirectoryProgram {
public:
    explicit DirectoryProgram(const std::vector<std::string>& arguments) {
        log.KeepLines();
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(VEXA_DIRECTORY_PATH)};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VEXA_DIRECTORY_PATH, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_reader = std::thread([this, fd = out[0]] {
            std::string line;
            char c;
            while (read(fd, &c, 1) == 1) {
                if (c != '\n') {
                    line += c;
                    continue;
                }
                log.Line(line);
                line.clear();
            }
            close(fd);
        });
    }
    ~DirectoryProgram() {
        (void)Quit();
        if (m_reader.joinable()) m_reader.join();
    }

    // Writes one command line.
    bool Command(const std::string& line) {
        const std::string text = line + "\n";
        return m_in >= 0 && write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Writes the command and waits (10 s at most) for its answer: one more line holding that text.
    bool CommandAnswered(const std::string& line, const std::string& answer) {
        auto count = [&] {
            const std::vector<std::string> lines = log.Lines();
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(answer) != std::string::npos; });
        };
        const auto before = count();
        if (!Command(line)) return false;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (count() == before) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // The port it listens on, once it said so; 0 when it did not within 10 s.
    WORD Port() {
        if (!log.WaitFor("listening on 127.0.0.1:", 10s)) return 0;
        for (const std::string& line : log.Lines()) {
            const size_t at = line.find("listening on 127.0.0.1:");
            if (at != std::string::npos) return static_cast<WORD>(std::stoul(line.substr(at + 23)));
        }
        return 0;
    }
    std::u16string Address() { return text::Utf8ToUtf16("127.0.0.1:" + std::to_string(Port())); }
    // Ends standard input and waits for the exit; its status, -1 when it had to be killed.
    int Quit() {
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
        if (m_pid <= 0) return -1;
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return -1;
    }

    TDirectoryLog log;

private:
    pid_t m_pid = -1;
    int m_in = -1;
    std::thread m_reader;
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
    ASSERT_TRUE(program.log.WaitFor("connection 1: ready", 10s));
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
