// Activation on named hosts: what a host answers, the entries' results, what is recorded, and the
// registrations of stand-in servers.

#include "platform/com/remote_activation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/com/activation_log.h"
#include "platform/com/apartment.h"
#include "platform/com/class_factory.h"
#include "platform/com/named_hosts.h"
#include "platform/com/registrar.h"

namespace {

// Minimal interfaces that Thing implements. The protected destructor stops callers from deleting
// through an interface pointer, so lifetime runs only through Release.
struct IAlpha : IUnknown {
    virtual int STDMETHODCALLTYPE Alpha() = 0;

protected:
    ~IAlpha() = default;
};
struct IBeta : IUnknown {
    virtual int STDMETHODCALLTYPE Beta() = 0;

protected:
    ~IBeta() = default;
};

constexpr IID IID_IAlpha = {0xA1A1A1A1, 0, 0, {1, 0, 0, 0, 0, 0, 0, 1}};
constexpr IID IID_IBeta = {0xB2B2B2B2, 0, 0, {2, 0, 0, 0, 0, 0, 0, 2}};
constexpr IID IID_IGamma = {0xC3C3C3C3, 0, 0, {3, 0, 0, 0, 0, 0, 0, 3}};  // nobody implements it
constexpr CLSID kThing = {0x7E57C1A5, 0x1111, 0x2222, {3, 3, 4, 4, 5, 5, 6, 6}};
// kOther is never registered on any host, so activating it on one fails with kClassNotRegistered.
constexpr CLSID kOther = {0x7E57C1A5, 0x1111, 0x2222, {9, 9, 9, 9, 9, 9, 9, 9}};
// The two failures the header's contract names; each is compared with both the call's answer and
// every entry's hr.
constexpr HRESULT kServerUnavailable = VexaHr(0x800706BA);
constexpr HRESULT kClassNotRegistered = VexaHr(0x80040154);

// Counts live Thing objects. TearDown expects zero, so every test must release each interface it
// receives.
std::atomic<int> g_things{0};

}  // namespace

VEXA_INTERFACE_ID(IAlpha, IID_IAlpha);
VEXA_INTERFACE_ID(IBeta, IID_IBeta);

namespace {

class Thing final : public com::Object<IAlpha, IBeta> {
public:
    Thing() { ++g_things; }
    ~Thing() override { --g_things; }
    int STDMETHODCALLTYPE Alpha() override { return 1; }
    int STDMETHODCALLTYPE Beta() override { return 2; }
};

// Returns the factory with the one reference CreateClassFactory gave it. EXPECT_EQ is used because
// ASSERT_EQ returns from the function and cannot be used in one that returns a value.
IUnknown* NewThingFactory() {
    IUnknown* factory = nullptr;
    EXPECT_EQ(com::CreateClassFactory<Thing>(IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
}

// COAUTHINFO as a caller fills it for an activation without authentication.
COAUTHINFO NoAuthentication() {
    return {RPC_C_AUTHN_NONE, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IMPERSONATE,
            nullptr,          EOAC_NONE};
}

class RemoteActivationTest : public ::testing::Test {
protected:
    // Runs first because activation from a thread outside any apartment fails with
    // CO_E_NOTINITIALIZED.
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // Every test starts with kThing available on directory-host.
        ASSERT_EQ(m_onDirectory.Register(u"directory-host", kThing, m_factory), S_OK);
    }
    void TearDown() override {
        // The registration is revoked before the fixture's own factory reference is dropped, and
        // the leak check runs before CoUninitialize.
        m_onDirectory.Revoke();
        m_factory->Release();
        EXPECT_EQ(g_things, 0) << "objects leaked";
        CoUninitialize();
    }
    // Always passes a COSERVERINFO, even for a null host, with NoAuthentication as its pAuthInfo;
    // the entries are updated in place.
    HRESULT Activate(LPCWSTR host, std::vector<MULTI_QI>& entries,
                     DWORD context = CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, REFCLSID clsid = kThing,
                     IUnknown* outer = nullptr) {
        COAUTHINFO auth = NoAuthentication();
        // pwszName is a non-const LPWSTR, so the host string has to be cast.
        COSERVERINFO server{0, const_cast<LPWSTR>(host), &auth, 0};
        return CoCreateInstanceEx(clsid, outer, context, &server, static_cast<DWORD>(entries.size()),
                                  entries.data());
    }
    // Releases what succeeded but leaves the pointers in place. The vector can still be reused,
    // because CoCreateInstanceEx resets each entry before activating.
    static void ReleaseAll(std::vector<MULTI_QI>& entries) {
        for (MULTI_QI& entry : entries)
            if (entry.pItf) entry.pItf->Release();
    }

    // Created when the fixture is constructed, before SetUp registers it.
    IUnknown* m_factory = NewThingFactory();
    com::HostClassObject m_onDirectory;
};

TEST_F(RemoteActivationTest, ANamedHostMakesTheObjectAndAnswersEachInterface) {
    std::vector<MULTI_QI> entries = {{&IID_IAlpha, nullptr, E_FAIL}, {&IID_IUnknown, nullptr, E_FAIL}};
    ASSERT_EQ(Activate(u"DIRECTORY-Host", entries), S_OK);  // names compare without case
    ASSERT_EQ(entries[0].hr, S_OK);
    ASSERT_EQ(entries[1].hr, S_OK);
    EXPECT_EQ(static_cast<IAlpha*>(entries[0].pItf)->Alpha(), 1);
    IUnknown* identity = nullptr;
    // QueryInterface for IUnknown gives the object's identity; equal pointers show that both
    // entries came from one Thing.
    ASSERT_EQ(entries[0].pItf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, entries[1].pItf);  // one object behind both entries
    identity->Release();
    // Both entries share one object, so exactly one Thing is alive.
    EXPECT_EQ(g_things, 1);
    ReleaseAll(entries);
}

TEST_F(RemoteActivationTest, FailuresReachEveryEntry) {
    com::HostClassObject onDown;
    // A second host with the same class is then marked down, so its failure comes from the host
    // state and not from the class.
    ASSERT_EQ(onDown.Register(u"down-host", kThing, m_factory), S_OK);
    com::SetHostDown(u"down-host", true);
    IUnknown* outer = m_factory;  // any object will do: it is refused before use
    struct Case {
        const char* name;
        LPCWSTR host;
        DWORD context;
        REFCLSID clsid;
        IUnknown* outer;
        HRESULT expected;
    } const cases[] = {
        {"unknown host", u"nowhere", CLSCTX_REMOTE_SERVER, kThing, nullptr, kServerUnavailable},
        {"class not on the host", u"directory-host", CLSCTX_REMOTE_SERVER, kOther, nullptr,
         kClassNotRegistered},
        {"host down", u"down-host", CLSCTX_REMOTE_SERVER, kThing, nullptr, kServerUnavailable},
        {"no server context", u"directory-host", CLSCTX_INPROC_SERVER, kThing, nullptr, kClassNotRegistered},
        {"aggregation across hosts", u"directory-host", CLSCTX_REMOTE_SERVER, kThing, outer,
         CLASS_E_NOAGGREGATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries start at S_OK, so each failure has to be written by the call.
        std::vector<MULTI_QI> entries = {{&IID_IAlpha, nullptr, S_OK}, {&IID_IUnknown, nullptr, S_OK}};
        EXPECT_EQ(Activate(c.host, entries, c.context, c.clsid, c.outer), c.expected);
        for (const MULTI_QI& entry : entries) {
            EXPECT_EQ(entry.hr, c.expected);
            EXPECT_EQ(entry.pItf, nullptr);
        }
    }

    // Turning the host back on under a different case shows SetHostDown compares names without
    // case; the same host then serves again.
    com::SetHostDown(u"DOWN-HOST", false);
    std::vector<MULTI_QI> entries = {{&IID_IBeta, nullptr, S_OK}};
    EXPECT_EQ(Activate(u"down-host", entries), S_OK);
    ReleaseAll(entries);
}

TEST_F(RemoteActivationTest, EntriesThatFailHoldNothing) {
    struct Case {
        const char* name;
        std::vector<const IID*> interfaces;
        HRESULT expected;
        std::vector<HRESULT> entries;
    } const cases[] = {
        {"first entry fails", {&IID_IGamma, &IID_IUnknown}, CO_S_NOTALLINTERFACES, {E_NOINTERFACE, S_OK}},
        {"middle entry fails",
         {&IID_IAlpha, &IID_IGamma, &IID_IBeta},
         CO_S_NOTALLINTERFACES,
         {S_OK, E_NOINTERFACE, S_OK}},
        {"every entry fails", {&IID_IGamma, &IID_IGamma}, E_NOINTERFACE, {E_NOINTERFACE, E_NOINTERFACE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MULTI_QI> entries;
        // pItf starts as a non-null marker, so a failed entry passes only if the call cleared it.
        for (const IID* iid : c.interfaces) entries.push_back({iid, reinterpret_cast<IUnknown*>(1), S_OK});
        EXPECT_EQ(Activate(u"directory-host", entries), c.expected);
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].hr, c.entries[i]) << i;
            EXPECT_EQ(entries[i].pItf != nullptr, SUCCEEDED(c.entries[i])) << i;
        }
        ReleaseAll(entries);
        // ReleaseAll dropped every reference held by the successful entries, so no Thing remains.
        EXPECT_EQ(g_things, 0);  // the object went with the last entry that held it
    }
}

// Four activations are made: a success and an unknown host, both named; then a null name with a
// principal and an identity; then no server at all.
TEST_F(RemoteActivationTest, EveryActivationIsRecordedWithItsServerAndAuthentication) {
    com::testing::ActivationLog log;
    std::vector<MULTI_QI> entries = {{&IID_IAlpha, nullptr, S_OK}, {&IID_IUnknown, nullptr, S_OK}};
    ASSERT_EQ(Activate(u"directory-host", entries, 0x14), S_OK);
    ReleaseAll(entries);
    // Reuses the entries released above; the call resets them first.
    EXPECT_EQ(Activate(u"nowhere", entries, 0x14), kServerUnavailable);

    WCHAR principal[] = u"directory$";
    COAUTHINFO withPrincipal = NoAuthentication();
    withPrincipal.pwszServerPrincName = principal;
    withPrincipal.pAuthIdentityData =
        reinterpret_cast<COAUTHIDENTITY*>(principal);  // only its presence is read
    // A null name means the local machine. kThing has no local registration and no in-process
    // class, so the call fails but is still recorded.
    COSERVERINFO server{0, nullptr, &withPrincipal, 0};
    EXPECT_EQ(CoCreateInstanceEx(kThing, nullptr, CLSCTX_LOCAL_SERVER, &server, 1, entries.data()),
              kClassNotRegistered);
    // With no COSERVERINFO, the record says no server information was given and holds no
    // authentication.
    EXPECT_EQ(CoCreateInstanceEx(kThing, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, entries.data()),
              kClassNotRegistered);

    // Exactly these four calls appear, in the order they were made.
    const std::vector<com::testing::ActivationRecord> records = log.Records();
    ASSERT_EQ(records.size(), 4u);
    const com::testing::ActivationRecord& first = records[0];
    EXPECT_EQ(first.clsid, kThing);
    EXPECT_EQ(first.context, 0x14u);
    EXPECT_TRUE(first.serverInfoGiven);
    EXPECT_EQ(first.serverName, u"directory-host");
    ASSERT_TRUE(first.authInfo);
    EXPECT_EQ(first.authInfo->authnSvc, RPC_C_AUTHN_NONE);
    EXPECT_EQ(first.authInfo->authzSvc, RPC_C_AUTHZ_NONE);
    // serverPrincName was null, so the record holds no value rather than an empty string.
    EXPECT_FALSE(first.authInfo->serverPrincName);
    EXPECT_EQ(first.authInfo->authnLevel, 1u);
    EXPECT_EQ(first.authInfo->impersonationLevel, 3u);
    // identityGiven records only whether pAuthIdentityData was non-null.
    EXPECT_FALSE(first.authInfo->identityGiven);
    EXPECT_EQ(first.authInfo->capabilities, EOAC_NONE);
    EXPECT_EQ(first.interfaces, (std::vector<IID>{IID_IAlpha, IID_IUnknown}));
    EXPECT_EQ(first.result, S_OK);

    EXPECT_EQ(records[1].serverName, u"nowhere");
    EXPECT_EQ(records[1].result, kServerUnavailable);
    // The third call's null name is recorded as no value, while its authentication is still
    // recorded.
    EXPECT_FALSE(records[2].serverName);
    ASSERT_TRUE(records[2].authInfo);
    EXPECT_EQ(records[2].authInfo->serverPrincName, u"directory$");
    EXPECT_TRUE(records[2].authInfo->identityGiven);
    EXPECT_FALSE(records[3].serverInfoGiven);
    EXPECT_FALSE(records[3].authInfo);
}

TEST_F(RemoteActivationTest, TheLocalMachineServesItsOwnServersThenInProcessClasses) {
    std::vector<MULTI_QI> entries = {{&IID_IUnknown, nullptr, S_OK}};
    // Nothing registered for the local machine: the in-process activation decides.
    EXPECT_EQ(Activate(nullptr, entries, 0x14), kClassNotRegistered);
    // An empty name is the local machine too, and CLSID_Registrar is served by the in-process path
    // under CLSCTX_INPROC_SERVER.
    EXPECT_EQ(Activate(u"", entries, CLSCTX_INPROC_SERVER, CLSID_Registrar), S_OK);
    ReleaseAll(entries);
    // Passing no server at all takes the same path.
    EXPECT_EQ(CoCreateInstanceEx(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER, nullptr, 1, entries.data()),
              S_OK);
    ReleaseAll(entries);

    com::HostClassObject local;
    ASSERT_EQ(local.Register(nullptr, kThing, m_factory), S_OK);
    com::SetHostDown(u"", true);  // the local machine is never down
    for (LPCWSTR host : {static_cast<LPCWSTR>(nullptr), u""}) {
        // Null and empty names both reach the local registration.
        EXPECT_EQ(Activate(host, entries, 0x14), S_OK);
        ReleaseAll(entries);
    }
    // A named host is another machine, even when only the local machine has the class.
    EXPECT_EQ(Activate(u"elsewhere", entries, 0x14), kServerUnavailable);
}

TEST_F(RemoteActivationTest, RefusedArgumentsChangeAndRecordNothing) {
    com::testing::ActivationLog log;
    // An entry with no interface ID, carrying a marker pointer to show that nothing is written.
    MULTI_QI entry{nullptr, reinterpret_cast<IUnknown*>(1), S_OK};
    std::vector<MULTI_QI> noInterface = {{&IID_IAlpha, nullptr, S_OK}, entry};
    // Because every entry is checked before any is written, the first entry's hr and the second
    // entry's pItf stay as given.
    EXPECT_EQ(Activate(u"directory-host", noInterface), E_INVALIDARG);
    EXPECT_EQ(noInterface[0].hr, S_OK);
    EXPECT_EQ(noInterface[1].pItf, reinterpret_cast<IUnknown*>(1));
    // A count of 0 and a null results array are refused in the same way.
    EXPECT_EQ(CoCreateInstanceEx(kThing, nullptr, 0x14, nullptr, 0, &entry), E_INVALIDARG);
    EXPECT_EQ(CoCreateInstanceEx(kThing, nullptr, 0x14, nullptr, 1, nullptr), E_INVALIDARG);
    // Refused arguments produce no log record.
    EXPECT_TRUE(log.Records().empty());

    // A fresh thread has joined no apartment, yet the call still writes CO_E_NOTINITIALIZED into
    // each entry.
    std::thread([&] {
        std::vector<MULTI_QI> entries = {{&IID_IAlpha, nullptr, S_OK}};
        EXPECT_EQ(Activate(u"directory-host", entries), CO_E_NOTINITIALIZED);
        EXPECT_EQ(entries[0].hr, CO_E_NOTINITIALIZED);
    }).join();
}

TEST_F(RemoteActivationTest, RegistrationsHoldTheirClassObjectUntilRevoked) {
    com::HostClassObject again;
    // A host that already holds kThing refuses it again, here under a different case.
    EXPECT_EQ(again.Register(u"Directory-Host", kThing, m_factory), CO_E_OBJISREG);
    // A null class object is refused.
    EXPECT_EQ(again.Register(u"other-host", kThing, nullptr), E_INVALIDARG);
    ASSERT_EQ(again.Register(u"other-host", kThing, m_factory), S_OK);
    EXPECT_EQ(again.Register(u"third-host", kThing, m_factory),
              CO_E_OBJISREG);            // one registration per holder
    // AddRef returns the new count: the fixture's reference, one per live registration, and this
    // AddRef itself.
    EXPECT_EQ(m_factory->AddRef(), 4u);  // ours, two registrations, this one
    m_factory->Release();

    // Moving hands the registration over and leaves again holding nothing, so its Revoke releases
    // no reference.
    com::HostClassObject moved = std::move(again);
    again.Revoke();  // holds nothing any more
    std::vector<MULTI_QI> entries = {{&IID_IAlpha, nullptr, S_OK}};
    EXPECT_EQ(Activate(u"other-host", entries), S_OK);
    ReleaseAll(entries);
    moved.Revoke();
    // Once the last registration for other-host is revoked, the host itself is unknown, so the
    // call answers kServerUnavailable rather than kClassNotRegistered.
    EXPECT_EQ(Activate(u"other-host", entries), kServerUnavailable);  // no class left: the host is unknown
    // The count is back to the fixture's reference, directory-host's registration and this AddRef.
    EXPECT_EQ(m_factory->AddRef(), 3u);
    m_factory->Release();
}

// Stand-in servers come and go while other threads activate.
TEST_F(RemoteActivationTest, ActivationsAndRegistrationsOnManyThreads) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> activators;
    for (int t = 0; t < 4; ++t)
        activators.emplace_back([&] {
            // Each activator joins the multithreaded apartment; an ASSERT_EQ failure here ends
            // only the lambda.
            ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            while (!stop) {
                std::vector<MULTI_QI> entries = {{&IID_IAlpha, nullptr, S_OK}, {&IID_IBeta, nullptr, S_OK}};
                const HRESULT hr = Activate(u"coming-and-going", entries);
                // A thread may find the host registered or just gone, so either answer is
                // accepted.
                EXPECT_TRUE(hr == S_OK || hr == kServerUnavailable) << hr;
                ReleaseAll(entries);
            }
            CoUninitialize();
        });
    // Each round's holder goes out of scope at the end of the round. Since the next Register must
    // succeed, each registration ends with its holder.
    for (int round = 0; round < 200; ++round) {
        com::HostClassObject server;
        ASSERT_EQ(server.Register(u"coming-and-going", kThing, m_factory), S_OK);
        std::this_thread::yield();
    }
    // Set after the registrations end; each activator leaves its loop and uninitializes before
    // join returns.
    stop = true;
    for (std::thread& t : activators) t.join();
}

}  // namespace
