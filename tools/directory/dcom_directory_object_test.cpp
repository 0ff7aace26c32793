// The directory stand-in's DCOM directory in-process, driven by the module's own DCOM transport next to an
// application of the network protocol server over the same entity set: registration and its entities,
// changes crossing between the transports and reaching everyone but their maker, GetEntity, the down switch,
// unreadable blobs, and callbacks to an application that is gone.
#include "tools/directory/dcom_directory_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Os/posix/thread.h"
#include "appconn/callback_holder.h"
#include "appconn/connection_core.h"
#include "appconn/dcom/dcom_callback_proxies.h"
#include "appconn/interfaces/recording_sinks_testing.h"
#include "appconn/records/appconn_classes.h"
#include "appconn/records/outgoing_blob.h"
#include "core/entity_factory.h"
#include "entities/applications/application_config.h"
#include "entities/applications/site_entity.h"
#include "platform/base/code_page.h"
#include "platform/base/win_error.h"
#include "platform/com/apartment.h"
#include "platform/com/apartment_test_support.h"
#include "platform/com/remote_activation.h"
#include "platform/icmp/icmp_test_seams.h"
#include "platform/user/message.h"
#include "platform/winsock/winsock_test_support.h"
#include "tools/directory/directory_seed.h"
#include "tools/directory/inet_directory_server.h"

namespace {

using namespace std::chrono_literals;
using apartment_test::PumpUntil;

// The loopback name serves two purposes: it is the DCOM server for activation, and it is the
// Connect address for applications that use DCOM, whose directory is in this process.
constexpr WCHAR kHost[] = u"127.0.0.1";
// Three distinct application GUIDs. kAppB's braced text is the one the last test expects in its
// "not reached" log line.
constexpr GUID kAppA = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kAppB = {0xB0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kAppC = {0xC0000003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
// The HRESULT that the down or dropped directory is expected to give; it is compared against
// GetHResult rather than GetCode.
constexpr HRESULT kUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

// Keeps pumping this thread's messages until the time has passed, so that a callback that would
// arrive late can still show up in a journal. PumpUntil's result is discarded because the
// condition is the clock.
void PumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    (void)PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
}

std::string Name(const TEntity& entity) {
    return text::Utf16ToUtf8(static_cast<const WCHAR*>(entity.GetName()));
}

// Counts exact matches. Several checks depend on the number of times an entry appears, not only on
// whether it is present: a registration repeated, an echo that must not happen.
size_t CountOf(const std::vector<std::string>& entries, const std::string& entry) {
    return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
}

// The test thread's single-threaded apartment, entered before and left after everything else.
struct Apartment {
    // This is EXPECT rather than ASSERT, because a constructor cannot return out of the test.
    Apartment() { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    ~Apartment() { CoUninitialize(); }
};

struct DcomStandin : ::testing::Test {
    // The classes and the callback proxies are registered once for the whole suite. Only the
    // proxies are unregistered at teardown.
    static void SetUpTestSuite() {
        RegisterApplicationConnectionClasses();
        RegisterDcomCallbackProxies();
    }
    static void TearDownTestSuite() { UnregisterDcomCallbackProxies(); }

    // Three seeded entities are why every registration first hears "AddEntity 3". KeepLines keeps
    // the log's lines so that WaitFor can find them later. Both servers serve the same entity set,
    // so a change made through either one reaches both.
    DcomStandin() {
        log.KeepLines();
        SeedEntities(entities, 3);
        EXPECT_TRUE(inet.Start());
        EXPECT_EQ(dcom.Register(kHost), S_OK);
    }
    std::u16string InetAddress() const {
        const std::string text = "127.0.0.1:" + std::to_string(inet.GetPort());
        return std::u16string(text.begin(), text.end());
    }

    // Declared first so it is constructed first and destroyed last: the apartment is entered
    // before any server or connection exists and is left after all of them. Likewise, dcom and
    // inet are destroyed before the entity set and the log they hold.
    Apartment apartment;
    icmp::testing::ScopedReachability echoes{icmp::testing::Reachability::kReachable};
    winsock::testing::WinsockSession session;
    TDirectoryLog log;
    TDirectoryEntitySet entities;
    TINetDirectoryServer inet{entities, log, TINetDirectoryOptions{0}};
    TDCOMDirectoryServer dcom{entities, log};
};

// An application connected through the connection core, registered with its callback object's bytes (over
// DCOM) or by its session (over the network protocol), hearing the directory on this thread.
struct Application {
    RecordingSinks sinks;
    TCallbackHolder holder;
    GUID guid;

    // Connects the holder in DCOM or network mode with every recording sink, then connects its
    // directory proxy. A code of 0 is success.
    Application(const GUID& application, const std::u16string& address, bool overDcom) : guid(application) {
        EXPECT_TRUE(holder.Connect(overDcom ? TConnectionCore::kModeDcom : TConnectionCore::kModeINet,
                                   sinks.All(), 0xFFFFFFFF));
        EXPECT_EQ(Directory().Connect(guid, address.c_str())->GetCode(), 0u);
    }
    ~Application() { (void)holder.Disconnect(); }

    TDirectoryProxy& Directory() { return holder.GetDirectoryForwarder(); }
    // The registration carries the callback holder's marshaled interface bytes inside an
    // application entity. Those bytes are how the directory calls this application back.
    void Register() {
        TApplicationEntity application(guid);
        const TMarshaledInterface& callback = holder.GetMarshaledInterface();
        application.SetInterface(callback.GetData(), callback.GetSize());
        TApplicationConfig config(&application);
        EXPECT_EQ(Directory().RegisterApplication(config)->GetCode(), 0u);
    }
    // Callbacks arrive through this thread's message pump, so the journal is only checked while
    // pumping. The check is met once the entry has been recorded at least times times.
    bool Heard(const std::string& entry, size_t times = 1) {
        return PumpUntil([&] { return CountOf(sinks.journal.Entries(), entry) >= times; });
    }
};

TEST_F(DcomStandin, ChangesCrossBetweenTheTransportsAndReachEveryoneButTheirMaker) {
    Application a(kAppA, kHost, true);
    Application b(kAppB, InetAddress(), false);
    a.Register();
    b.Register();
    ASSERT_TRUE(a.Heard("AddEntity 3"));
    ASSERT_TRUE(b.Heard("AddEntity 3"));
    // Only A is listed, because B registered over the network protocol and not over DCOM.
    EXPECT_EQ(dcom.Applications(), std::vector<GUID>{kAppA});
    // Every callback to A ran on the test thread, the apartment where its callback object lives.
    for (const DWORD thread : a.sinks.journal.Threads()) EXPECT_EQ(thread, TThread_GetCurrentId());

    // A pushes a newer name over DCOM: the set takes it, B hears it over the network, A hears no echo.
    std::unique_ptr<TEntity> site = entities.Get(SeedGuid(1));
    site->SetName(u"renamed by A");
    (void)site->CopyFrom(*TEntityFactory::CloneEntity(*site),
                         true);  // stamped now: newer than the stored one
    // The set keeps the newer name. B hears the change as one UpdateEntitiesConfig; A, which
    // pushed it, should hear nothing back.
    EXPECT_EQ(a.Directory().PushEntity(kAppA, *site)->GetCode(), 0u);
    EXPECT_EQ(Name(*entities.Get(SeedGuid(1))), "renamed by A");
    ASSERT_TRUE(b.Heard("UpdateEntitiesConfig 1"));

    // B pushes a new entity over the network: A hears it over DCOM.
    TSiteEntity fresh(GUID{0x12345678, 1, 2, {3}});
    fresh.SetName(u"from B");
    EXPECT_EQ(b.Directory().PushNewEntity(kAppB, fresh, 1)->GetCode(), 0u);
    ASSERT_TRUE(a.Heard("AddEntity 1"));

    // Changes of the directory itself reach both.
    ASSERT_TRUE(entities.Touch(SeedGuid(3), nullptr));
    ASSERT_TRUE(entities.Remove(SeedGuid(2), nullptr));
    ASSERT_TRUE(a.Heard("UpdateEntitiesConfig 1") && a.Heard("RemoveEntity 1"));
    ASSERT_TRUE(b.Heard("UpdateEntitiesConfig 1", 2) && b.Heard("RemoveEntity 1"));
    // After things settle, A's journal holds exactly four entries: AddEntity 3, AddEntity 1 from
    // B, UpdateEntitiesConfig 1 from the touch, and RemoveEntity 1.
    PumpFor(100ms);
    EXPECT_EQ(CountOf(a.sinks.journal.Entries(), "UpdateEntitiesConfig 1"), 1u) << "its own push came back";
    EXPECT_EQ(a.sinks.journal.Entries().size(), 4u);

    // GetEntity answers the stored state; an entity not stored fails the call, which ends the connection.
    TSiteEntity asked(SeedGuid(1));
    EXPECT_EQ(a.Directory().GetEntity(kAppA, SeedGuid(1), asked)->GetCode(), 0u);
    EXPECT_EQ(Name(asked), "renamed by A");
    EXPECT_EQ(asked.GetNameTimestamp().ticks, entities.Get(SeedGuid(1))->GetNameTimestamp().ticks);
    // The second seeded entity was removed above, so the directory answers ERROR_FILE_NOT_FOUND
    // and logs it as not stored.
    TSiteEntity missing(SeedGuid(2));
    EXPECT_EQ(a.Directory().GetEntity(kAppA, SeedGuid(2), missing)->GetHResult(),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(log.WaitFor("GetEntity {5EED0002-0000-0000-0000-000000000000}: not stored", 1s));

    EXPECT_EQ(a.Directory().UnregisterApplication(kAppA)->GetCode(), 8u) << "disconnected by the failure";
    // The failed call ended the connection but not the registration, so A is still listed.
    EXPECT_EQ(dcom.Applications(), std::vector<GUID>{kAppA});
}

TEST_F(DcomStandin, RegisteringAgainReplacesAndUnregisteringEndsTheCallbacks) {
    Application a(kAppA, kHost, true);
    Application c(kAppC, kHost, true);
    a.Register();
    // Registering twice yields two AddEntity 3 callbacks but only one listing of A, and later a
    // single callback per change.
    a.Register();
    c.Register();
    ASSERT_TRUE(a.Heard("AddEntity 3", 2));
    ASSERT_TRUE(c.Heard("AddEntity 3"));
    EXPECT_EQ(dcom.Applications(), (std::vector<GUID>{kAppA, kAppC}));

    // After C unregisters, a removal reaches A once and C not at all.
    EXPECT_EQ(c.Directory().UnregisterApplication(kAppC)->GetCode(), 0u);
    EXPECT_EQ(dcom.Applications(), std::vector<GUID>{kAppA});
    ASSERT_TRUE(entities.Remove(SeedGuid(1), nullptr));
    ASSERT_TRUE(a.Heard("RemoveEntity 1"));
    PumpFor(100ms);
    EXPECT_EQ(CountOf(a.sinks.journal.Entries(), "RemoveEntity 1"), 1u) << "one registration, one callback";
    EXPECT_EQ(CountOf(c.sinks.journal.Entries(), "RemoveEntity 1"), 0u);
}

TEST_F(DcomStandin, ADownDirectoryRefusesActivationsAndAnswersEveryCallUnavailable) {
    Application a(kAppA, kHost, true);
    a.Register();
    ASSERT_TRUE(a.Heard("AddEntity 3"));

    // While the directory is down, a call is answered as unavailable and the proxy disconnects. A
    // new activation fails with code 9 and the same HRESULT. The removal made meanwhile produces
    // no callback.
    dcom.SetDown(true);
    ASSERT_TRUE(entities.Remove(SeedGuid(1), nullptr));
    EXPECT_EQ(a.Directory().Method108(kAppA)->GetHResult(), kUnavailable);
    EXPECT_FALSE(a.Directory().IsConnected()) << "the transport's disconnect rule";
    {
        TCallbackHolder holder;
        RecordingSinks sinks;
        ASSERT_TRUE(holder.Connect(TConnectionCore::kModeDcom, sinks.All(), 0));
        const TResult* result = holder.GetDirectoryForwarder().Connect(kAppB, kHost);
        EXPECT_EQ(result->GetCode(), 9u);
        EXPECT_EQ(result->GetHResult(), kUnavailable);
    }
    PumpFor(100ms);
    EXPECT_EQ(CountOf(a.sinks.journal.Entries(), "RemoveEntity 1"), 0u) << "no callback while down";

    dcom.SetDown(false);
    // B's registration hears only two entities, because one was removed while the directory was
    // down.
    Application b(kAppB, kHost, true);
    b.Register();
    ASSERT_TRUE(b.Heard("AddEntity 2"));
}

TEST_F(DcomStandin, ADropEndsEveryConnectionAndRegistrationAndNewOnesAreServed) {
    Application a(kAppA, kHost, true);
    a.Register();
    ASSERT_TRUE(a.Heard("AddEntity 3"));

    // Drop reports one connection closed and clears every registration. The same holder can then
    // connect and register again, which is why A's AddEntity 3 count is now 2.
    EXPECT_EQ(dcom.Drop(), 1u);
    EXPECT_TRUE(dcom.Applications().empty());
    EXPECT_EQ(a.Directory().Method108(kAppA)->GetHResult(), kUnavailable);
    EXPECT_FALSE(a.Directory().IsConnected());

    EXPECT_EQ(a.Directory().Connect(kAppA, kHost)->GetCode(), 0u);
    a.Register();
    ASSERT_TRUE(a.Heard("AddEntity 3", 2));
    ASSERT_TRUE(entities.Remove(SeedGuid(1), nullptr));
    ASSERT_TRUE(a.Heard("RemoveEntity 1"));
}

// Direct calls on an object, as a peer that writes its own blobs would make them.
TEST_F(DcomStandin, UnreadableBlobsAreAnsweredAsUnreadableAndChangeNothing) {
    // Activates the object directly with CoCreateInstanceEx, so the raw blobs reach it without
    // passing through a proxy that would write proper ones.
    MULTI_QI entry{&IID_IDCOMDirectory, nullptr, S_OK};
    COSERVERINFO server{0, const_cast<LPWSTR>(kHost), nullptr, 0};
    ASSERT_EQ(CoCreateInstanceEx(CLSID_DCOMDirectory, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &entry),
              S_OK);
    com::Ref<IDCOMDirectory> directory;
    directory.Attach(static_cast<IDCOMDirectory*>(entry.pItf));

    const BYTE shortBlob[] = {4, 0, 0};
    const BYTE pastItsSize[] = {0x40, 0, 0, 0, 0, 0, 0, 0, 1, 2};
    TSiteEntity site(SeedGuid(1));
    site.SetName(u"pushed");
    TOutgoingBlob bare(TOutgoingBlob::Bare(site));  // no factory header: not an entity
    const struct {
        const char* what;
        const BYTE* data;
        DWORD size;
    } blobs[] = {{"none", nullptr, 0},
                 {"shorter than its header", shortBlob, sizeof shortBlob},
                 {"length word past its size", pastItsSize, sizeof pastItsSize},
                 {"not the method's object", bare.Data(), bare.Size()}};
    // Each of the four blobs must be refused with the same HRESULT by all three blob-taking
    // methods, and none of them may register anything or change any entity.
    for (const auto& blob : blobs) {
        SCOPED_TRACE(blob.what);
        EXPECT_EQ(directory->RegisterApplication(blob.data, blob.size), VexaHr(0x8004000C));
        EXPECT_EQ(directory->PushEntity(kAppA, blob.data, blob.size), VexaHr(0x8004000C));
        EXPECT_EQ(directory->PushNewEntity(kAppA, blob.data, blob.size), VexaHr(0x8004000C));
    }
    EXPECT_TRUE(dcom.Applications().empty());
    EXPECT_EQ(Name(*entities.Get(SeedGuid(1))), "Site 1");
    EXPECT_EQ(entities.Count(), 3u);
    // "dcom object 1" identifies the first object made, this activation.
    EXPECT_TRUE(log.WaitFor("dcom object 1: PushEntity unreadable arguments", 1s));
    directory.Reset();
    // Once the reference is released no object is left alive, and only this one activation made an
    // object.
    EXPECT_EQ(dcom.LiveObjects(), 0);
    EXPECT_EQ(dcom.ObjectsMade(), 1);
}

TEST_F(DcomStandin, ACallbackToAnApplicationWhoseApartmentEndedIsLoggedAndTheOthersStillHear) {
    // An application that registers from another apartment, which then ends without unregistering.
    std::thread([&] {
        Apartment other;
        Application gone(kAppB, kHost, true);
        gone.Register();
        ASSERT_TRUE(gone.Heard("AddEntity 3"));
    }).join();
    Application a(kAppA, kHost, true);
    a.Register();
    ASSERT_TRUE(a.Heard("AddEntity 3"));

    ASSERT_TRUE(entities.Remove(SeedGuid(1), nullptr));
    ASSERT_TRUE(a.Heard("RemoveEntity 1"));
    EXPECT_TRUE(log.WaitFor("dcom {B0000002-0000-0000-0000-000000000002}: RemoveEntity not reached", 1s));
}

}  // namespace
