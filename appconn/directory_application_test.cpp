// TDirectoryApplication against transports that record what reaches them: the directory calls of
// connecting, trying and leaving, the application entity the directory learns, the connection test (with
// the transport's own verdict on whether traffic still moves), the application's updates, the calls
// that need a connection, the mask, and the callbacks handed to the sinks on the owner's thread.
#include "appconn/directory_application.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "appconn/fake_transport_testing.h"
#include "appconn/records/app_command.h"
#include "appconn/records/appconn_classes.h"
#include "core/entity_list.h"
#include "core/field_mask.h"
#include "core/guid_list.h"
#include "core/local_host_info.h"
#include "entities/applications/application_config.h"
#include "entities/applications/user_login.h"
#include "platform/com/apartment_test_support.h"

using apartment_test::PumpUntil;

namespace {

using Calls = std::vector<std::string>;

// Each call gives a distinct GUID whose Data1 is the base plus n, so Text, which prints only
// Data1, tells them apart. For example, Guid(1) and Guid(2) differ in Data1 by 1.
GUID Guid(uint8_t n) {
    return GUID{0xD1A00000u + n, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, n}};
}
// The fixture's application carries this GUID. Every recorded call must carry it, and only it or
// GUID_NULL may update the application.
const GUID kOwnGuid = Guid(1);
// UpdateApplication must refuse an entity with this GUID.
const GUID kForeignGuid = Guid(2);

// Tests set this as the answer code through SetAnswerCode and expect it back unchanged as the
// result code.
constexpr uint32_t kRefused = 0x301;  // a failure code of the network transport

// What the transports of one test were given, beyond the names of the calls.
struct Seen {
    // Note takes this lock for every recorded call, because transports may be called while other
    // threads are running. The UpdateApplication test takes it to clear and read the sent fields.
    std::mutex lock;
    std::set<std::string> applicationGuids;  // the GUID every call carried, as text
    // The address given to the last Connect. ConnectEx and Connect must pass it through unchanged.
    std::u16string address;
    std::u16string registeredName;
    // The AppInterface of the application inside the config at RegisterApplication. It is compared
    // with the application sink's mask.
    uint8_t registeredMask = 0;
    // The size of the application's Interface bytes at registration. It is compared with the
    // holder's marshalled callback object.
    size_t registeredInterfaceSize = 0;
    std::u16string loginUser;
    // The name and description of the entity that UpdateApplication actually carried. The name
    // staying empty shows that the given entity travels, not the merged copy.
    std::u16string sentUpdateName, sentUpdateDescription;
    // The code of the probe passed to TestConnection. The test expects 2.
    uint32_t probeCode = 0;
};

// Data1 as decimal is enough, because every GUID in these tests is built by Guid(n) and differs in
// Data1.
std::string Text(const GUID& guid) {
    return std::to_string(guid.Data1);
}

// A null character pointer becomes an empty string, so an unset name compares equal to u"".
std::u16string Str(const TStringEx& text) {
    const WCHAR* characters = text;
    return characters ? characters : u"";
}

// A fake transport that also notes the arguments the connection object passes.
class NotingDirectory : public FakeDirectory {
public:
    // Every transport built during one test writes to the fixture's single journal and Seen. A
    // test therefore sees calls across reconnects in one sequence.
    NotingDirectory(Journal& journal, Seen& seen) : FakeDirectory(journal, "transport"), seen(seen) {}

    // The address is recorded first, then FakeDirectory answers. The answer code set for "Connect"
    // still decides the result.
    TResult* Connect(const GUID& application, const WCHAR* address) override {
        Note(application, [&] { seen.address = address; });
        return FakeDirectory::Connect(application, address);
    }
    // When a loss is set, the transport reports itself disconnected before answering the
    // registration. ConnectEx then finds the connection gone and asks GetLossCause.
    TResult* RegisterApplication(const TApplicationConfig& config) override {
        if (lostAtRegistration) connected = false;
        // The GUID recorded here is the one inside the config's application copy. Nothing is
        // recorded when the config holds no application.
        const TApplicationEntity* application = config.GetApplication();
        if (application) {
            Note(application->GetGuid(), [&] {
                seen.registeredName = Str(application->GetName());
                seen.registeredMask = application->GetAppInterface();
                seen.registeredInterfaceSize = application->GetInterface().size();
            });
        }
        return FakeDirectory::RegisterApplication(config);
    }
    // Records the user name of the login passed to Login, so Connect can be checked to forward the
    // caller's login.
    TResult* Login(const GUID& application, const TUserLogin& login) override {
        Note(application, [&] { seen.loginUser = Str(login.GetUserName()); });
        return FakeDirectory::Login(application, login);
    }
    // Only the GUID is noted. Disconnect tests read the call from the journal.
    TResult* UnregisterApplication(const GUID& application) override {
        Note(application, [] {});
        return FakeDirectory::UnregisterApplication(application);
    }
    TResult* Method108(const GUID& application) override {
        Note(application, [] {});
        return FakeDirectory::Method108(application);
    }
    // Records the probe's code alongside the GUID before the fake answers with its configured
    // code.
    TResult* TestConnection(const GUID& application, const TResult& probe) override {
        Note(application, [&] { seen.probeCode = probe.GetCode(); });
        return FakeDirectory::TestConnection(application, probe);
    }
    // Records what the entity carries, not the connection's application. A merged copy would carry
    // the application's name.
    TResult* UpdateApplication(const GUID& application, const TEntity& entity) override {
        Note(application, [&] {
            seen.sentUpdateName = Str(entity.GetName());
            seen.sentUpdateDescription = Str(entity.GetDescription());
        });
        return FakeDirectory::UpdateApplication(application, entity);
    }

    // The loss set for the registration wins. Otherwise the answer is whatever
    // FakeDirectory::GetResult holds.
    TResult GetLossCause() override { return lostAtRegistration ? *lostAtRegistration : *GetResult(); }

    // The connection is found lost as the registration goes, for that cause.
    std::optional<TResult> lostAtRegistration;

private:
    // Inserts the GUID and runs f under the same lock, so the GUID set and the other fields change
    // together.
    template <class F>
    void Note(const GUID& application, F f) {
        std::lock_guard hold(seen.lock);
        seen.applicationGuids.insert(Text(application));
        f();
    }

    // This belongs to the fixture, which resets the connection, and with it its holder, in
    // TearDown.
    Seen& seen;
};

// It journals each callback it receives, and reports mask as its interface mask. It keeps whatever
// archiver the connection hands over.
class AppSink : public TApplicationSink {
public:
    Journal journal;
    // 0x21 leaves bit 8 clear, so the event sink's bit shows in the sum: 0x21 plus 8 is 0x29.
    uint8_t mask = 0x21;
    // Atomic, because the connection writes it during connect and disconnect while the test reads
    // it.
    std::atomic<TArchiverProxy*> archiver{nullptr};

    bool SendCommand(const TAppCommand& command) override {
        journal.Add("SendCommand " + std::to_string(command.Code));
        return true;
    }
    bool SendStatus(const TResultBase& status) override {
        // The status is read as a TResult for its code. The tests pass a TResult with code 3.
        journal.Add("SendStatus " + std::to_string(static_cast<const TResult&>(status).GetCode()));
        return true;
    }
    uint8_t GetSupportedInterface() override { return mask; }
    bool DoAction(const TEventDescriptor&, const TEventActionRecord&) override {
        journal.Add("DoAction");
        return true;
    }
    void SetArchiverInterface(TArchiverProxy* proxy) override { archiver = proxy; }
};

// Each entry names the callback and its arguments, so the test can compare the whole sequence in
// one list.
class ConfigSink : public TConfigurationSink {
public:
    Journal journal;

    void EntityConfigChanged(const GUID& entity, const TEntity* configuration) override {
        // Both the entity GUID argument and the configuration's own GUID are logged. The test
        // expects them equal for each entity of the list.
        journal.Add("changed " + Text(entity) + " " + Text(configuration->GetGuid()));
    }
    void ConfigInvalidated(const GUID& entity, const TFieldMask& fields) override {
        journal.Add("invalidated " + Text(entity) + " " + std::to_string(fields.GetValue()));
    }
    void EntitiesAdded(const TEntityList& entities) override {
        journal.Add("added " + std::to_string(entities.GetCount()));
    }
    void EntitiesRemoved(const TGuidList& entities) override {
        journal.Add("removed " + std::to_string(entities.GetCount()));
    }
};

// Only its presence matters: setting it adds kEventInterface to the mask.
class EventSink : public TEventCallback {
public:
    bool OnRcvEvent(const TEventActionRecord&) override { return true; }
};

// The connection object with its sinks reachable and a holder of fake transports.
class TestApplication : public TDirectoryApplication {
public:
    // Uses the protected constructor with a null instance, so the holder is the fixture's fake
    // rather than a real transport holder.
    TestApplication(const TApplicationEntity& application, const THolderMaker& makeHolder)
        : TDirectoryApplication(application, nullptr, makeHolder) {}

    // These setters write the protected fields directly. Tests set them on the owner thread,
    // before connecting or between calls.
    void SetApplicationSink(TApplicationSink* sink) { m_applicationSink = sink; }
    void SetEventSink(TEventCallback* sink) { m_eventSink = sink; }
    void SetConfigurationSink(TConfigurationSink* sink) { m_configurationSink = sink; }
};

class DirectoryApplication : public ::testing::Test {
protected:
    // Runs once, before the suite's first test.
    static void SetUpTestSuite() { RegisterApplicationConnectionClasses(); }

    // The holder's factory builds a new NotingDirectory on each connect, configured from the
    // fixture's fields as they are at that moment. A test therefore changes codes,
    // transportsAvailable, transportAlive or lossAtRegistration before the next ConnectEx.
    void SetUp() override {
        application.SetName(u"Console 7");
        connection = std::make_unique<TestApplication>(application, [this] {
            auto made = std::make_unique<FakeTransportHolder>([this](uint32_t) -> FakeDirectory* {
                // A null transport is how a test makes the holder unable to connect. ConnectEx
                // then answers code 8 with kNoTransport.
                if (!transportsAvailable) return nullptr;
                auto* built = new NotingDirectory(journal, seen);
                for (const auto& [operation, code] : codes) built->SetAnswerCode(operation, code);
                built->alive = transportAlive;
                built->lostAtRegistration = lossAtRegistration;
                // Kept so a test can change the live transport's alive flag, connected flag and
                // answer codes between calls.
                transport = built;
                return built;
            });
            // A raw pointer into the holder that the connection owns. It is valid only while the
            // connection lives.
            holder = made.get();
            return made;
        });
    }
    // Destroys the connection, which disconnects, while the journal, Seen and sinks it may reach
    // still exist.
    void TearDown() override { connection.reset(); }

    // The journal's entries from the next one on.
    Calls CallsSince(size_t from) const {
        const Calls all = journal.Entries();
        // from is clamped to the journal's size, so a start past the end gives an empty list
        // rather than an invalid iterator.
        return Calls(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    }
    // Fixed address, login user "operator" and a fresh empty config on each call. Only the kind
    // and the two flags vary.
    TResult ConnectEx(uint32_t kind, bool registerApplication, bool sendLogin) {
        TUserLogin login;
        login.SetUserName(u"operator");
        TApplicationConfig config;
        return connection->ConnectEx(u"127.0.0.1:7000", login, config, kind, registerApplication, sendLogin);
    }

    Journal journal;
    Seen seen;
    // Operations missing here keep FakeDirectory's default answer.
    std::map<std::string, uint32_t> codes;  // answer codes of the next transports, by operation
    bool transportsAvailable = true;
    bool transportAlive = true;
    // Copied into each transport the factory builds next. A transport already built keeps its own
    // copy.
    std::optional<TResult> lossAtRegistration;  // of the next transports
    NotingDirectory* transport = nullptr;       // the last one built
    FakeTransportHolder* holder = nullptr;
    TApplicationEntity application{kOwnGuid, uint8_t{13}};
    // The sinks outlive the connection, which disconnects when it goes.
    AppSink app;
    ConfigSink configSink;
    EventSink events;
    std::unique_ptr<TestApplication> connection;
};

// Each case is checked for the directory calls made while connecting, the connected flag and the
// result code. Then leaving is checked for always sending the same three calls.
TEST_F(DirectoryApplication, ConnectAndDisconnectCallTheDirectoryInItsOrder) {
    struct Case {
        const char* name;
        bool registerApplication;
        bool sendLogin;
        std::map<std::string, uint32_t> codes;
        Calls connectCalls;
        bool connected;
        uint32_t resultCode;
    };
    const Calls kFull{"created transport", "Connect", "RegisterApplication", "Login"};
    // "login refused" stays connected with kRefused, because Login's answer is not tested but is
    // the last result. "no registration" answers 0 from Connect yet never sets the connected flag.
    const Case cases[] = {
        {"register and log in", true, true, {}, kFull, true, 0},
        {"register without login",
         true,
         false,
         {},
         {"created transport", "Connect", "RegisterApplication"},
         true,
         0},
        {"login refused", true, true, {{"Login", kRefused}}, kFull, true, kRefused},
        {"registration refused",
         true,
         true,
         {{"RegisterApplication", kRefused}},
         {"created transport", "Connect", "RegisterApplication"},
         false,
         kRefused},
        {"connect refused",
         true,
         true,
         {{"Connect", kRefused}},
         {"created transport", "Connect"},
         false,
         kRefused},
        {"no registration", false, true, {}, {"created transport", "Connect"}, false, 0},
    };
    // The fixture's factory ignores the kind, so both kinds run the same fake and must behave
    // alike.
    for (uint32_t kind : {TDirectoryApplication::kOverDcom, TDirectoryApplication::kOverNetwork}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " over kind " + std::to_string(kind));
            // Set before ConnectEx, so the transport built for this case answers with them.
            codes = c.codes;
            // The journal spans all iterations, so each check looks only at the entries after its
            // own start.
            const size_t start = journal.Entries().size();
            const TResult result = ConnectEx(kind, c.registerApplication, c.sendLogin);
            EXPECT_EQ(CallsSince(start), c.connectCalls);
            EXPECT_EQ(connection->IsConnected(), c.connected);
            EXPECT_EQ(result.GetCode(), c.resultCode);

            // Leaving always says goodbye, even when the registration never succeeded.
            const size_t beforeDisconnect = journal.Entries().size();
            // Method108, UnregisterApplication and Disconnect are sent even after a refused
            // connect or registration. The holder then deletes the transport.
            EXPECT_TRUE(connection->Disconnect());
            EXPECT_EQ(CallsSince(beforeDisconnect),
                      (Calls{"Method108", "UnregisterApplication", "Disconnect", "deleted transport"}));
            EXPECT_FALSE(connection->IsConnected());
            EXPECT_FALSE(holder->HasTransport());
        }
    }
    // Every call carried the application's GUID; a second Disconnect sends nothing.
    EXPECT_EQ(seen.applicationGuids, std::set<std::string>{Text(kOwnGuid)});
    // The first Disconnect deleted the transport. A repeat reaches nothing and still answers true.
    const size_t end = journal.Entries().size();
    EXPECT_TRUE(connection->Disconnect());
    EXPECT_EQ(CallsSince(end), Calls{});
}

// Connect registers and then logs in with the caller's login and address, all passed through
// unchanged.
TEST_F(DirectoryApplication, ConnectRegistersAndLogsInWithTheGivenLogin) {
    TUserLogin login;
    login.SetUserName(u"night shift");
    const TResult result = connection->Connect(u"directory-host", login, TDirectoryApplication::kOverDcom);
    EXPECT_EQ(result.GetCode(), 0u);
    EXPECT_EQ(journal.Entries(), (Calls{"created transport", "Connect", "RegisterApplication", "Login"}));
    EXPECT_EQ(seen.address, u"directory-host");
    EXPECT_EQ(seen.loginUser, u"night shift");
    EXPECT_TRUE(connection->IsConnected());
}

TEST_F(DirectoryApplication, TryConnectOnlyConnectsAndLeavesAtOnce) {
    // Connect succeeds, so the try is followed by the directory's Disconnect and the transport's
    // deletion. There is no Method108 or UnregisterApplication.
    codes = {{"Connect", 0}};
    const TResult tried = connection->TryConnect(u"127.0.0.1:7000", TDirectoryApplication::kOverNetwork);
    EXPECT_EQ(tried.GetCode(), 0u);
    EXPECT_EQ(journal.Entries(), (Calls{"created transport", "Connect", "Disconnect", "deleted transport"}));
    EXPECT_FALSE(connection->IsConnected());
    // TryConnect never sets the connected flag, so a connection test refuses at once.
    EXPECT_FALSE(connection->TestConnection());

    // A refused Connect comes back as TryConnect's own answer.
    codes = {{"Connect", kRefused}};
    EXPECT_EQ(connection->TryConnect(u"127.0.0.1:7000", TDirectoryApplication::kOverNetwork).GetCode(),
              kRefused);
}

// ConnectEx clears the connected flag before it looks at the address. So a TryConnect with a null
// address still ends a registered connection's flag, and TryConnect still drops the holder's
// transport.
TEST_F(DirectoryApplication, TryConnectAfterARegisteredConnectionLeavesNoConnectedFlagBehind) {
    ASSERT_EQ(ConnectEx(TDirectoryApplication::kOverNetwork, true, false).GetCode(), 0u);
    ASSERT_TRUE(connection->IsConnected());
    (void)connection->TryConnect(nullptr, TDirectoryApplication::kOverNetwork);
    EXPECT_FALSE(holder->HasTransport());
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_FALSE(connection->TestConnection());
    TEntity argument(Guid(5));
    // Code 1 is the answer of a call that needs a connection when there is none.
    EXPECT_EQ(connection->CallMethod109(argument).GetCode(), 1u);
}

// A null address gets the initial result (neither success nor failure); a connect without a transport
// fails, naming why.
TEST_F(DirectoryApplication, WithoutATransportNothingIsCalled) {
    struct Case {
        const char* name;
        const WCHAR* address;
        uint32_t kind;
        bool transports;
        HRESULT answer;
    };
    // The null address answers with the initial result's HRESULT, 1. The other two cases fail in
    // the holder with kNoTransport. All three return code 8.
    const Case cases[] = {
        {"null address", nullptr, TDirectoryApplication::kOverNetwork, true, 1},
        {"unknown transport kind", u"127.0.0.1:7000", 3, true, TDirectoryApplication::kNoTransport},
        {"transport cannot be built", u"127.0.0.1:7000", TDirectoryApplication::kOverDcom, false,
         TDirectoryApplication::kNoTransport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transportsAvailable = c.transports;
        TUserLogin login;
        TApplicationConfig config;
        const TResult result = connection->ConnectEx(c.address, login, config, c.kind, true, true);
        EXPECT_EQ(result.GetCode(), 8u);
        EXPECT_EQ(result.GetHResult(), c.answer);
        EXPECT_EQ(journal.Entries(), Calls{});
        EXPECT_FALSE(connection->IsConnected());
        // The config never receives the application, because registration is never reached.
        EXPECT_EQ(config.GetApplication(), nullptr);
    }
}

// After a try left no transport, a connect whose transport cannot be built sends nothing. The
// following Disconnect reaches no transport either.
TEST_F(DirectoryApplication, AConnectWhoseTransportFailsAfterATryGoesNoFurther) {
    ASSERT_EQ(connection->TryConnect(u"127.0.0.1:7000", TDirectoryApplication::kOverNetwork).GetCode(), 0u);
    const size_t afterTry = journal.Entries().size();
    transportsAvailable = false;
    const TResult result = ConnectEx(TDirectoryApplication::kOverNetwork, true, true);
    EXPECT_EQ(result.GetCode(), 8u);
    EXPECT_EQ(result.GetHResult(), TDirectoryApplication::kNoTransport);
    EXPECT_EQ(CallsSince(afterTry), Calls{});
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_FALSE(connection->TestConnection());
    // Leaving reaches no transport either.
    EXPECT_TRUE(connection->Disconnect());
    EXPECT_EQ(CallsSince(afterTry), Calls{});
}

// A call the transport could not send answers code 1, which names no cause: a failed connect never answers
// it. A connection lost as the registration went answers with its loss; otherwise the call is named.
TEST_F(DirectoryApplication, AConnectThatFailsOnACallNotSentNamesItsCause) {
    // The answer code of a call the transport could not send. ConnectEx must replace it with a
    // cause.
    constexpr uint32_t kNotSent = 1;
    // A loss that names its own cause, code 0x302 with its own HRESULT. When the connection is
    // found lost at registration, ConnectEx must return exactly this loss.
    TResult closed(VexaHr(0x80040320));
    closed.SetCode(0x302);
    struct Case {
        const char* name;
        std::map<std::string, uint32_t> codes;
        std::optional<TResult> loss;
        uint32_t code;
        HRESULT cause;
    };
    // First case: registration answers 1 and the transport reports itself gone with code 0x302,
    // not 1, so the loss is the answer. Second: not lost, so kRegistrationNotSent. Third: Connect
    // itself unsent gives kConnectNotSent. Fourth: a loss of code 1 names nothing, so the
    // registration's cause is given instead.
    const Case cases[] = {
        {"the connection lost at the registration",
         {{"RegisterApplication", kNotSent}},
         closed,
         0x302,
         closed.GetHResult()},
        {"the registration not sent",
         {{"RegisterApplication", kNotSent}},
         std::nullopt,
         8,
         TDirectoryApplication::kRegistrationNotSent},
        {"the connect not sent",
         {{"Connect", kNotSent}},
         std::nullopt,
         8,
         TDirectoryApplication::kConnectNotSent},
        // A loss that names nothing either is no cause.
        {"lost for no cause",
         {{"RegisterApplication", kNotSent}},
         TResult(kNotSent, GUID_NULL),
         8,
         TDirectoryApplication::kRegistrationNotSent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codes = c.codes;
        // Set before ConnectEx, so the transport built for this case carries it.
        lossAtRegistration = c.loss;
        const TResult result = ConnectEx(TDirectoryApplication::kOverNetwork, true, false);
        EXPECT_EQ(result.GetCode(), c.code);
        EXPECT_EQ(result.GetHResult(), c.cause);
        EXPECT_FALSE(connection->IsConnected());
        // Each case ends by leaving, so the next ConnectEx builds a fresh transport with that
        // case's settings.
        EXPECT_TRUE(connection->Disconnect());
    }
    // A refusal keeps the directory's own answer.
    codes = {{"RegisterApplication", kRefused}};
    lossAtRegistration.reset();
    EXPECT_EQ(ConnectEx(TDirectoryApplication::kOverNetwork, true, false).GetCode(), kRefused);
}

// With no event sink, the registered mask is the application sink's 0x21. The Interface bytes are
// the holder's marshalled callback object, and the local copy shows the same mask.
TEST_F(DirectoryApplication, TheDirectoryLearnsTheApplicationWithItsMaskNameAndCallbackObject) {
    connection->SetApplicationSink(&app);
    ASSERT_EQ(ConnectEx(TDirectoryApplication::kOverDcom, true, false).GetCode(), 0u);
    EXPECT_EQ(seen.registeredName, u"Console 7");
    EXPECT_EQ(seen.registeredMask, 0x21);
    EXPECT_GT(seen.registeredInterfaceSize, 0u);
    EXPECT_EQ(seen.registeredInterfaceSize, holder->GetMarshaledInterface().GetSize());
    EXPECT_EQ(connection->GetApplication().GetAppInterface(), 0x21);
    // The application sink holds the connection's archiver while connected.
    EXPECT_EQ(app.archiver.load(), &holder->GetArchiverForwarder());
    EXPECT_TRUE(connection->Disconnect());
    EXPECT_EQ(app.archiver.load(), nullptr);
}

// Its factory always fails, yet ConnectEx names the application before the holder tries to
// connect. The unnamed application still ends up with the host's name.
TEST_F(DirectoryApplication, AnApplicationWithoutANameTakesTheLocalHostName) {
    TApplicationEntity unnamed(Guid(3), uint8_t{13});
    TestApplication other(unnamed, [] {
        return std::make_unique<FakeTransportHolder>([](uint32_t) -> FakeDirectory* { return nullptr; });
    });
    TUserLogin login;
    TApplicationConfig config;
    (void)other.ConnectEx(u"127.0.0.1:7000", login, config, TDirectoryApplication::kOverNetwork, true, false);
    TLocalHostInfo host;
    // The expected name comes from the same local host lookup, which must succeed for the
    // comparison to mean anything.
    ASSERT_TRUE(host.Refresh());
    EXPECT_TRUE(other.GetApplication().GetName().Equals(host.GetHostName()));
}

// With no sinks the mask is 0; an event sink alone gives 8. With 0x21 from the application sink
// the sum is 0x29, and dropping the event sink leaves 0x21.
TEST_F(DirectoryApplication, TheMaskCountsTheApplicationSinkAndTheEventSink) {
    EXPECT_EQ(connection->GetSupportedInterface(), 0);
    connection->SetEventSink(&events);
    EXPECT_EQ(connection->GetSupportedInterface(), 8);
    app.mask = 0x21;
    connection->SetApplicationSink(&app);
    EXPECT_EQ(connection->GetSupportedInterface(), 0x29);
    connection->SetEventSink(nullptr);
    EXPECT_EQ(connection->GetSupportedInterface(), 0x21);
}

// A test needs the connected flag, a directory that reports itself connected, a probe answer that
// is not a failure and a transport that reports itself alive. Each condition is broken in turn.
TEST_F(DirectoryApplication, TestConnectionNeedsARegisteredLiveConnection) {
    EXPECT_FALSE(connection->TestConnection());  // never connected
    ASSERT_EQ(ConnectEx(TDirectoryApplication::kOverNetwork, true, false).GetCode(), 0u);
    EXPECT_TRUE(connection->TestConnection());
    EXPECT_EQ(seen.probeCode, 2u);

    // The transport's own verdict counts even when its test call was taken.
    transport->alive = false;
    EXPECT_FALSE(connection->TestConnection());
    transport->alive = true;
    // A transport reporting itself disconnected fails the test before any probe is sent.
    transport->connected = false;
    EXPECT_FALSE(connection->TestConnection());
    transport->connected = true;
    transport->SetAnswerCode("TestConnection", kRefused);
    EXPECT_FALSE(connection->TestConnection());
    transport->SetAnswerCode("TestConnection", 0);
    EXPECT_TRUE(connection->TestConnection());

    EXPECT_TRUE(connection->Disconnect());
    EXPECT_FALSE(connection->TestConnection());
}

// Entities with a null GUID or the application's GUID are merged locally and sent. Any other GUID
// is refused with nothing sent.
TEST_F(DirectoryApplication, UpdateApplicationTakesOnlyItsOwnOrTheNullGuid) {
    ASSERT_EQ(ConnectEx(TDirectoryApplication::kOverNetwork, true, false).GetCode(), 0u);
    struct Case {
        const char* name;
        GUID guid;
        const char16_t* description;
        bool taken;
    };
    const Case cases[] = {
        {"null GUID", GUID_NULL, u"set without GUID", true},
        {"own GUID", kOwnGuid, u"set with the own GUID", true},
        {"foreign GUID", kForeignGuid, u"set with another GUID", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEntity update(c.guid);
        const std::u16string description = c.description;
        update.SetDescription(c.description);
        {
            std::lock_guard hold(seen.lock);
            seen.sentUpdateDescription.clear();
        }
        const size_t start = journal.Entries().size();
        EXPECT_EQ(connection->UpdateApplication(&update), c.taken);
        const TApplicationEntity now = connection->GetApplication();
        // The application keeps its own GUID even after taking an update that carried GUID_NULL.
        EXPECT_EQ(now.GetGuid(), kOwnGuid);
        EXPECT_EQ(Str(now.GetDescription()) == description, c.taken);
        EXPECT_EQ(CallsSince(start), c.taken ? Calls{"UpdateApplication"} : Calls{});
        // What travels is the given entity, not the merged copy (which has a Name).
        std::lock_guard hold(seen.lock);
        EXPECT_EQ(seen.sentUpdateDescription, c.taken ? description : u"");
        // The application is named "Console 7", but the entity sent has no name. So the given
        // entity travelled, not the merged copy.
        EXPECT_EQ(seen.sentUpdateName, u"");
    }
    // A null entity is refused.
    EXPECT_FALSE(connection->UpdateApplication(nullptr));

    // Without a directory the application still takes the update.
    EXPECT_TRUE(connection->Disconnect());
    // After Disconnect the directory is not called, but the application still takes the update,
    // and GetApplication shows it.
    TEntity later(GUID_NULL);
    later.SetDescription(u"offline");
    const size_t start = journal.Entries().size();
    EXPECT_TRUE(connection->UpdateApplication(&later));
    EXPECT_EQ(Str(connection->GetApplication().GetDescription()), u"offline");
    EXPECT_EQ(CallsSince(start), Calls{});
}

TEST_F(DirectoryApplication, CallsThatNeedAConnectionFailWithoutOne) {
    TEntity argument(Guid(5));
    TAppCommand command(Guid(6), 4, 1, 2);
    // Run both without a connection and with one. Code 1 and a failure are expected without a
    // connection, and the Request calls answer whether they could send.
    auto check = [&](bool connected, uint32_t expectedCode) {
        EXPECT_EQ(connection->CallMethod109(argument).GetCode(), expectedCode);
        EXPECT_EQ(connection->CallMethod10A(argument).GetCode(), expectedCode);
        EXPECT_EQ(connection->CallMethod109(argument).IsFailure(), !connected);
        EXPECT_EQ(connection->Request109(argument), connected);
        EXPECT_EQ(connection->Request10E(argument), connected);
        EXPECT_EQ(connection->RequestCommand(command), connected);
    };
    {
        SCOPED_TRACE("never connected");
        check(false, 1);
        EXPECT_EQ(journal.Entries(), Calls{});
    }
    {
        // The transport is connected but the registration was refused, so the flag stays clear and
        // nothing is sent.
        SCOPED_TRACE("registration refused");
        codes = {{"RegisterApplication", kRefused}};
        (void)ConnectEx(TDirectoryApplication::kOverNetwork, true, false);
        const size_t start = journal.Entries().size();
        check(false, 1);
        EXPECT_EQ(CallsSince(start), Calls{});
        EXPECT_TRUE(connection->Disconnect());
    }
    {
        SCOPED_TRACE("connected");
        // Success answers for every operation the check reaches, so a connected run answers 0 and
        // true.
        codes = {{"Method109", 0}, {"Method10A", 0}, {"SendCommand", 0}, {"UpdateApplication", 0}};
        ASSERT_EQ(ConnectEx(TDirectoryApplication::kOverNetwork, true, false).GetCode(), 0u);
        const size_t start = journal.Entries().size();
        check(true, 0);
        // Order follows the check: two CallMethod109 calls, the second being the IsFailure check,
        // then Request109 as another Method109, Request10E as UpdateApplication, and
        // RequestCommand as SendCommand.
        EXPECT_EQ(CallsSince(start), (Calls{"Method109", "Method10A", "Method109", "Method109",
                                            "UpdateApplication", "SendCommand"}));
        // RequestCommand reports the directory's verdict.
        transport->SetAnswerCode("SendCommand", kRefused);
        EXPECT_FALSE(connection->RequestCommand(command));
        transport->SetAnswerCode("Method10A", kRefused);
        EXPECT_EQ(connection->CallMethod10A(argument).GetCode(), kRefused);
    }
}

// Without sinks every callback still answers true. With sinks, the configuration sink receives one
// "changed" per entity in list order, each with its own GUID. The invalidation carries mask value
// 5, the added count is 2 and the removed count is 1.
TEST_F(DirectoryApplication, CallbacksReachTheSinksAndAnswerTrueWithoutThem) {
    TEntityList entities;
    entities.Add(TEntity(Guid(7), 6));
    entities.Add(TEntity(Guid(8), 6));
    TGuidList guids;
    guids.Append(Guid(9));
    const TAppCommand command(Guid(6), 4, 1, 2);
    const TResult status(3, GUID_NULL);
    auto callAll = [&] {
        EXPECT_TRUE(connection->UpdateEntitiesConfig(entities));
        EXPECT_TRUE(connection->InvalidateConfig(TGuid(Guid(7)), TFieldMask(uint32_t{5})));
        EXPECT_TRUE(connection->AddEntity(entities));
        EXPECT_TRUE(connection->RemoveEntity(guids));
        EXPECT_TRUE(connection->SendCommand(command));
        EXPECT_TRUE(connection->SendStatus(status));
    };
    callAll();  // no sinks

    connection->SetApplicationSink(&app);
    connection->SetConfigurationSink(&configSink);
    callAll();
    EXPECT_EQ(configSink.journal.Entries(),
              (Calls{"changed " + Text(Guid(7)) + " " + Text(Guid(7)),
                     "changed " + Text(Guid(8)) + " " + Text(Guid(8)), "invalidated " + Text(Guid(7)) + " 5",
                     "added 2", "removed 1"}));
    // Only SendCommand and SendStatus reach the application sink, with the command's code 4 and
    // the status code 3.
    EXPECT_EQ(app.journal.Entries(), (Calls{"SendCommand 4", "SendStatus 3"}));
}

// The synchronizer is called from another thread and answers true there. Nothing reaches a sink
// until the owner pumps its messages, and every delivery then runs on the owner's thread.
TEST_F(DirectoryApplication, TheDirectorysCallbacksRunOnTheOwnersThread) {
    connection->SetApplicationSink(&app);
    connection->SetConfigurationSink(&configSink);
    ASSERT_EQ(ConnectEx(TDirectoryApplication::kOverNetwork, true, false).GetCode(), 0u);

    // The transport calls the synchronizer on a thread of its own.
    TEntityList entities;
    entities.Add(TEntity(Guid(7), 6));
    TGuidList guids;
    guids.Append(Guid(9));
    TVexaAppSynchronizer& synchronizer = holder->GetSynchronizer();
    std::thread([&] {
        EXPECT_TRUE(synchronizer.UpdateEntitiesConfig(entities));
        EXPECT_TRUE(synchronizer.RemoveEntity(guids));
        EXPECT_TRUE(synchronizer.SendCommand(TAppCommand(Guid(6), 4, 1, 2)));
    }).join();
    EXPECT_TRUE(configSink.journal.Entries().empty());  // nothing before the owner dispatches
    // Waits for three deliveries: one "changed" for the single entity, one "removed", and the
    // command on the application sink.
    EXPECT_TRUE(PumpUntil(
        [&] { return configSink.journal.Entries().size() == 2 && app.journal.Entries().size() == 1; }));
    const DWORD owner = TThread_GetCurrentId();
    for (DWORD thread : configSink.journal.Threads()) EXPECT_EQ(thread, owner);
    EXPECT_EQ(app.journal.Threads(), std::vector<DWORD>{owner});
}

// Off the owner thread, ConnectEx returns its initial code-8 result and Disconnect answers false.
// No transport is built or called.
TEST_F(DirectoryApplication, ConnectingAndLeavingAreRefusedOffTheOwnersThread) {
    std::thread([&] {
        TUserLogin login;
        TApplicationConfig config;
        const TResult result = connection->ConnectEx(u"127.0.0.1:7000", login, config,
                                                     TDirectoryApplication::kOverNetwork, true, false);
        EXPECT_EQ(result.GetCode(), 8u);
        EXPECT_FALSE(connection->Disconnect());
    }).join();
    EXPECT_EQ(journal.Entries(), Calls{});
}

// Three threads keep making calls that take the lock, while the owner cycles through 30 connects,
// disconnects and tries. Only the first thread updates the application.
TEST_F(DirectoryApplication, OtherThreadsCallWhileTheOwnerConnectsAndLeaves) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&, i] {
            TEntity argument(Guid(5));
            TEntity update(GUID_NULL);
            update.SetDescription(u"from another thread");
            while (!stop) {
                (void)connection->TestConnection();
                (void)connection->CallMethod10A(argument);
                if (i == 0) (void)connection->UpdateApplication(&update);
                (void)connection->GetApplication();
            }
        });
    }
    // The kind alternates each round. Login is sent on rounds 0, 3, 6 and so on. Each round ends
    // with a TryConnect, which never sets the connected flag.
    for (int round = 0; round < 30; ++round) {
        (void)ConnectEx(round % 2 ? TDirectoryApplication::kOverDcom : TDirectoryApplication::kOverNetwork,
                        true, round % 3 == 0);
        EXPECT_TRUE(connection->Disconnect());
        (void)connection->TryConnect(u"127.0.0.1:7000", TDirectoryApplication::kOverNetwork);
    }
    // Stopping the callers and joining them before the last check means no call is still in flight
    // when the flag is read.
    stop = true;
    for (std::thread& caller : callers) caller.join();
    EXPECT_FALSE(connection->IsConnected());
}

}  // namespace
