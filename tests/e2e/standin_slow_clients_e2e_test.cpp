// The directory stand-in program against clients that hold it: 200 clients sending their hello a byte
// every 2 s and one that sends a frame's header and then nothing are each ended within their bound; the
// program takes them without a thread each, and its threads and memory come back down once they are gone,
// while an application connected throughout is served.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appconn/inet/inet_proxy_stub.h"
#include "net/framing/mo_header.h"
#include "platform/base/code_page.h"
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tests/e2e/plain_client.h"
#include "tests/e2e/program_memory.h"
#include "tools/directory/client_bytes_testing.h"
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

using Client = TPlainClient;
using standin_testing::HelloHeader;

TEST_P(DirectoryProgramEndToEnd, SlowClientsAreEndedWithinTheirBoundsAndLeaveNoThreadOrMemoryBehind) {
    TProgramMemory memory;
    TDirectoryProcess* process = &Standin();
    StartDirectory({3, {}});
    const pid_t pid = process->Program().Pid();
    const WORD port = static_cast<WORD>(Directory().ConnectionType());
    const TINetDirectoryOptions bounds;  // the program's own

    TINetProxyStub application(TApplicationSinks{});
    const std::u16string address = text::Utf8ToUtf16("127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(0u, application.Connect(kApplication, address.c_str())->GetCode());
    const size_t threadsBefore = ThreadCount(pid);
    const size_t heldBefore = memory.Kib(pid);
    ASSERT_GT(threadsBefore, 0u);
    ASSERT_GT(heldBefore, 0u);

    // Connection 2: a whole hello without the test, then the start of a frame and silence.
    Client silent(port);
    ASSERT_TRUE(silent.IsConnected());
    silent.SayNow(HelloHeader(TINetConnectionHeader::kConnectionRequest));
    const auto helloBy = Clock::now() + 10s;
    while (silent.Heard().size() < 28 && !silent.ClosedAt() && Clock::now() < helloBy)
        HearAll({&silent}, 50ms);
    ASSERT_EQ(HelloHeader(TINetConnectionHeader::kAccepted), silent.Heard());
    silent.SayNow(HelloHeader(TINetConnectionHeader::kIdentification, 0));
    ASSERT_TRUE(process->Program().WaitForLine("connection 2: ready", 0, 10s));
    const std::string frameStart(reinterpret_cast<const char*>(TMOHeader::For(8u << 20).bytes.data()),
                                 TMOHeader::kSize);
    silent.SayNow(frameStart + std::string(64 * 1024, 'x'));
    silent.Restart();

    // The slow senders: the hello (request and identification), a byte every 2 s, would take 112 s.
    std::vector<std::unique_ptr<Client>> slow;
    for (size_t i = 0; i < kSlowSenders; ++i) {
        slow.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(slow.back()->IsConnected()) << i;
    }
    const std::string hello = HelloHeader(TINetConnectionHeader::kConnectionRequest) +
                              HelloHeader(TINetConnectionHeader::kIdentification, 255);
    std::vector<Client*> everyone{&silent};
    for (const auto& client : slow) everyone.push_back(client.get());

    const auto giveUp = Clock::now() + std::chrono::milliseconds(bounds.helloTimeoutMs) + kSlack;
    size_t mostThreads = 0;
    size_t mostHeld = 0;
    auto allClosed = [&] {
        return std::all_of(everyone.begin(), everyone.end(),
                           [](Client* c) { return c->ClosedAt().has_value(); });
    };
    for (size_t byte = 0; !allClosed() && Clock::now() < giveUp; ++byte) {
        for (const auto& client : slow) client->SayNow(hello.substr(byte % hello.size(), 1));
        const auto next = Clock::now() + 2s;
        while (Clock::now() < next && !allClosed()) {
            mostThreads = std::max(mostThreads, ThreadCount(pid));
            mostHeld = std::max(mostHeld, memory.Kib(pid));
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
    size_t heldAfter = 0;
    const bool settled = WaitUntil(
        [&] {
            threadsAfter = ThreadCount(pid);
            heldAfter = memory.Kib(pid);
            return threadsAfter <= threadsBefore + 4 && heldAfter <= heldBefore + 64 * 1024;
        },
        20s);
    std::cout << "threads " << threadsBefore << " -> at most " << mostThreads << " -> " << threadsAfter
              << "; the program's own KiB " << heldBefore << " -> at most " << mostHeld << " -> " << heldAfter
              << "\n";
    EXPECT_TRUE(settled) << "threads " << threadsBefore << " -> " << threadsAfter << " (at most "
                         << mostThreads << "), the program's own KiB " << heldBefore << " -> " << heldAfter
                         << " (at most " << mostHeld << ")";
    EXPECT_TRUE(application.IsAlive());
    EXPECT_TRUE(application.IsConnected());
}

}  // namespace
}  // namespace e2e
