// The DCOM transport of the directory interface against a directory's DCOM server in this process: the
// echo before activation, what activation asks and what its failures give, the 17 operations with their
// blobs and the disconnect rule, GetEntity's answer, and a whole connection through the core.
#include "appconn/dcom/dcom_directory_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Os/posix/thread.h"
#include "appconn/callback_holder.h"
#include "appconn/directory_application.h"
#include "appconn/interfaces/recording_sinks_testing.h"
#include "appconn/records/app_command_factory.h"
#include "appconn/records/callback_blob.h"
#include "appconn/records/event_query.h"
#include "appconn/records/outgoing_blob.h"
#include "core/entity_list.h"
#include "core/result_factory.h"
#include "core/streamable_test_support.h"
#include "entities/applications/application_config.h"
#include "entities/applications/user_login.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record.h"
#include "platform/base/win_error.h"
#include "platform/com/activation_log.h"
#include "platform/com/apartment.h"
#include "platform/com/apartment_test_support.h"
#include "platform/com/remote_activation.h"
#include "platform/com/task_memory.h"
#include "platform/icmp/icmp_test_seams.h"
#include "tests/dcom/dcom_directory_fake_testing.h"
#include "tests/dcom/dcom_directory_fixture_testing.h"

using namespace streamable_test;
using dcom_directory_testing::EntityImage;
using dcom_directory_testing::FactoryImage;
using dcom_directory_testing::TDcomDirectoryFake;
using dcom_directory_testing::TDirectoryCall;
using icmp::testing::Reachability;
using icmp::testing::ScopedReachability;

namespace {

// The host every test connects to is the one the fixture registered its directory on, so
// activation there reaches `directory`. The echo checks below expect it as loopback in network
// byte order.
constexpr const WCHAR* kHost = dcom_directory_testing::kDirectoryHost;
constexpr GUID kApp = kGuidA;
constexpr GUID kEntityGuid = kGuidB;
constexpr GUID kOther = kGuidC;
// kThird is a GUID the fixture never puts into the directory. It serves as the third argument of
// Method111 and Method112, and as the entity GetEntity cannot find.
constexpr GUID kThird = {0x33333333, 0x4444, 0x5555, {6, 6, 6, 6, 7, 7, 7, 7}};
// These are the HRESULTs the tests expect back. kServerUnavailable is the answer that disconnects
// the marked operations. kUnreadable is the failure that never disconnects.
constexpr HRESULT kServerUnavailable = VexaHr(0x800706BA);
constexpr HRESULT kClassNotRegistered = VexaHr(0x80040154);
constexpr HRESULT kUnreadable = VexaHr(0x8004000C);

// Text turns a null pointer into an empty string, so a null name or host can be compared or
// measured without dereferencing null.
std::u16string Text(const WCHAR* text) {
    return text ? std::u16string(text) : std::u16string();
}

// What reaches the directory in one call: its GUIDs and one stamped blob of class T, read as the peer
// reads it, then checked.
template <class T, class Check>
std::function<void(const TDirectoryCall&)> Stamped(std::vector<GUID> guids, Check check) {
    // The lambda copies guids and check, so the std::function it becomes stays valid after the
    // cases array is built. An ASSERT failing inside it only leaves the lambda, which skips check.
    return [=](const TDirectoryCall& call) {
        EXPECT_EQ(call.guids, guids);
        ASSERT_EQ(call.blobs.size(), 1u);
        // The recorded bytes are wrapped with their size narrowed to DWORD and read back the way
        // the peer reads them.
        TCallbackBlob blob(call.blobs[0].data(), static_cast<DWORD>(call.blobs[0].size()));
        T object;
        ASSERT_TRUE(blob.ReadStamped(object));
        check(object);
    };
}

// SetLengthWord writes length into the first four bytes, least significant byte first. For
// example, 0x0102 becomes 02 01 00 00. The image must hold at least four bytes.
void SetLengthWord(std::vector<BYTE>& image, uint32_t length) {
    for (int i = 0; i < 4; ++i) image[i] = static_cast<BYTE>(length >> (8 * i));
}

TEntity NamedEntity(const GUID& guid, const WCHAR* name) {
    TEntity entity(guid);
    entity.SetName(name);
    return entity;
}

class DcomDirectoryProxy : public dcom_directory_testing::DcomDirectoryTest {
protected:
    void SetUp() override {
        DcomDirectoryTest::SetUp();
        // Each test starts with kEntityGuid named "remote" in the directory, so GetEntity on it
        // succeeds unless a test changes the answer.
        directory.Put(NamedEntity(kEntityGuid, u"remote"));
    }
    void TearDown() override {
        // The transport goes before the base TearDown counts live directory objects. A transport
        // still connected would hold one and fail that check.
        proxy.reset();
        DcomDirectoryTest::TearDown();
    }

    // A new transport connected to the directory.
    TDCOMDirectoryProxy& Connected() {
        // Assigning a new transport destroys the previous one, releasing its directory object.
        // This way every pass through a loop begins with exactly one fresh connection.
        proxy = std::make_unique<TDCOMDirectoryProxy>();
        EXPECT_EQ(proxy->Connect(kApp, kHost)->GetCode(), 0u);
        EXPECT_TRUE(proxy->IsConnected());
        // Clearing the calls drops whatever connecting recorded, so Calls() afterwards holds only
        // what the operation under test sent.
        directory.ClearCalls();
        return *proxy;
    }

    std::unique_ptr<TDCOMDirectoryProxy> proxy;
};

TEST_F(DcomDirectoryProxy, AHostThatDoesNotAnswerTheEchoFailsWithCode7AndNothingIsActivated) {
    // This scope replaces the fixture's answered echoes with silence until the test ends.
    ScopedReachability silent(Reachability::kUnreachable);
    com::testing::ActivationLog log;
    proxy = std::make_unique<TDCOMDirectoryProxy>();
    // Connect hands back the transport's own stored result, which the next line checks against
    // GetResult.
    const TResult* result = proxy->Connect(kApp, kHost);
    EXPECT_EQ(result, proxy->GetResult());
    EXPECT_EQ(result->GetCode(), TDCOMDirectoryProxy::kHostUnreachable);
    EXPECT_EQ(result->GetHResult(), S_OK) << "the HRESULT stays as it was";
    EXPECT_FALSE(proxy->IsConnected());
    // An empty activation log and no object made show that the echo is checked before any
    // activation is tried.
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(directory.ObjectsMade(), 0);

    // The one echo: to the host, 32 bytes, waiting 5000 ms.
    const std::optional<icmp::EchoRequest> echo = icmp::testing::LastRequest();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->destination, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(echo->data.size(), 32u);
    EXPECT_EQ(echo->timeoutMs, 5000u);

    // Operations while not connected send nothing and leave the result alone.
    TEntity out(kEntityGuid);
    // While not connected, each operation returns the stored result with its kHostUnreachable
    // code.
    EXPECT_EQ(proxy->GetEntity(kApp, kEntityGuid, out)->GetCode(), TDCOMDirectoryProxy::kHostUnreachable);
    EXPECT_EQ(proxy->Method108(kApp)->GetCode(), TDCOMDirectoryProxy::kHostUnreachable);
    EXPECT_TRUE(directory.Calls().empty());
}

TEST_F(DcomDirectoryProxy, AFailedActivationGivesCode9WithTheFirstEntrysHResultAndHoldsNothing) {
    TDcomDirectoryFake otherClass;  // makes 127.0.0.2 a known host that lacks the directory class
    constexpr CLSID kOtherClass = {0x0BADC1A5, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(otherClass.Register(u"127.0.0.2", kOtherClass), S_OK);
    struct Case {
        const char* what;
        const WCHAR* host;
        std::function<void()> prepare, undo;
        HRESULT expected;
    };
    // Each case connects a fresh transport and must leave it unconnected, holding no directory
    // object and no archiver or player.
    const Case cases[] = {
        {"class not registered on the host", u"127.0.0.2", {}, {}, kClassNotRegistered},
        {"unknown host", u"127.0.0.3", {}, {}, kServerUnavailable},
        {"host down", kHost, [] { com::SetHostDown(kHost, true); }, [] { com::SetHostDown(kHost, false); },
         kServerUnavailable},
        // The object is made, the second entry gets its IUnknown: that reference must not stay behind.
        {"no IDCOMDirectory", kHost, [&] { directory.SetOffers({.directory = false}); },
         [&] { directory.SetOffers({}); }, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // prepare and undo bracket a case, so the host is back up and the full interfaces are
        // offered again before the next case and test.
        if (c.prepare) c.prepare();
        proxy = std::make_unique<TDCOMDirectoryProxy>();
        const TResult* result = proxy->Connect(kApp, c.host);
        EXPECT_EQ(result->GetCode(), TDCOMDirectoryProxy::kActivationFailed);
        EXPECT_EQ(result->GetHResult(), c.expected);
        EXPECT_FALSE(proxy->IsConnected());
        // Even in the "no IDCOMDirectory" case, where an object was made, nothing stays live: the
        // IUnknown from the second entry was released.
        EXPECT_EQ(directory.LiveObjects(), 0);
        // After a failed activation, the archiver reports kInterfaceNotSupported and the player is
        // unavailable, so no part of the failed connection is used.
        EXPECT_EQ(proxy->GetArchiver().GetResult()->GetCode(), TDCOMArchiverProxy::kInterfaceNotSupported);
        EXPECT_FALSE(proxy->GetPlayer().IsAvailable());
        if (c.undo) c.undo();
    }
    // Only the "no IDCOMDirectory" case gets as far as making an object. The other three fail
    // before the directory is reached.
    EXPECT_EQ(directory.ObjectsMade(), 1);
}

TEST_F(DcomDirectoryProxy, ActivationAsksTheDirectoryClassOnTheHostWithoutAuthentication) {
    TDcomDirectoryFake local;
    // This second fake is registered with an empty server name. It serves the activations that
    // carry no host name, for the null host and the empty host.
    ASSERT_EQ(local.Register(u""), S_OK);
    struct Case {
        const WCHAR* host;
        std::optional<std::u16string> serverName;
        bool echoed;
    };
    // A null host sends no echo; an empty one is this machine, echoed on loopback.
    const Case cases[] = {
        {kHost, u"127.0.0.1", true}, {nullptr, std::nullopt, false}, {u"", std::nullopt, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.host).size());
        com::testing::ActivationLog log;
        // Echo requests accumulate across cases, so each case counts only the ones it adds.
        const unsigned echoesBefore = icmp::testing::RequestCount();
        proxy = std::make_unique<TDCOMDirectoryProxy>();
        EXPECT_EQ(proxy->Connect(kApp, c.host)->GetCode(), 0u);
        EXPECT_TRUE(proxy->IsConnected());
        // A null host sends no echo. An empty host and kHost each send exactly one.
        EXPECT_EQ(icmp::testing::RequestCount() - echoesBefore, c.echoed ? 1u : 0u);
        if (c.echoed) {
            EXPECT_EQ(icmp::testing::LastRequest()->destination, htonl(INADDR_LOOPBACK));
        }

        const std::vector<com::testing::ActivationRecord> records = log.Records();
        ASSERT_EQ(records.size(), 1u);
        const com::testing::ActivationRecord& record = records[0];
        EXPECT_EQ(record.clsid, CLSID_DCOMDirectory);
        // Activation asks for a local or remote server and always passes server info, even when it
        // carries no name.
        EXPECT_EQ(record.context, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER);
        EXPECT_TRUE(record.serverInfoGiven);
        EXPECT_EQ(record.serverName, c.serverName);
        ASSERT_TRUE(record.authInfo);
        // The auth info asks for no authentication, no authorization, no principal name and no
        // identity, yet uses the impersonate level.
        EXPECT_EQ(record.authInfo->authnSvc, RPC_C_AUTHN_NONE);
        EXPECT_EQ(record.authInfo->authzSvc, RPC_C_AUTHZ_NONE);
        EXPECT_FALSE(record.authInfo->serverPrincName);
        EXPECT_EQ(record.authInfo->authnLevel, RPC_C_AUTHN_LEVEL_NONE);
        EXPECT_EQ(record.authInfo->impersonationLevel, RPC_C_IMP_LEVEL_IMPERSONATE);
        EXPECT_FALSE(record.authInfo->identityGiven);
        EXPECT_EQ(record.authInfo->capabilities, EOAC_NONE);
        // Both interfaces are asked for in one activation, in this order: IDCOMDirectory first,
        // then IUnknown.
        EXPECT_EQ(record.interfaces, (std::vector<IID>{IID_IDCOMDirectory, IID_IUnknown}));
        EXPECT_EQ(record.result, S_OK);
        // Releasing each transport inside the loop lets the next case's activation start with
        // nothing held.
        proxy.reset();
    }
    // The kHost case made one object on `directory`. The null and empty cases made two on `local`,
    // and both are released.
    EXPECT_EQ(directory.ObjectsMade(), 1);
    EXPECT_EQ(local.ObjectsMade(), 2);
    EXPECT_EQ(local.LiveObjects(), 0);
}

TEST_F(DcomDirectoryProxy, ConnectingAgainDropsTheFirstConnection) {
    TDCOMDirectoryProxy& transport = Connected();
    // Reconnecting the same transport makes a second object and releases the first: two made, one
    // live. Disconnect then releases the last one.
    EXPECT_EQ(transport.Connect(kApp, kHost)->GetCode(), 0u);
    EXPECT_EQ(directory.ObjectsMade(), 2);
    EXPECT_EQ(directory.LiveObjects(), 1);
    transport.Disconnect();
    EXPECT_FALSE(transport.IsConnected());
    EXPECT_EQ(directory.LiveObjects(), 0);
}

// Each of the 17 operations: what reaches the directory, and the result and connection after each kind
// of answer. 0x800706BA disconnects except for 0x109-0x10C; 0x8004000C is tolerated everywhere.
TEST_F(DcomDirectoryProxy, EveryOperationIsOneCallAndOnlyUntoleratedFailuresOfTheMarkedOnesDisconnect) {
    TApplicationEntity application(kApp);
    application.SetName(u"replicator");
    TApplicationConfig config(&application);
    TEntityList entities;
    entities.Add(TEntity(kEntityGuid));
    entities.Add(TEntity(kOther));
    TConnectionInfo argument;
    argument.Port = 77;
    TUserLogin login;
    login.SetUserName(u"operator");
    // The event already carries kOther, so Method109 must send it unchanged. The test that follows
    // covers the GUID_NULL case.
    TEventDescriptor event(5, kOther, 0, nullptr);
    // The probe has code 2, and the TestConnection check reads that code back from the blob.
    const TResult probe(2, GUID_NULL);
    std::unique_ptr<TAppCommand> command = TAppCommandFactory::CreateCommand(5);
    const TEntity entity = NamedEntity(kEntityGuid, u"pushed");
    // `out` receives GetEntity's answer. The table only checks what was sent.
    TEntity out(kEntityGuid);

    // guidsAre checks only the GUID list, for calls whose blobs the table does not inspect.
    const auto guidsAre = [](std::vector<GUID> expected) {
        return [expected](const TDirectoryCall& call) { EXPECT_EQ(call.guids, expected); };
    };
    // factoryImage compares the one blob byte for byte with an expected image. It also requires
    // kApp as the only GUID.
    const auto factoryImage = [](std::vector<BYTE> image) {
        return [image](const TDirectoryCall& call) {
            EXPECT_EQ(call.guids, std::vector<GUID>{kApp});
            ASSERT_EQ(call.blobs.size(), 1u);
            EXPECT_EQ(call.blobs[0], image);
        };
    };

    struct Case {
        const char* method;
        bool disconnects;
        std::function<TResult*(TDCOMDirectoryProxy&)> call;
        std::function<void(const TDirectoryCall&)> check;
    };
    // Each case gives the method name as the fake logs it, whether kServerUnavailable disconnects
    // it, how to call it, and how to check the recorded call.
    const Case cases[] = {
        {"RegisterApplication", true, [&](TDCOMDirectoryProxy& p) { return p.RegisterApplication(config); },
         Stamped<TApplicationConfig>(
             {}, [](const TApplicationConfig& read) { EXPECT_EQ(read.GetApplicationGuid(), kApp); })},
        {"UnregisterApplication", true, [&](TDCOMDirectoryProxy& p) { return p.UnregisterApplication(kApp); },
         guidsAre({kApp})},
        {"Method105", true, [&](TDCOMDirectoryProxy& p) { return p.Method105(kApp, entities); },
         Stamped<TEntityList>({kApp}, [](const TEntityList& read) { EXPECT_EQ(read.GetCount(), 2u); })},
        {"Method106", true, [&](TDCOMDirectoryProxy& p) { return p.Method106(kApp, argument); },
         Stamped<TConnectionInfo>({kApp}, [](const TConnectionInfo& read) { EXPECT_EQ(read.Port, 77); })},
        {"Login", true, [&](TDCOMDirectoryProxy& p) { return p.Login(kApp, login); },
         Stamped<TUserLogin>(
             {kApp}, [](const TUserLogin& read) { EXPECT_EQ(Text(read.GetUserName()), u"operator"); })},
        {"Method108", true, [&](TDCOMDirectoryProxy& p) { return p.Method108(kApp); }, guidsAre({kApp})},
        {"Method109", false, [&](TDCOMDirectoryProxy& p) { return p.Method109(kApp, event); },
         Stamped<TEventDescriptor>({},
                                   [](const TEventDescriptor& read) {
                                       EXPECT_EQ(read.GetId(), 5u);
                                       EXPECT_EQ(read.GetGuid(), kOther)
                                           << "a GUID that is set is sent as it is";
                                   })},
        {"Method10A", false, [&](TDCOMDirectoryProxy& p) { return p.Method10A(kApp, argument); },
         Stamped<TConnectionInfo>({kApp}, [](const TConnectionInfo& read) { EXPECT_EQ(read.Port, 77); })},
        {"TestConnection", false, [&](TDCOMDirectoryProxy& p) { return p.TestConnection(kApp, probe); },
         [](const TDirectoryCall& call) {
             EXPECT_EQ(call.guids, std::vector<GUID>{kApp});
             TCallbackBlob blob(call.blobs.at(0).data(), static_cast<DWORD>(call.blobs.at(0).size()));
             TResultPointer read = blob.ReadResult();
             ASSERT_TRUE(read);
             EXPECT_EQ(static_cast<TResult&>(*read).GetCode(), 2u);
         }},
        {"SendCommand", false, [&](TDCOMDirectoryProxy& p) { return p.SendCommand(kApp, *command); },
         [](const TDirectoryCall& call) {
             EXPECT_EQ(call.guids, std::vector<GUID>{kApp});
             TCallbackBlob blob(call.blobs.at(0).data(), static_cast<DWORD>(call.blobs.at(0).size()));
             std::unique_ptr<TAppCommand> read = blob.ReadCommand();
             ASSERT_TRUE(read);
             EXPECT_EQ(read->GetKind(), 5u);
         }},
        // The entity GUID alone: the application GUID is not sent.
        {"GetEntity", true, [&](TDCOMDirectoryProxy& p) { return p.GetEntity(kApp, kEntityGuid, out); },
         [](const TDirectoryCall& call) {
             EXPECT_EQ(call.guids, std::vector<GUID>{kEntityGuid});
             EXPECT_TRUE(call.blobs.empty());
         }},
        {"UpdateApplication", true, [&](TDCOMDirectoryProxy& p) { return p.UpdateApplication(kApp, entity); },
         factoryImage(FactoryImage(entity, 0))},
        {"PushNewEntity", true, [&](TDCOMDirectoryProxy& p) { return p.PushNewEntity(kApp, entity, 0); },
         factoryImage(FactoryImage(entity, 0))},
        {"Method110", true, [&](TDCOMDirectoryProxy& p) { return p.Method110(kApp, kOther); },
         guidsAre({kApp, kOther})},
        {"Method111", true, [&](TDCOMDirectoryProxy& p) { return p.Method111(kApp, kOther, kThird); },
         guidsAre({kApp, kOther, kThird})},
        {"Method112", true, [&](TDCOMDirectoryProxy& p) { return p.Method112(kApp, kOther, kThird); },
         guidsAre({kApp, kOther, kThird})},
        // With the field timestamps.
        {"PushEntity", true, [&](TDCOMDirectoryProxy& p) { return p.PushEntity(kApp, entity); },
         factoryImage(EntityImage(entity))},
    };
    // Fixing the count at 17 makes a dropped or added case fail here instead of quietly changing
    // what is covered.
    ASSERT_EQ(std::size(cases), 17u);
    // UpdateApplication and PushNewEntity are expected to send FactoryImage, and PushEntity
    // EntityImage. If the two images were equal, swapping them would go unnoticed.
    ASSERT_NE(FactoryImage(entity, 0), EntityImage(entity))
        << "the two forms must differ for the test to see";

    for (const Case& c : cases) {
        // Each operation meets two successes and two failures. S_FALSE is 1, so it counts as a
        // success.
        for (HRESULT answer : {S_OK, S_FALSE, kUnreadable, kServerUnavailable}) {
            SCOPED_TRACE(std::string(c.method) + " answered " + std::to_string(answer));
            // A fresh connection on each pass keeps a disconnect caused by the previous answer
            // from affecting this one.
            TDCOMDirectoryProxy& transport = Connected();
            directory.SetAnswer(c.method, answer);
            const TResult* result = c.call(transport);
            EXPECT_EQ(result, transport.GetResult());
            // Any negative HRESULT gives code 8, and anything else gives 0. The HRESULT itself is
            // stored either way, so kUnreadable yields code 8 while the connection stays up.
            EXPECT_EQ(result->GetCode(), answer < 0 ? 8u : 0u);
            EXPECT_EQ(result->GetHResult(), answer);
            const std::vector<TDirectoryCall> calls = directory.Calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].method, c.method);
            EXPECT_EQ(calls[0].thread, TThread_GetCurrentId()) << "the object lives in this apartment";
            c.check(calls[0]);

            // Only a marked operation answered with kServerUnavailable disconnects. Method109,
            // Method10A, TestConnection and SendCommand stay connected on every answer.
            const bool disconnected = c.disconnects && answer == kServerUnavailable;
            EXPECT_EQ(transport.IsConnected(), !disconnected);
            if (disconnected) {
                EXPECT_EQ(directory.LiveObjects(), 0);
                EXPECT_FALSE(transport.GetPlayer().IsAvailable());
                // Nothing more is sent; the result stays.
                EXPECT_EQ(c.call(transport)->GetHResult(), kServerUnavailable);
                EXPECT_EQ(directory.Calls().size(), 1u);
            }
            // Restoring S_OK keeps this method's failure from reaching later answers and cases.
            directory.SetAnswer(c.method, S_OK);
        }
    }
}

TEST_F(DcomDirectoryProxy, Method109GivesAnEventWithoutGuidTheApplicationGuid) {
    TDCOMDirectoryProxy& transport = Connected();
    // With GUID_NULL, the transport fills in the application GUID before sending.
    TEventDescriptor event(5, GUID_NULL, 0, nullptr);
    EXPECT_EQ(transport.Method109(kApp, event)->GetCode(), 0u);
    // The GUID is written into the caller's own event, not only into the blob.
    EXPECT_EQ(event.GetGuid(), kApp) << "set on the caller's object";
    const std::vector<TDirectoryCall> calls = directory.CallsOf("Method109");
    ASSERT_EQ(calls.size(), 1u);
    TCallbackBlob blob(calls[0].blobs[0].data(), static_cast<DWORD>(calls[0].blobs[0].size()));
    TEventDescriptor sent;
    ASSERT_TRUE(blob.ReadStamped(sent));
    EXPECT_EQ(sent.GetGuid(), kApp);
}

TEST_F(DcomDirectoryProxy, GetEntityCopiesTheDirectorysEntityIntoTheCallersOne) {
    TDCOMDirectoryProxy& transport = Connected();
    TApplicationEntity remote(kEntityGuid);
    remote.SetName(u"remote application");
    // Put replaces the directory's "remote" entity with an application entity of the same GUID.
    directory.Put(remote);
    TApplicationEntity out(kEntityGuid);
    // The description is set only locally. The answer lacks that group, so it must survive the
    // copy.
    out.SetDescription(u"kept");

    // Counting task-memory blocks before and after the call shows whether the answer blob was
    // freed.
    const long blocksBefore = com::testing::LiveTaskMemoryBlocks();
    EXPECT_TRUE(transport.GetEntity(kApp, kEntityGuid, out)->IsSuccess());
    EXPECT_EQ(Text(out.GetName()), u"remote application");
    EXPECT_EQ(out.GetNameTimestamp(), remote.GetNameTimestamp())
        << "copied with its timestamp, not stamped now";
    EXPECT_EQ(Text(out.GetDescription()), u"kept") << "groups absent from the answer stay";
    EXPECT_EQ(com::testing::LiveTaskMemoryBlocks(), blocksBefore) << "the answer blob was not freed";

    // An entity the directory does not have: its failure, and the rule disconnects.
    TEntity missing(kThird);
    // GetEntity is one of the disconnecting operations. Here, the failure for a GUID the directory
    // lacks leaves the transport disconnected.
    const TResult* result = transport.GetEntity(kApp, kThird, missing);
    EXPECT_EQ(result->GetHResult(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(transport.IsConnected());
}

// An answer that holds no readable entity of the caller's class leaves the caller's entity as it was, the
// result a success, the connection up, and the answer freed.
TEST_F(DcomDirectoryProxy, GetEntityWithABadAnswerLeavesTheEntityUnchangedAndFreesTheAnswer) {
    TApplicationEntity remoteApplication(kEntityGuid);
    remoteApplication.SetName(u"remote");
    const std::vector<BYTE> good = EntityImage(remoteApplication);
    // pastItsSize keeps every byte, but its case passes good.size() - 1 as the size. Its length
    // word therefore claims one byte more than is handed back.
    std::vector<BYTE> pastItsSize = good;
    std::vector<BYTE> wrongStamp = good;
    // Flipping every bit of byte 8 gives the case labelled "wrong stamp". The size is unchanged.
    wrongStamp[8] ^= 0xFF;
    // cutBody drops the last three bytes. The length word is corrected next so that only the body
    // is short.
    std::vector<BYTE> cutBody(good.begin(), good.end() - 3);
    SetLengthWord(cutBody, static_cast<uint32_t>(cutBody.size()));  // a sound header over a body cut short
    struct Case {
        const char* what;
        std::optional<std::vector<BYTE>> bytes;
        DWORD size;
        HRESULT answer = S_OK;
    };
    const Case cases[] = {
        {"shorter than the header", std::vector<BYTE>{16, 0, 0, 0}, 4},
        {"length word past the size", pastItsSize, static_cast<DWORD>(good.size() - 1)},
        {"wrong stamp", wrongStamp, static_cast<DWORD>(wrongStamp.size())},
        {"body cut short", cutBody, static_cast<DWORD>(cutBody.size())},
        {"an entity of another class", EntityImage(NamedEntity(kEntityGuid, u"plain")),
         static_cast<DWORD>(EntityImage(NamedEntity(kEntityGuid, u"plain")).size())},
        {"no blob at all", std::nullopt, 0},
        // Not a success: nothing is read, but the blob handed back is freed all the same.
        {"a tolerated failure with a good blob", good, static_cast<DWORD>(good.size()), kUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDCOMDirectoryProxy& transport = Connected();
        // This overrides the bytes and size the directory hands back for GetEntity. The answer
        // HRESULT is set next.
        directory.SetEntityAnswer(TDcomDirectoryFake::TEntityAnswer{c.bytes, c.size});
        directory.SetAnswer("GetEntity", c.answer);
        TApplicationEntity out(kEntityGuid);
        out.SetName(u"local");
        // The field mask is recorded to show that no group was marked as read from the bad answer.
        const TFieldMask maskBefore = out.GetFieldMask();

        const long blocksBefore = com::testing::LiveTaskMemoryBlocks();
        const TResult* result = transport.GetEntity(kApp, kEntityGuid, out);
        // Task memory is back to its earlier count in every case, including the failure that still
        // handed back a good blob.
        EXPECT_EQ(com::testing::LiveTaskMemoryBlocks(), blocksBefore) << "the answer blob was not freed";
        EXPECT_EQ(Text(out.GetName()), u"local");
        EXPECT_EQ(out.GetFieldMask().GetValue(), maskBefore.GetValue());
        // The result carries the directory's answer: S_OK for the bad blobs, kUnreadable for the
        // last case. None of them disconnects.
        EXPECT_EQ(result->GetHResult(), c.answer);
        EXPECT_TRUE(transport.IsConnected());
        // Both overrides are reset, so the next case's Connected and GetEntity start from the
        // normal answer.
        directory.SetAnswer("GetEntity", S_OK);
        directory.SetEntityAnswer(std::nullopt);
    }
}

// Another apartment's call reaches the object through the global interface table: a proxy whose call runs
// in the object's apartment, never the raw pointer on the wrong thread.
TEST_F(DcomDirectoryProxy, ACallFromAnotherApartmentRunsInTheObjectsApartment) {
    TDCOMDirectoryProxy& transport = Connected();
    // The call is made on another apartment's thread. The check on the next lines shows it still
    // ran on this thread.
    apartment_test::RunInOtherApartment([&] { EXPECT_EQ(transport.Method108(kApp)->GetCode(), 0u); });
    const std::vector<TDirectoryCall> calls = directory.CallsOf("Method108");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].thread, TThread_GetCurrentId());
}

// When the apartment that connected has ended, the interface cannot be fetched: the fetch's failure, no
// call, and the connection stays (nothing decided it is lost).
TEST_F(DcomDirectoryProxy, AnInterfaceThatCannotBeFetchedGivesTheFetchsFailureAndNoCall) {
    proxy = std::make_unique<TDCOMDirectoryProxy>();
    {
        // The transport connects inside an apartment thread whose scope ends at the brace. That
        // ends the apartment that connected.
        apartment_test::ApartmentThread connecting(
            [&] { EXPECT_EQ(proxy->Connect(kApp, kHost)->GetCode(), 0u); });
    }
    directory.ClearCalls();
    // The fetch's failure becomes the result with code 8. No call reaches the directory, and the
    // transport still counts as connected.
    EXPECT_EQ(proxy->Method108(kApp)->GetHResult(), RPC_E_DISCONNECTED);
    EXPECT_EQ(proxy->GetResult()->GetCode(), 8u);
    EXPECT_TRUE(proxy->IsConnected());
    EXPECT_TRUE(directory.Calls().empty());
}

// The whole road in DCOM mode: the core builds the transport, the application connects and registers
// through the forwarders with its callback object's marshalled bytes, and the directory's callback reaches
// the application's sink on the connecting thread.
TEST_F(DcomDirectoryProxy, ACoreInDcomModeConnectsRegistersAndHearsTheDirectory) {
    RecordingSinks sinks;
    {
        // The holder is scoped so the count of live objects after its destruction can be checked
        // too.
        TCallbackHolder holder;
        ASSERT_TRUE(holder.Connect(TConnectionCore::kModeDcom, sinks.All(), 0));
        TDirectoryForwarder& forwarder = holder.GetDirectoryForwarder();
        EXPECT_EQ(forwarder.Connect(kApp, kHost)->GetCode(), 0u);
        EXPECT_TRUE(forwarder.IsConnected());

        TApplicationEntity application(kApp);
        const TMarshaledInterface& callback = holder.GetMarshaledInterface();
        // The holder's marshalled callback bytes go into the application entity. Through them the
        // directory can later call the application.
        application.SetInterface(callback.GetData(), callback.GetSize());
        TApplicationConfig config(&application);
        EXPECT_TRUE(forwarder.RegisterApplication(config)->IsSuccess());
        // Registration reached the directory, which now lists exactly kApp.
        EXPECT_EQ(directory.Applications(), std::vector<GUID>{kApp});

        TEntityList changed;
        changed.Add(NamedEntity(kEntityGuid, u"changed"));
        TOutgoingBlob blob([&](TMemoryStream& bytes) { TObjectFactory::WriteObject(changed, bytes, 1); });
        // The directory calls back from another apartment, and each registered application's
        // IUnknown is queried for the config callback.
        apartment_test::RunInOtherApartment([&] {
            const std::vector<HRESULT> answers = directory.CallApplications([&](IUnknown& object) {
                com::Ref<IDCOMConfigCallback> config;
                EXPECT_EQ(com::Query(&object, config.Put()), S_OK);
                return config ? config->UpdateEntitiesConfig(blob.Data(), blob.Size()) : E_NOINTERFACE;
            });
            EXPECT_EQ(answers, std::vector<HRESULT>{TDCOMApplicationStub::kAnswerTrue});
        });
        // Pumping this thread's messages until the journal fills shows that the callback reaches
        // the sink through this apartment.
        EXPECT_TRUE(apartment_test::PumpUntil([&] { return !sinks.journal.Entries().empty(); }));
        EXPECT_EQ(sinks.journal.Entries(), std::vector<std::string>{"UpdateEntitiesConfig 1"});
        // The sink ran once, on the connecting thread.
        EXPECT_EQ(sinks.journal.Threads(), std::vector<DWORD>{TThread_GetCurrentId()});

        TEventQuery query;
        // The archiver forwarder's QueryEvent reaches the same directory, and the player is
        // available through the same connection.
        EXPECT_EQ(holder.GetArchiverForwarder().QueryEvent(kApp, query)->GetCode(), 0u);
        EXPECT_EQ(directory.CallsOf("QueryEvent").size(), 1u);
        EXPECT_TRUE(holder.GetPlayerForwarder().IsAvailable());

        EXPECT_TRUE(holder.Disconnect());
        EXPECT_EQ(directory.LiveObjects(), 0);
        // After Disconnect, the forwarder has no transport and answers with code 1.
        EXPECT_EQ(forwarder.Method108(kApp)->GetCode(), 1u) << "no transport any more";
    }
    EXPECT_EQ(directory.LiveObjects(), 0);
}

// A connection object over DCOM, as the fail-over component's client is one: it connects, registers with
// its callback object's bytes, hears the directory's configuration callbacks on its own thread, passes the
// connection test, and says goodbye when it leaves.
class ConfigurationRecorder : public TConfigurationSink {
public:
    // changed and threads gather, in order, each changed entity's GUID and the thread that
    // reported it.
    std::vector<GUID> changed;
    std::vector<DWORD> threads;

    void EntityConfigChanged(const GUID& entity, const TEntity*) override {
        changed.push_back(entity);
        threads.push_back(TThread_GetCurrentId());
    }
    // The other configuration callbacks are ignored, since this test only checks
    // EntityConfigChanged.
    void ConfigInvalidated(const GUID&, const TFieldMask&) override {}
    void EntitiesAdded(const TEntityList&) override {}
    void EntitiesRemoved(const TGuidList&) override {}
};

class RecordingApplication : public TDirectoryApplication {
public:
    explicit RecordingApplication(ConfigurationRecorder& recorder)
        : TDirectoryApplication(TApplicationEntity(kApp), nullptr) {
        // The sink is set after the base is built with nullptr, pointing at the caller's recorder.
        // The recorder must outlive the application.
        m_configurationSink = &recorder;
    }
};

TEST_F(DcomDirectoryProxy, AConnectionObjectOverDcomRegistersHearsTheDirectoryAndSaysGoodbye) {
    ConfigurationRecorder recorder;
    auto application = std::make_unique<RecordingApplication>(recorder);
    // Connect in DCOM mode with an empty login registers the application, as the next lines check.
    EXPECT_EQ(application->Connect(kHost, TUserLogin(), TConnectionCore::kModeDcom).GetCode(), 0u);
    EXPECT_TRUE(application->IsConnected());
    EXPECT_EQ(directory.Applications(), std::vector<GUID>{kApp});
    // TestConnection succeeds over the same transport.
    EXPECT_TRUE(application->TestConnection());

    TEntityList changed;
    changed.Add(NamedEntity(kEntityGuid, u"changed"));
    TOutgoingBlob blob([&](TMemoryStream& bytes) { TObjectFactory::WriteObject(changed, bytes, 1); });
    apartment_test::RunInOtherApartment([&] {
        const std::vector<HRESULT> answers = directory.CallApplications([&](IUnknown& object) {
            com::Ref<IDCOMConfigCallback> config;
            EXPECT_EQ(com::Query(&object, config.Put()), S_OK);
            return config ? config->UpdateEntitiesConfig(blob.Data(), blob.Size()) : E_NOINTERFACE;
        });
        EXPECT_EQ(answers, std::vector<HRESULT>{TDCOMApplicationStub::kAnswerTrue});
    });
    // The configuration callback arrives only once this thread's messages are pumped.
    EXPECT_TRUE(apartment_test::PumpUntil([&] { return !recorder.changed.empty(); }));
    EXPECT_EQ(recorder.changed, std::vector<GUID>{kEntityGuid});
    EXPECT_EQ(recorder.threads, std::vector<DWORD>{TThread_GetCurrentId()});

    // Clearing the calls leaves only what leaving sends.
    directory.ClearCalls();
    EXPECT_TRUE(application->Disconnect());
    std::vector<std::string> methods;
    for (const TDirectoryCall& call : directory.Calls()) methods.push_back(call.method);
    // Leaving sends Method108 first, then UnregisterApplication, and the directory forgets the
    // application.
    EXPECT_EQ(methods, (std::vector<std::string>{"Method108", "UnregisterApplication"}));
    EXPECT_TRUE(directory.Applications().empty());
    EXPECT_EQ(directory.LiveObjects(), 0);
    // The application goes before this thread's extra CoUninitialize on the next line.
    application.reset();
    CoUninitialize();  // the callback module entered this thread's apartment once more, and stays by design
}

}  // namespace
