// The directory stand-in program against clients that hold it: 200 clients sending their hello a byte
// every 2 s and one that sends a frame's header and then nothing are each ended within their bound; the
// program takes them without a thread each, and its threads and memory come back down once they are gone,
// while an application connected throughout is served.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appconn/inet/inet_connection_header.h"
#include "appconn/inet/inet_proxy_stub.h"
#include "net/framing/mo_header.h"
#include "platform/base/code_page.h"
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tools/directory/inet_directory_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr GUID kApplication = {0x5107C11E, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr size_t kSlowSenders = 200;
// What a loaded machine may add to a bound before the end shows at the client.
constexpr auto kSlack = 10s;

size_t ThreadCount(pid_t pid) {
    std::error_code error;
    const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    return error ? 0 : static_cast<size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

std::string Header(DWORD code, WORD value = 0) {
    TINetConnectionHeader header(code);
    header.SetValue(value);
    return std::string(reinterpret_cast<const char*>(header.GetData()), header.GetSize());
}

// A client on a plain socket that says what the case gives it and notices when the directory closes.
class Client {
public:
    explicit Client(WORD port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0) (void)::fcntl(m_fd, F_SETFL, O_NONBLOCK);
        m_since = Clock::now();
    }
    ~Client() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool IsConnected() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    Clock::time_point Since() const { return m_since; }
    void Restart() { m_since = Clock::now(); }
    std::optional<Clock::time_point> ClosedAt() const { return m_closedAt; }

    // Sends what it can of the bytes now; a refused send means the directory closed the connection.
    void Say(const std::string& bytes) {
        if (m_closedAt) return;
        if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
            m_closedAt = Clock::now();
    }
    // Reads what came (dropping it); the end of the connection is noted.
    void Hear() {
        char bytes[4096];
        while (!m_closedAt) {
            const ssize_t got = ::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got > 0) {
                m_heard.append(bytes, static_cast<size_t>(got));
                continue;
            }
            if (got == 0 || errno != EAGAIN) m_closedAt = Clock::now();
            return;
        }
    }
    const std::string& Heard() const { return m_heard; }

private:
    int m_fd;
    Clock::time_point m_since;
    std::optional<Clock::time_point> m_closedAt;
    std::string m_heard;
};

// Waits up to `within` for input on the clients still open and reads it.
void HearAll(std::vector<Client*> clients, Clock::duration within) {
    std::vector<pollfd> waits;
    std::vector<Client*> open;
    for (Client* client : clients) {
        if (client->ClosedAt()) continue;
        waits.push_back({client->Fd(), POLLIN, 0});
        open.push_back(client);
    }
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(within).count());
    if (waits.empty()) {
        std::this_thread::sleep_for(within);
        return;
    }
    if (::poll(waits.data(), waits.size(), std::max(ms, 0)) <= 0) return;
    for (size_t i = 0; i < waits.size(); ++i)
        if (waits[i].revents != 0) open[i]->Hear();
}

TEST_P(DirectoryProgramEndToEnd, SlowClientsAreEndedWithinTheirBoundsAndLeaveNoThreadOrMemoryBehind) {
    TDirectoryProcess* process = &Standin();
    StartDirectory({3, {}});
    const pid_t pid = process->Program().Pid();
    const WORD port = static_cast<WORD>(Directory().ConnectionType());
    const TINetDirectoryOptions bounds;  // the program's own

    TINetProxyStub application(TApplicationSinks{});
    const std::u16string address = text::Utf8ToUtf16("127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(0u, application.Connect(kApplication, address.c_str())->GetCode());
    const size_t threadsBefore = ThreadCount(pid);
    const size_t residentBefore = ResidentKib(pid);
    ASSERT_GT(threadsBefore, 0u);
    ASSERT_GT(residentBefore, 0u);

    // Connection 2: a whole hello without the test, then the start of a frame and silence.
    Client silent(port);
    ASSERT_TRUE(silent.IsConnected());
    silent.Say(Header(TINetConnectionHeader::kConnectionRequest));
    const auto helloBy = Clock::now() + 10s;
    while (silent.Heard().size() < 28 && !silent.ClosedAt() && Clock::now() < helloBy)
        HearAll({&silent}, 50ms);
    ASSERT_EQ(Header(TINetConnectionHeader::kAccepted), silent.Heard());
    silent.Say(Header(TINetConnectionHeader::kIdentification, 0));
    ASSERT_TRUE(process->Program().WaitForLine("connection 2: ready", 0, 10s));
    const std::string frameStart(reinterpret_cast<const char*>(TMOHeader::For(8u << 20).bytes.data()),
                                 TMOHeader::kSize);
    silent.Say(frameStart + std::string(64 * 1024, 'x'));
    silent.Restart();

    // The slow senders: the hello (request and identification), a byte every 2 s, would take 112 s.
    std::vector<std::unique_ptr<Client>> slow;
    for (size_t i = 0; i < kSlowSenders; ++i) {
        slow.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(slow.back()->IsConnected()) << i;
    }
    const std::string hello = Header(TINetConnectionHeader::kConnectionRequest) +
                              Header(TINetConnectionHeader::kIdentification, 255);
    std::vector<Client*> everyone{&silent};
    for (const auto& client : slow) everyone.push_back(client.get());

    const auto giveUp = Clock::now() + std::chrono::milliseconds(bounds.helloTimeoutMs) + kSlack;
    size_t mostThreads = 0;
    size_t mostResident = 0;
    auto allClosed = [&] {
        return std::all_of(everyone.begin(), everyone.end(),
                           [](Client* c) { return c->ClosedAt().has_value(); });
    };
    for (size_t byte = 0; !allClosed() && Clock::now() < giveUp; ++byte) {
        for (const auto& client : slow) client->Say(hello.substr(byte % hello.size(), 1));
        const auto next = Clock::now() + 2s;
        while (Clock::now() < next && !allClosed()) {
            mostThreads = std::max(mostThreads, ThreadCount(pid));
            mostResident = std::max(mostResident, ResidentKib(pid));
            HearAll(everyone, 100ms);
        }
    }

    EXPECT_TRUE(silent.ClosedAt()) << "a frame's header and silence held the directory";
    if (silent.ClosedAt()) {
        EXPECT_LE(*silent.ClosedAt() - silent.Since(),
                  std::chrono::milliseconds(bounds.frameTimeoutMs) + kSlack);
    }
    size_t held = 0;
    for (const auto& client : slow) {
        if (!client->ClosedAt()) {
            ++held;
            continue;
        }
        EXPECT_LE(*client->ClosedAt() - client->Since(),
                  std::chrono::milliseconds(bounds.helloTimeoutMs) + kSlack);
        EXPECT_TRUE(client->Heard().empty()) << "a hello that never came whole was answered";
    }
    EXPECT_EQ(0u, held) << "slow senders still held the directory after the hello's bound";
    EXPECT_LE(mostThreads, threadsBefore + 32) << "threads grew with the clients";

    // Once they are gone, the program is back where it was, and the application was served meanwhile.
    size_t threadsAfter = 0;
    size_t residentAfter = 0;
    const bool settled = WaitUntil(
        [&] {
            threadsAfter = ThreadCount(pid);
            residentAfter = ResidentKib(pid);
            return threadsAfter <= threadsBefore + 4 && residentAfter <= residentBefore + 64 * 1024;
        },
        20s);
    EXPECT_TRUE(settled) << "threads " << threadsBefore << " -> " << threadsAfter << " (at most "
                         << mostThreads << "), resident KiB " << residentBefore << " -> " << residentAfter
                         << " (at most " << mostResident << ")";
    EXPECT_TRUE(application.IsAlive());
    EXPECT_TRUE(application.IsConnected());
}

}  // namespace
}  // namespace e2e
