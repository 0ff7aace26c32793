// The directory connection client as its owners rely on it: the configuration callbacks reach the event
// sink (InvalidateConfig excepted), a client that is not connected answers every call with a failure,
// tests can install their own clients; and, against transports that record what reaches them, how it
// connects and what its entity calls send and answer.
#include "failover/directory_connection_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appconn/fake_transport_testing.h"
#include "appconn/records/appconn_classes.h"
#include "core/entity.h"
#include "core/entity_list.h"
#include "core/field_mask.h"
#include "core/guid_list.h"
#include "entities/applications/application_config.h"
#include "entities/applications/application_entity.h"
#include "entities/entity_classes.h"
#include "platform/com/apartment_test_support.h"

namespace {

using TFetch = TDirectoryConnectionClient::TFetch;

// Builds a GUID whose Data1 and last byte both carry n. The tests name entities by Data1's low
// byte, so Guid(4) shows up as "4" in recorded calls and in Id().
GUID Guid(uint8_t n) {
    return GUID{0xC11E0000u + n, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, n}};
}

// Records each callback as one string in call order. "changed" notes both the entity's low byte
// and the low byte of the configuration's own GUID, so a mismatch between the two would show in
// the expectations.
struct TRecordingSink final : TDirectoryEventSink {
    void EntityConfigChanged(const GUID& entity, const TEntity* configuration) override {
        calls.push_back("changed " + std::to_string(entity.Data1 & 0xFF) + " " +
                        std::to_string(configuration->GetGuid().Data1 & 0xFF));
    }
    void ConfigInvalidated(const GUID&, const TFieldMask&) override { calls.push_back("invalidated"); }
    void EntitiesAdded(const TEntityList& entities) override {
        calls.push_back("added " + std::to_string(entities.GetCount()));
    }
    void EntitiesRemoved(const TGuidList& entities) override {
        calls.push_back("removed " + std::to_string(entities.GetCount()));
    }
    std::vector<std::string> calls;
};

// Entity classes are registered before each test. application_ is Guid(0) with application type
// 13, the type the tester also presents itself under.
class DirectoryConnectionClient : public ::testing::Test {
protected:
    void SetUp() override { RegisterEntityClasses(); }
    TApplicationEntity application_{Guid(0), uint8_t{13}};
};

// Four callbacks go in and four strings come out, but UpdateEntitiesConfig with two entities
// yields two "changed" lines. InvalidateConfig answers true and records nothing, which is why the
// list still ends at four.
TEST_F(DirectoryConnectionClient, ConfigurationCallbacksReachTheSinkExceptInvalidation) {
    TRecordingSink sink;
    const std::unique_ptr<TDirectoryConnectionClient> client =
        CreateDirectoryConnectionClient(application_, nullptr, &sink);
    TEntityList entities;
    entities.Add(TEntity(Guid(1), 6));
    entities.Add(TEntity(Guid(2), 6));
    TGuidList guids;
    guids.Append(Guid(3));

    EXPECT_TRUE(client->UpdateEntitiesConfig(entities));
    EXPECT_TRUE(client->AddEntity(entities));
    EXPECT_TRUE(client->RemoveEntity(guids));
    EXPECT_TRUE(client->InvalidateConfig(TGuid(Guid(1)), TFieldMask(true)));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"changed 1 1", "changed 2 2", "added 2", "removed 1"}));

    // Without a sink every callback still answers true.
    client->SetEventSink(nullptr);
    EXPECT_TRUE(client->UpdateEntitiesConfig(entities));
    EXPECT_TRUE(client->AddEntity(entities));
    EXPECT_TRUE(client->RemoveEntity(guids));
    // The count stays at four: after SetEventSink(nullptr) none of the three calls reached the
    // recorder.
    EXPECT_EQ(sink.calls.size(), 4u);
}

// The client is made with no instance and no sink and has no transport, so every connect, test,
// fetch and push fails for both connection kinds. Disconnect still answers true.
TEST_F(DirectoryConnectionClient, AClientThatIsNotConnectedFailsEveryCall) {
    const std::unique_ptr<TDirectoryConnectionClient> client =
        CreateDirectoryConnectionClient(application_, nullptr, nullptr);
    for (DWORD kind : {kDirectoryOverDcom, kDirectoryOverNetwork}) {
        EXPECT_NE(client->ConnectToDirectory(u"127.0.0.1:7999", kind).GetCode(), 0u);
        EXPECT_NE(client->TryConnect(u"127.0.0.1:7999", kind).GetCode(), 0u);
    }
    EXPECT_FALSE(client->TestConnection());
    TEntity entity(Guid(1), 6);
    EXPECT_EQ(client->FetchEntity(&entity), TDirectoryConnectionClient::TFetch::kNotConnected);
    EXPECT_FALSE(client->PushEntity(&entity));
    EXPECT_FALSE(client->PushNewEntity(&entity));
    EXPECT_TRUE(client->Disconnect());
}

// The replacement factory applies only while replacement lives. TMarked answers TestConnection
// true, unlike a default unconnected client, so the result shows which factory made the client,
// inside and after the scope.
TEST_F(DirectoryConnectionClient, TestsInstallTheirOwnClientsForAsLongAsTheyHoldTheReplacement) {
    struct TMarked final : TDirectoryConnectionClient {
        using TDirectoryConnectionClient::TDirectoryConnectionClient;
        bool TestConnection() override { return true; }
    };
    {
        const directory_client_testing::ReplaceClients replacement(
            [](const TApplicationEntity& application, HINSTANCE instance, TDirectoryEventSink* sink) {
                return std::make_unique<TMarked>(application, instance, sink);
            });
        EXPECT_TRUE(CreateDirectoryConnectionClient(application_, nullptr, nullptr)->TestConnection());
    }
    EXPECT_FALSE(CreateDirectoryConnectionClient(application_, nullptr, nullptr)->TestConnection());
}

// Transports that keep entities and note what the client's calls carry.
class EntityDirectory : public FakeDirectory {
public:
    // Shared by the fixture and every transport the client creates. The lock is needed because the
    // client's calls can come from several threads at once.
    struct Noted {
        std::mutex lock;
        std::vector<std::string> calls;            // "<operation> <application> <entity> [flags]"
        std::map<uint32_t, std::u16string> names;  // the directory's entities: Data1 -> Name
    };

    EntityDirectory(Journal& journal, Noted& noted) : FakeDirectory(journal, "transport"), noted(noted) {}

    // Notes the call and copies a name from names into out under the lock. FakeDirectory then
    // gives the answer, including any code set through SetAnswerCode.
    TResult* GetEntity(const GUID& application, const GUID& entity, TEntity& out) override {
        {
            std::lock_guard hold(noted.lock);
            noted.calls.push_back("GetEntity " + Id(application) + " " + Id(entity));
            if (auto found = noted.names.find(entity.Data1); found != noted.names.end())
                out.SetName(found->second.c_str());
        }
        return FakeDirectory::GetEntity(application, entity, out);
    }
    TResult* PushEntity(const GUID& application, const TEntity& entity) override {
        Note("PushEntity " + Id(application) + " " + Id(entity.GetGuid()));
        return FakeDirectory::PushEntity(application, entity);
    }
    TResult* PushNewEntity(const GUID& application, const TEntity& entity, uint32_t flags) override {
        Note("PushNewEntity " + Id(application) + " " + Id(entity.GetGuid()) + " " + std::to_string(flags));
        return FakeDirectory::PushNewEntity(application, entity, flags);
    }
    // Notes the interface mask of the application being registered. With application_ that is 5,
    // matching GetSupportedInterface's 0x05.
    TResult* RegisterApplication(const TApplicationConfig& config) override {
        if (const TApplicationEntity* application = config.GetApplication())
            Note("RegisterApplication mask " + std::to_string(application->GetAppInterface()));
        return FakeDirectory::RegisterApplication(config);
    }

    // The low byte of Data1, so Guid(n) prints as n; Guid(0), the application, prints as "0".
    static std::string Id(const GUID& guid) { return std::to_string(guid.Data1 & 0xFF); }

private:
    void Note(std::string call) {
        std::lock_guard hold(noted.lock);
        noted.calls.push_back(std::move(call));
    }

    Noted& noted;
};

// Passes no instance and lets the caller supply the holder maker, so each connection gets the
// fixture's transports.
class TTestClient final : public TDirectoryConnectionClient {
public:
    TTestClient(const TApplicationEntity& application, TDirectoryEventSink* sink,
                const THolderMaker& makeHolder)
        : TDirectoryConnectionClient(application, nullptr, sink, makeHolder) {}
};

// A nonzero answer code, used with SetAnswerCode to make an operation fail.
constexpr uint32_t kRefused = 0x301;

class ConnectedClient : public DirectoryConnectionClient {
protected:
    // Application connection classes are registered once for the suite, before any test's SetUp.
    static void SetUpTestSuite() { RegisterApplicationConnectionClasses(); }

    // Each holder the client asks for builds a new EntityDirectory that shares journal and noted
    // and applies the preset codes. That is why test 257 fills codes before connecting. transport
    // and holder are non-owning pointers to the most recent ones.
    void SetUp() override {
        DirectoryConnectionClient::SetUp();
        client = std::make_unique<TTestClient>(application_, &sink, [this] {
            auto made = std::make_unique<FakeTransportHolder>([this](uint32_t) -> FakeDirectory* {
                transport = new EntityDirectory(journal, noted);
                for (const auto& [operation, code] : codes) transport->SetAnswerCode(operation, code);
                return transport;
            });
            holder = made.get();
            return made;
        });
    }
    // The client goes first, while the journal, noted record and sink it reaches are still alive.
    void TearDown() override { client.reset(); }

    // Copies the calls under the lock, since transports may append from other threads.
    std::vector<std::string> Noted() {
        std::lock_guard hold(noted.lock);
        return noted.calls;
    }

    Journal journal;
    EntityDirectory::Noted noted;
    std::map<std::string, uint32_t> codes;
    EntityDirectory* transport = nullptr;
    FakeTransportHolder* holder = nullptr;
    TRecordingSink sink;
    std::unique_ptr<TTestClient> client;
};

// Each round adds exactly this journal sequence from its start index: create, connect, register,
// test, then unregister, disconnect and delete the transport on Disconnect. No login step appears.
// Noted ends with one RegisterApplication per round, each with mask 5.
TEST_F(ConnectedClient, ConnectToDirectoryRegistersWithTheClientsMaskAndNoLogin) {
    EXPECT_EQ(client->GetSupportedInterface(), 0x05);
    for (DWORD kind : {kDirectoryOverDcom, kDirectoryOverNetwork}) {
        SCOPED_TRACE(kind);
        const size_t start = journal.Entries().size();
        EXPECT_EQ(client->ConnectToDirectory(u"127.0.0.1:7000", kind).GetCode(), 0u);
        EXPECT_TRUE(client->IsConnected());
        EXPECT_TRUE(client->TestConnection());
        EXPECT_TRUE(client->Disconnect());
        const std::vector<std::string> all = journal.Entries();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(start), all.end()),
                  (std::vector<std::string>{"created transport", "Connect", "RegisterApplication",
                                            "TestConnection", "Method108", "UnregisterApplication",
                                            "Disconnect", "deleted transport"}));
    }
    EXPECT_EQ(Noted(),
              (std::vector<std::string>{"RegisterApplication mask 5", "RegisterApplication mask 5"}));
}

TEST_F(ConnectedClient, EntityCallsCarryTheApplicationAndAnswerTheDirectorysVerdict) {
    TEntity wanted(Guid(4), 6);
    TEntity pushed(Guid(5), 6);
    {
        SCOPED_TRACE("not connected");
        EXPECT_EQ(client->FetchEntity(&wanted), TFetch::kNotConnected);
        EXPECT_FALSE(client->PushEntity(&pushed));
        EXPECT_FALSE(client->PushNewEntity(&pushed));
        // Nothing reached a transport while unconnected; no transport exists yet.
        EXPECT_TRUE(Noted().empty());
    }
    {
        SCOPED_TRACE("connected");
        // Set before connecting, so the transport fills wanted's name during the fetch below.
        noted.names[Guid(4).Data1] = u"Camera 4";
        ASSERT_EQ(client->ConnectToDirectory(u"127.0.0.1:7000", kDirectoryOverNetwork).GetCode(), 0u);
        EXPECT_EQ(client->FetchEntity(&wanted), TFetch::kFetched);
        EXPECT_TRUE(client->GetApplication().GetGuid() == Guid(0));
        EXPECT_TRUE(wanted.GetName().Equals(u"Camera 4"));
        EXPECT_TRUE(client->PushEntity(&pushed));
        EXPECT_TRUE(client->PushNewEntity(&pushed));
        // A null entity answers kNotConnected even while connected, and reaches no transport:
        // Noted below has a single GetEntity.
        EXPECT_EQ(client->FetchEntity(nullptr), TFetch::kNotConnected);
        // Every call carries application 0; PushNewEntity arrives with flags 1.
        EXPECT_EQ(Noted(), (std::vector<std::string>{"RegisterApplication mask 5", "GetEntity 0 4",
                                                     "PushEntity 0 5", "PushNewEntity 0 5 1"}));
    }
    {
        SCOPED_TRACE("the directory answers a failure");
        // Every operation is refused from here on, for the same transport the client still holds.
        for (const char* operation : {"GetEntity ends", "PushEntity", "PushNewEntity"})
            transport->SetAnswerCode(operation, kRefused);
        EXPECT_EQ(client->FetchEntity(&wanted), TFetch::kNotAnswered) << "a failure without a reason";
        EXPECT_FALSE(client->PushEntity(&pushed));
        EXPECT_FALSE(client->PushNewEntity(&pushed));
    }
    {
        SCOPED_TRACE("the transport lost its connection");
        // With the fake transport marked disconnected, the push and the test fail without any call
        // being noted, so the client checks the connection before calling through.
        transport->connected = false;
        const size_t before = Noted().size();
        EXPECT_FALSE(client->PushEntity(&pushed));
        EXPECT_FALSE(client->TestConnection());
        EXPECT_EQ(Noted().size(), before);
    }
}

TEST_F(ConnectedClient, EntityCallsFromSeveralThreadsEachGetTheirOwnAnswer) {
    // Fetches succeed and pushes fail: a caller that read another call's answer would see the other verdict.
    codes = {{"GetEntity ends", 0}, {"PushEntity", kRefused}, {"TestConnection", 0}};
    ASSERT_EQ(client->ConnectToDirectory(u"127.0.0.1:7000", kDirectoryOverNetwork).GetCode(), 0u);
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    // Four threads run 200 rounds each. Odd i fetch and must get kFetched; even i push and must
    // get false, since PushEntity is refused. Every round also tests the connection, which must
    // answer true. Any crossed answer counts in wrong.
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&, i] {
            TEntity entity(Guid(static_cast<uint8_t>(10 + i)), 6);
            for (int round = 0; round < 200; ++round) {
                // Counts a fetch that was not fetched for odd i, or a push that answered true for
                // even i.
                if (i % 2 ? client->FetchEntity(&entity) != TFetch::kFetched : client->PushEntity(&entity))
                    ++wrong;
                if (!client->TestConnection()) ++wrong;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ConnectedClient, TheDirectorysCallbacksReachTheSinkOnTheClientsThread) {
    ASSERT_EQ(client->ConnectToDirectory(u"127.0.0.1:7000", kDirectoryOverDcom).GetCode(), 0u);
    TEntityList entities;
    entities.Add(TEntity(Guid(1), 6));
    entities.Add(TEntity(Guid(2), 6));
    TGuidList guids;
    guids.Append(Guid(3));
    // The object through which the directory calls the client back, taken from the latest holder.
    TVexaAppSynchronizer& synchronizer = holder->GetSynchronizer();
    // The callbacks come from another thread and the thread is joined before any pumping. The sink
    // sees them only when PumpUntil pumps this thread's messages.
    std::thread([&] {
        EXPECT_TRUE(synchronizer.UpdateEntitiesConfig(entities));
        EXPECT_TRUE(synchronizer.InvalidateConfig(TGuid(Guid(1)), TFieldMask(true)));
        EXPECT_TRUE(synchronizer.AddEntity(entities));
        EXPECT_TRUE(synchronizer.RemoveEntity(guids));
    }).join();
    EXPECT_TRUE(apartment_test::PumpUntil([&] { return sink.calls.size() == 4; }));
    // The same four lines as with direct calls: InvalidateConfig still records nothing.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"changed 1 1", "changed 2 2", "added 2", "removed 1"}));
}

}  // namespace
