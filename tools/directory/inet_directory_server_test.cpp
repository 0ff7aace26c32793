// The directory stand-in in-process, driven by the module's own INet connection: registration and the
// callbacks it brings (reaching the application only while its connecting thread pumps), changes made by
// the console or another application, GetEntity and the pushes, the switches, and the bounds of a session
// against clients played with plain sockets.
#include "tools/directory/inet_directory_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "appconn/connection_core.h"
#include "appconn/directory_application.h"
#include "appconn/inet/inet_arguments.h"
#include "appconn/inet/inet_connection_header.h"
#include "appconn/inet/inet_method_ids.h"
#include "appconn/inet/inet_proxy_stub.h"
#include "appconn/interfaces/recording_sinks_testing.h"
#include "appconn/records/appconn_classes.h"
#include "core/entity_factory.h"
#include "core/memory_stream.h"
#include "entities/applications/application_config.h"
#include "entities/applications/application_entity.h"
#include "entities/applications/site_entity.h"
#include "entities/applications/user_login.h"
#include "net/channels/net_test_support.h"
#include "net/framing/framing_test_support.h"
#include "net/framing/mo_header.h"
#include "net/rpc/method_call.h"
#include "net/tcp/tcp_message.h"
#include "platform/base/code_page.h"
#include "platform/kernel/clock.h"
#include "platform/user/message.h"
#include "platform/winsock/winsock_test_support.h"
#include "tools/directory/client_bytes_testing.h"
#include "tools/directory/directory_console.h"
#include "tools/directory/directory_seed.h"

namespace {

using namespace std::chrono_literals;
using net_testing::Eventually;

// Two distinct application identities; the tests tell the applications apart by them, and the
// registration line awaited in the queue-bound test begins with kAppB's text.
constexpr GUID kAppA = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kAppB = {0xB0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

// Dispatches the calling thread's messages until the predicate holds (10 s at most).
template <class Predicate>
bool PumpUntil(Predicate predicate) {
    // The deadline is taken once, and the predicate is checked before any pumping, so a predicate
    // that already holds returns true without dispatching anything; past the deadline it returns
    // false after a last pump, without checking again.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!predicate()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Entity names are UTF-16, so they are converted to UTF-8 to compare with the tests' std::string
// literals.
std::string Name(const TEntity& entity) {
    return text::Utf16ToUtf8(static_cast<const WCHAR*>(entity.GetName()));
}

// Members are built in declaration order and destroyed in reverse: the Winsock session outlives
// the server, the log and entity set outlive the server and console that hold references to them,
// and the console goes first.
struct Standin : ::testing::Test {
    Standin() {
        RegisterApplicationConnectionClasses();
        log.KeepLines();
        // Three seeded entities are what the tests count on: registration delivers "AddEntity 3"
        // and the console's list reports "3 entities".
        SeedEntities(entities, 3);
        EXPECT_TRUE(server.Start());
    }
    std::u16string Address() const {
        // The port is read from the started server, and each ASCII character widens to one UTF-16
        // unit.
        const std::string text = "127.0.0.1:" + std::to_string(server.GetPort());
        return std::u16string(text.begin(), text.end());
    }

    winsock::testing::WinsockSession session;
    TDirectoryLog log;
    TDirectoryEntitySet entities;
    TINetDirectoryServer server{entities, log, TINetDirectoryOptions{0}};
    TDirectoryConsole console{entities, server, log};
};

// An application connected through the connection core, as the module connects.
struct Application {
    RecordingSinks sinks;
    TConnectionCore core;
    GUID guid;

    // A result code of 0 is success; the directory connection goes to this fixture's server.
    Application(Standin& standin, const GUID& application) : guid(application) {
        EXPECT_TRUE(core.Connect(TConnectionCore::kModeINet, sinks.All(), nullptr, nullptr, 0xFFFFFFFF));
        EXPECT_EQ(0u, core.GetDirectoryForwarder().Connect(guid, standin.Address().c_str())->GetCode());
    }
    TDirectoryProxy& Directory() { return core.GetDirectoryForwarder(); }
    void Register() {
        TApplicationConfig config;
        EXPECT_EQ(0u, Directory().RegisterApplication(config)->GetCode());
    }
    // Journal entries read "<method> <count>"; callbacks reach the sinks only while this thread
    // pumps, so the wait pumps rather than sleeps.
    bool Heard(const std::string& entry) {
        return PumpUntil([&] {
            const auto entries = sinks.journal.Entries();
            return std::find(entries.begin(), entries.end(), entry) != entries.end();
        });
    }
};

TEST_F(Standin, RegistrationBringsTheEntitiesWhichReachTheSinksOnlyWhileTheConnectingThreadPumps) {
    Application app(*this, kAppA);
    app.Register();
    // The server's log line proves the entities were sent, and one pending item in the
    // synchronizer proves they arrived but are held.
    ASSERT_TRUE(log.WaitFor("AddEntity with 3 entities sent", 10s));
    ASSERT_TRUE(Eventually([&] { return app.core.GetSynchronizer().GetPendingCount() == 1; }));
    // After 100 ms with no pumping the journal must still be empty: nothing is delivered on the
    // connection's own threads.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(app.sinks.journal.Entries().empty());  // waiting for this thread to pump
    ASSERT_TRUE(app.Heard("AddEntity 3"));
    // Every recorded callback ran on the test's thread, the one that connected.
    for (const DWORD thread : app.sinks.journal.Threads()) EXPECT_EQ(TThread_GetCurrentId(), thread);
    EXPECT_EQ(1u, server.RegisteredCount());
}

TEST_F(Standin, ChangesReachEveryRegisteredApplicationButTheOneThatMadeThem) {
    Application a(*this, kAppA);
    Application b(*this, kAppB);
    a.Register();
    b.Register();
    ASSERT_TRUE(a.Heard("AddEntity 3"));
    ASSERT_TRUE(b.Heard("AddEntity 3"));

    // A pushes a newer name: the directory takes it and tells B.
    std::unique_ptr<TEntity> site = entities.Get(SeedGuid(1));
    // The renamed copy is then restamped from a clone, so its timestamp is newer than the stored
    // one and the directory takes it.
    site->SetName(u"renamed by A");
    (void)site->CopyFrom(*TEntityFactory::CloneEntity(*site),
                         true);  // stamped now: newer than the directory's
    EXPECT_EQ(0u, a.Directory().PushEntity(a.guid, *site)->GetCode());
    // B hears the change A made; A itself is never sent its own push, which the count further down
    // relies on.
    ASSERT_TRUE(b.Heard("UpdateEntitiesConfig 1"));
    EXPECT_EQ("renamed by A", Name(*entities.Get(SeedGuid(1))));

    // Console changes come from no application, so both A and B hear the removal and the addition.
    ASSERT_TRUE(console.Execute("remove {5EED0002-0000-0000-0000-000000000000}"));
    ASSERT_TRUE(a.Heard("RemoveEntity 1"));
    ASSERT_TRUE(b.Heard("RemoveEntity 1"));
    ASSERT_TRUE(console.Execute("put a new site"));
    ASSERT_TRUE(a.Heard("AddEntity 1"));
    ASSERT_TRUE(b.Heard("AddEntity 1"));
    ASSERT_TRUE(console.Execute("touch {5EED0003-0000-0000-0000-000000000000}"));
    ASSERT_TRUE(b.Heard("UpdateEntitiesConfig 1"));
    // A's single update can only come from the touch: had its own push been echoed back, the count
    // would reach two.
    ASSERT_TRUE(PumpUntil([&] {
        const auto entries = a.sinks.journal.Entries();
        return std::count(entries.begin(), entries.end(), "UpdateEntitiesConfig 1") ==
               1;  // touch only, no echo
    }));
    // Counted again after the wait, so an echo that arrived alongside the touch's update still
    // fails the test.
    const auto heardByA = a.sinks.journal.Entries();
    EXPECT_EQ(1, std::count(heardByA.begin(), heardByA.end(), "UpdateEntitiesConfig 1"));

    // An entity that A pushes as new reaches B as added; an older copy changes nothing.
    TSiteEntity fresh(GUID{0x12345678, 1, 2, {3}});
    // The entity's GUID is not among the seeded ones, so the push adds it and B hears an addition
    // rather than an update.
    fresh.SetName(u"from A");
    EXPECT_EQ(0u, a.Directory().PushNewEntity(a.guid, fresh, 1)->GetCode());
    ASSERT_TRUE(b.Heard("AddEntity 1"));
    ASSERT_TRUE(log.WaitFor("PushNewEntity {12345678-0001-0002-0300-000000000000} from A: added", 10s));
}

TEST_F(Standin, TwoApplicationsPushingAtOnceEachHearEveryChangeOfTheOther) {
    constexpr int kPushes = 100;
    RecordingSinks heardByA, heardByB;
    // Plain proxy stubs without a connection core, so two threads can push at once over separate
    // connections.
    TINetProxyStub a(heardByA.All()), b(heardByB.All());
    TApplicationConfig config;
    for (TINetProxyStub* connection : {&a, &b}) {
        // Each connection registers under its own GUID, and both must be registered before
        // pushing, or early pushes would reach nobody.
        ASSERT_EQ(0u, connection->Connect(connection == &a ? kAppA : kAppB, Address().c_str())->GetCode());
        ASSERT_EQ(0u, connection->RegisterApplication(config)->GetCode());
    }
    ASSERT_TRUE(Eventually([&] { return server.RegisteredCount() == 2; }));
    auto push = [&](TINetProxyStub& connection, const GUID& application, uint32_t seed) {
        std::unique_ptr<TEntity> site = entities.Get(SeedGuid(seed));
        for (int i = 1; i <= kPushes; ++i) {
            site->SetName(text::Utf8ToUtf16("push " + std::to_string(i)).c_str());
            // Stamps rise strictly with i, as minutes i/60 and seconds i%60: i = 61 gives 0:01:01
            // and i = 100 gives 0:01:40, so every push is newer than the last and is taken.
            site->SetNameTimestamp(TDateTime(2030, 1, 1, 0, i / 60, i % 60));
            EXPECT_EQ(0u, connection.PushEntity(application, *site)->GetCode());
        }
    };
    std::thread pushingA([&] { push(a, kAppA, 1); });
    std::thread pushingB([&] { push(b, kAppB, 2); });
    pushingA.join();
    pushingB.join();
    // Each application hears only the other's pushes, so both counts must reach kPushes exactly.
    auto updates = [](RecordingSinks& sinks) {
        const auto entries = sinks.journal.Entries();
        return std::count(entries.begin(), entries.end(), "UpdateEntitiesConfig 1");
    };
    EXPECT_TRUE(Eventually([&] { return updates(heardByA) == kPushes && updates(heardByB) == kPushes; }))
        << updates(heardByA) << " " << updates(heardByB);
    // The last, newest push wins on both seeded sites.
    EXPECT_EQ("push 100", Name(*entities.Get(SeedGuid(1))));
    EXPECT_EQ("push 100", Name(*entities.Get(SeedGuid(2))));
}

TEST_F(Standin, GetEntityAnswersTheStoredEntityWithItsTimestamps) {
    Application app(*this, kAppA);
    // The asked entity is filled from the stored one, name and timestamps both.
    TSiteEntity asked(SeedGuid(2));
    EXPECT_EQ(0u, app.Directory().GetEntity(app.guid, SeedGuid(2), asked)->GetCode());
    EXPECT_EQ("Site 2", Name(asked));
    EXPECT_EQ(entities.Get(SeedGuid(2))->GetNameTimestamp().ticks, asked.GetNameTimestamp().ticks);
    TSiteEntity unknown(SeedGuid(9));
    // An unstored GUID gives code 1, and the server logs it.
    EXPECT_EQ(1u, app.Directory().GetEntity(app.guid, SeedGuid(9), unknown)->GetCode());
    ASSERT_TRUE(log.WaitFor("GetEntity {5EED0009-0000-0000-0000-000000000000}: not stored", 10s));
}

TEST_F(Standin, RefusingSilentAndDroppingAsTheSwitchesSay) {
    // While refusing, the hello is answered with a refusal, so Connect fails with the code and
    // HRESULT checked below.
    ASSERT_TRUE(console.Execute("refuse on"));
    TINetProxyStub refused(TApplicationSinks{});
    const TResult outcome(*refused.Connect(kAppA, Address().c_str()));
    EXPECT_EQ(8u, outcome.GetCode());
    EXPECT_EQ(VexaHr(0x8004000C), outcome.GetHResult());
    ASSERT_TRUE(console.Execute("refuse off"));

    TINetProxyStub connection(TApplicationSinks{});
    ASSERT_EQ(0u, connection.Connect(kAppA, Address().c_str())->GetCode());
    EXPECT_TRUE(connection.IsAlive());
    // Silence leaves the socket open but answers nothing, so the liveness probe fails while the
    // connection stays up.
    ASSERT_TRUE(console.Execute("silent on"));
    EXPECT_FALSE(connection.IsAlive());  // the probe goes unanswered
    EXPECT_TRUE(connection.IsConnected());
    ASSERT_TRUE(console.Execute("silent off"));
    EXPECT_TRUE(connection.IsAlive());

    // drop ends every connection; the stub sees the close, its result code changes, and the
    // server's count falls to zero.
    ASSERT_TRUE(console.Execute("drop"));
    ASSERT_TRUE(log.WaitFor("dropped 1 connections", 10s));
    ASSERT_TRUE(Eventually([&] { return !connection.IsConnected(); }));
    EXPECT_EQ(0x302u, connection.GetResult()->GetCode());
    EXPECT_EQ(0u, server.ConnectionCount());
}

TEST_F(Standin, TheConnectionObjectsTestFailsOnceTheDirectoryFallsSilentOrDrops) {
    TDirectoryApplication app(TApplicationEntity(kAppA, uint8_t{13}), nullptr);
    TApplicationConfig config;
    const TResult connected = app.ConnectEx(Address().c_str(), TUserLogin(), config,
                                            TDirectoryApplication::kOverNetwork, true, false);
    ASSERT_EQ(0u, connected.GetCode());
    // TestConnection goes to the directory and back, so it tracks the silent switch and fails for
    // good once the connection is dropped.
    EXPECT_TRUE(app.TestConnection());
    ASSERT_TRUE(console.Execute("silent on"));
    EXPECT_FALSE(app.TestConnection());  // the test call goes out, but nothing answers any more
    ASSERT_TRUE(console.Execute("silent off"));
    EXPECT_TRUE(app.TestConnection());
    ASSERT_TRUE(console.Execute("drop"));
    ASSERT_TRUE(log.WaitFor("dropped 1 connections", 10s));
    ASSERT_TRUE(Eventually([&] { return !app.TestConnection(); }));
    EXPECT_TRUE(app.Disconnect());
}

TEST_F(Standin, TheConsoleAnswersEveryLine) {
    struct Case {
        const char* line;
        const char* answer;
    };
    // Each case pairs a console line with text that must appear in the first log line the console
    // writes for it.
    const Case cases[] = {
        {"touch {5EED0001-0000-0000-0000-000000000000}",
         "touch {5EED0001-0000-0000-0000-000000000000}: stamped"},
        {"touch {5EED0009-0000-0000-0000-000000000000}", ": not stored"},
        {"remove nonsense", "cannot read \"remove nonsense\""},
        {"put {5EED0001-0000-0000-0000-000000000000} Main site", "\"Main site\": changed"},
        {"put", "cannot read \"put\""},
        {"silent maybe", "cannot read"},
        {"getentity past-size", "getentity past-size"},
        {"list", "3 entities, 0 connections (0 registered)"},
        {"help", "commands:"},
        {"bogus", "(help lists the commands)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Lines logged before the command are skipped, so only this command's answer is searched.
        const size_t before = log.Lines().size();
        EXPECT_TRUE(console.Execute(c.line));
        const std::vector<std::string> lines = log.Lines();
        ASSERT_LT(before, lines.size());
        EXPECT_NE(std::string::npos, lines[before].find(c.answer))
            << lines[before];  // the answer's first line
    }
    // The put case renamed seeded site 1.
    EXPECT_EQ("Main site", Name(*entities.Get(SeedGuid(1))));
    // quit is the one line for which Execute returns false.
    EXPECT_FALSE(console.Execute("quit"));
}

// putentity takes an entity of any class as show writes it, stamped now; other text changes nothing.
TEST_F(Standin, PutEntityTakesAnEntityAsShowWritesIt) {
    TSiteEntity site(SeedGuid(7));
    site.SetName(u"from its bytes");
    TMemoryStream image(512);
    // The entity's factory-form bytes, which putentity takes as hex.
    TEntityFactory::WriteEntity(site, image, 1);
    std::string hex;
    // Each byte becomes two uppercase digits, high nibble first: byte 0x4F gives "4F".
    for (uint32_t i = 0; i < image.GetSize(); ++i) {
        static const char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[image.GetData()[i] >> 4];
        hex += kDigits[image.GetData()[i] & 15];
    }
    // Only the whole image is taken; an odd-length or shifted string, a missing last byte and a
    // non-hex digit are each refused.
    const struct {
        std::string line;
        const char* answer;
    } cases[] = {
        {"putentity " + hex, "putentity {5EED0007-0000-0000-0000-000000000000} class 4: added"},
        {"putentity " + hex.substr(1), "putentity: an entity in factory form"},
        {"putentity " + hex.substr(0, hex.size() - 2), "putentity: an entity in factory form"},
        {"putentity 4F01020G", "putentity: an entity in factory form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t before = log.Lines().size();
        EXPECT_TRUE(console.Execute(c.line));
        const std::vector<std::string> lines = log.Lines();
        ASSERT_LT(before, lines.size());
        EXPECT_NE(std::string::npos, lines[before].find(c.answer)) << lines[before];
    }
    // The entity is stored with its name, stamped with a nonzero time, and joins the three seeded
    // ones.
    const std::unique_ptr<TEntity> stored = entities.Get(SeedGuid(7));
    ASSERT_TRUE(stored);
    EXPECT_EQ("from its bytes", Name(*stored));
    EXPECT_GT(stored->GetNameTimestamp().ticks, 0);
    EXPECT_EQ(entities.Count(), 4u);
}

// A client played with a plain socket: it says only what a case gives it.
class RawClient {
public:
    explicit RawClient(WORD port) : m_socket(net_testing::ConnectTo(port)) {}
    // With a receive buffer that small, what the directory sends waits at its end, not in the sockets.
    RawClient(WORD port, int receiveBuffer) : m_socket(winsock::socket(AF_INET, SOCK_STREAM, 0)) {
        (void)winsock::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF,
                                  reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
        // The small receive buffer is set before connect, so it applies to this connection.
        const sockaddr_in address = winsock::testing::LoopbackAddress(port);
        EXPECT_EQ(0, winsock::connect(m_socket, winsock::testing::AsSockaddr(address), sizeof address));
    }
    ~RawClient() { winsock::closesocket(m_socket); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // The hello header with the given code and value, as the directory writes and expects it.
    static std::string Header(DWORD code, WORD value = 0) { return standin_testing::HelloHeader(code, value); }
    bool Say(const std::string& bytes) { return net_testing::SendAll(m_socket, bytes); }
    // Exactly `count` bytes, or what came before the directory closed or 30 s passed: room for a loaded
    // machine.
    std::string Hear(size_t count) {
        // The 30 s receive timeout applies to each recv call, not to the whole read.
        const DWORD timeout = 30000;
        (void)winsock::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                                  sizeof timeout);
        std::string heard;
        char bytes[256];
        while (heard.size() < count) {
            // Never asks for more than is still missing, so no bytes past count are consumed and
            // later reads start where this one stopped.
            const int got = winsock::recv(m_socket, bytes,
                                          static_cast<int>(std::min(sizeof bytes, count - heard.size())), 0);
            // On close, error or timeout the partial string is returned, and a comparison with the
            // expected bytes then fails.
            if (got <= 0) break;
            heard.append(bytes, static_cast<size_t>(got));
        }
        return heard;
    }
    bool Register(const GUID& application) { return Say(standin_testing::RegistrationFrame(application)); }
    // The request, the directory's acceptance, and the identification asking for that test value.
    bool Hello(WORD testValue) {
        // The && chain stops at the first failure; the 28 bytes read must equal the accepted
        // header exactly.
        return Say(Header(TINetConnectionHeader::kConnectionRequest)) &&
               Hear(28) == Header(TINetConnectionHeader::kAccepted) &&
               Say(Header(TINetConnectionHeader::kIdentification, testValue));
    }
    // Whether the directory closed the connection within 30 s (what it sent meanwhile is dropped).
    bool Closed() {
        const DWORD timeout = 30000;
        (void)winsock::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                                  sizeof timeout);
        char bytes[256];
        for (;;) {
            const int got = winsock::recv(m_socket, bytes, sizeof bytes, 0);
            // recv returning 0 is an orderly close; any error other than a timeout, such as a
            // reset, also counts as closed.
            if (got == 0) return true;
            // A timeout means the connection is still open after 30 s; data received meanwhile
            // only loops again.
            if (got < 0) return WSAGetLastError() != WSAETIMEDOUT;
        }
    }

private:
    SOCKET m_socket;
};

TEST_F(Standin, AnApplicationThatNeverReadsIsEndedOnceItsQueueIsFullWhileAnotherHearsEveryChange) {
    TINetDirectoryOptions options{0};
    // A bound of 256 KiB, the 262144 bytes in the expected log line.
    options.sendQueueBytes = 256 * 1024;
    options.sendTimeoutMs = 600000;  // the queue's bound alone ends it, however slow the machine
    // A second server with its own bound, sharing the fixture's entities and log.
    TINetDirectoryServer bounded(entities, log, options);
    ASSERT_TRUE(bounded.Start());
    TDirectoryConsole changes(entities, bounded, log);
    // The never-reading client completes the hello and registers by hand, with test value 0 so no
    // connection test is run.
    RawClient neverReads(bounded.GetPort(), 4096);
    ASSERT_TRUE(neverReads.Hello(0));
    ASSERT_TRUE(neverReads.Register(kAppB));
    ASSERT_TRUE(log.WaitFor("connection 1: RegisterApplication {B0000002", 30s));
    RecordingSinks heard;
    TINetProxyStub reader(heard.All());
    const std::string address = "127.0.0.1:" + std::to_string(bounded.GetPort());
    ASSERT_EQ(0u, reader.Connect(kAppA, text::Utf8ToUtf16(address).c_str())->GetCode());
    TApplicationConfig config;
    ASSERT_EQ(0u, reader.RegisterApplication(config)->GetCode());
    // Registration is handled after it is answered, so the count is polled.
    ASSERT_TRUE(Eventually([&] { return bounded.RegisteredCount() == 2; }));  // the registration is posted

    // Updates of about 80 KB each, each one heard by the reader before the next: the one that never reads
    // has them wait until its queue is full.
    const std::string ended =
        "connection 1: ended: more than 262144 bytes waiting to be sent (it does not read)";
    int updates = 0;
    auto heardAll = [&] {
        const auto entries = heard.journal.Entries();
        return std::count(entries.begin(), entries.end(), "UpdateEntitiesConfig 1000") == updates;
    };
    // At most 200 rounds; each round waits until the reader has heard every update so far, so only
    // the non-reader's queue grows.
    while (updates < 200 && !log.WaitFor(ended, 0ms)) {
        ASSERT_TRUE(changes.Execute("update 1 1000 round " + std::to_string(++updates)));
        ASSERT_TRUE(PumpUntil(heardAll)) << "update " << updates;
    }
    ASSERT_TRUE(log.WaitFor(ended, 0ms)) << "after " << updates << " updates";
    // Ending a session clears its registration, so only the reader remains registered.
    EXPECT_TRUE(Eventually([&] { return bounded.RegisteredCount() == 1; }));
    // One more update must still reach the reader after the other session has ended.
    ++updates;
    ASSERT_TRUE(changes.Execute("update 1 1000 last"));
    EXPECT_TRUE(PumpUntil(heardAll));
    // The session that never read is closed by the directory.
    EXPECT_TRUE(neverReads.Closed());
}

TEST_F(Standin, ASessionPastItsBoundIsEndedWhileAConnectionIdleBetweenFramesStays) {
    // The clock the session bounds are measured on, moved forward by the test below.
    test_clock::FakeTickCount clock(1'000'000);
    const TINetDirectoryOptions& bounds = server.Options();
    // Connection 1: it completes the hello and is then idle between frames for the whole test, so
    // it must survive every advance of the clock.
    RawClient idle(server.GetPort());
    ASSERT_TRUE(idle.Hello(0));
    ASSERT_TRUE(log.WaitFor("connection 1: ready", 10s));
    // An 8-byte frame header for a zero-length frame, so the connection is between frames again
    // afterwards.
    ASSERT_TRUE(idle.Say(std::string(reinterpret_cast<const char*>(TMOHeader::For(0).bytes.data()), 8)));

    struct Case {
        const char* name;
        std::function<bool(RawClient&, unsigned id)> say;
        DWORD bound;
        std::string ended;
    };
    const std::string request = RawClient::Header(TINetConnectionHeader::kConnectionRequest);
    // A header announcing 100 bytes followed by only 10, which leaves a frame incomplete.
    const std::string frameStart =
        std::string(reinterpret_cast<const char*>(TMOHeader::For(100).bytes.data()), 8) +
        std::string(10, 'x');
    // Each case stops its client in a different phase: inside the request, after acceptance, in
    // the connection test (test value 255 starts it, and the client never answers), or inside a
    // frame; each expects the bound of that phase.
    const Case cases[] = {
        {"part of the request", [&](RawClient& c, unsigned) { return c.Say(request.substr(0, 10)); },
         bounds.helloTimeoutMs, "no whole hello within 15000 ms"},
        {"a request and no identification",
         [&](RawClient& c, unsigned) {
             return c.Say(request) && c.Hear(28) == RawClient::Header(TINetConnectionHeader::kAccepted);
         },
         bounds.helloTimeoutMs, "no whole hello within 15000 ms"},
        {"no answer in the connection test", [&](RawClient& c, unsigned) { return c.Hello(255); },
         bounds.testTimeoutMs, "the connection test took longer than 30000 ms"},
        {"a frame's header and silence",
         [&](RawClient& c, unsigned id) {
             return c.Hello(0) && log.WaitFor("connection " + std::to_string(id) + ": ready", 10s) &&
                    c.Say(frameStart);
         },
         bounds.frameTimeoutMs, "a frame still incomplete after 15000 ms"},
    };
    // The idle client is connection 1, so the cases get ids 2 to 5, incremented before each case
    // runs.
    unsigned id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(server.GetPort());
        ++id;
        ASSERT_TRUE(c.say(client, id));
        const std::string ended = "connection " + std::to_string(id) + ": ended: " + c.ended;
        // The bytes said are taken in a moment of their own: the clock moves on by the bound until the
        // session's end shows.
        bool shown = false;
        for (const auto giveUp = std::chrono::steady_clock::now() + 60s;
             !shown && std::chrono::steady_clock::now() < giveUp;) {
            // Each advance moves by the phase's whole bound, then allows 200 ms for the server's
            // watch to notice, for up to 60 s.
            clock.Advance(c.bound);
            shown = log.WaitFor(ended, 200ms);
        }
        ASSERT_TRUE(shown);
        EXPECT_TRUE(client.Closed());
        // Only the idle connection may remain.
        ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 1; }));
    }
    // No advance ended the idle connection, which sat between frames.
    for (const std::string& line : log.Lines())
        EXPECT_EQ(std::string::npos, line.find("connection 1: ended"));
    EXPECT_EQ(1u, server.ConnectionCount());
}

}  // namespace
