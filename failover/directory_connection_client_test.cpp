// The directory connection client as its owners rely on it: the configuration callbacks reach the event
// sink (InvalidateConfig excepted), a client that is not connected answers every call with a failure, and
// tests can install their own clients.
#include "failover/directory_connection_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_list.h"
#include "core/field_mask.h"
#include "core/guid_list.h"
#include "entities/application_entity.h"
#include "entities/entity_classes.h"

namespace {

GUID Guid(uint8_t n) {
    return GUID{0xC11E0000u + n, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, n}};
}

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

class DirectoryConnectionClient : public ::testing::Test {
protected:
    void SetUp() override { RegisterEntityClasses(); }
    TApplicationEntity application_{Guid(0), uint8_t{13}};
};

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
    EXPECT_EQ(sink.calls.size(), 4u);
}

TEST_F(DirectoryConnectionClient, AClientThatIsNotConnectedFailsEveryCall) {
    const std::unique_ptr<TDirectoryConnectionClient> client =
        CreateDirectoryConnectionClient(application_, nullptr, nullptr);
    for (DWORD kind : {kDirectoryOverDcom, kDirectoryOverNetwork}) {
        EXPECT_NE(client->ConnectToDirectory(u"127.0.0.1:7999", kind).GetCode(), 0u);
        EXPECT_NE(client->TryConnect(u"127.0.0.1:7999", kind).GetCode(), 0u);
    }
    EXPECT_FALSE(client->TestConnection());
    TEntity entity(Guid(1), 6);
    EXPECT_FALSE(client->FetchEntity(&entity));
    EXPECT_FALSE(client->PushEntity(&entity));
    EXPECT_FALSE(client->PushNewEntity(&entity));
    EXPECT_TRUE(client->Disconnect());
}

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

}  // namespace
