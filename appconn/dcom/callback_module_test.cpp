// TCallbackModule: COM and the process's security on the starting thread, and a module shared by its
// users: the last Stop, not the first, takes back what the callback objects of every connection need.
#include "appconn/dcom/callback_module.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "appconn/dcom/dcom_application_stub.h"
#include "platform/com/apartment_test_support.h"
#include "platform/com/ref.h"

namespace {

using apartment_test::MarshalToBytes;
using apartment_test::ReleaseData;
using apartment_test::RunInOtherApartment;
using apartment_test::Unmarshal;

const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(0x1000);

// Runs body on a thread of its own, which ends afterwards (and so leaves the apartment Start entered).
template <class Body>
void OnOwnThread(Body body) {
    std::thread(body).join();
}

// A callback object of the test thread's apartment, marshalled for the others.
class CallbackModule : public ::testing::Test {
protected:
    void SetUp() override {
        com::testing::ResetProcessSecurity();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        stub.Attach(TDCOMApplicationStub::Create());
        bytes = MarshalToBytes(stub->GetUnknown(), IID_IUnknown, MSHLFLAGS_TABLESTRONG);
    }
    void TearDown() override {
        EXPECT_EQ(ReleaseData(bytes), S_OK);
        stub.Reset();
        CoUninitialize();
        com::testing::ResetProcessSecurity();
    }

    // What another apartment gets when it asks the object for a callback interface: it needs the
    // callback proxies, which the running module provides.
    HRESULT QueryFromAnotherApartment() {
        HRESULT hr = E_UNEXPECTED;
        RunInOtherApartment([&] {
            com::Ref<IUnknown> object;
            ASSERT_EQ(Unmarshal(bytes, IID_IUnknown, object.PutVoid()), S_OK);
            com::Ref<IDCOMConfigCallback> config;
            hr = object.Query(config);
        });
        return hr;
    }

    TCallbackModule module;
    com::Ref<TDCOMApplicationStub> stub;
    std::vector<BYTE> bytes;
};

TEST_F(CallbackModule, StartEntersASingleThreadedApartmentAndSetsTheProcessSecurity) {
    OnOwnThread([&] {
        EXPECT_TRUE(module.Start(kInstance));
        EXPECT_EQ(com::CurrentApartment(), com::ApartmentKind::kSingleThreaded);
        EXPECT_TRUE(module.Stop());
        // Stop leaves COM to the thread.
        EXPECT_EQ(com::CurrentApartment(), com::ApartmentKind::kSingleThreaded);
    });
    const auto security = com::CurrentProcessSecurity();
    ASSERT_TRUE(security.has_value());
    EXPECT_EQ(security->authnLevel, RPC_C_AUTHN_LEVEL_NONE);
    EXPECT_EQ(security->impLevel, RPC_C_IMP_LEVEL_IMPERSONATE);
}

TEST_F(CallbackModule, StartWhenSecurityWasAlreadySetStillSucceeds) {
    OnOwnThread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ASSERT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                                       RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
                  S_OK);
        EXPECT_TRUE(module.Start(kInstance));
        EXPECT_EQ(module.GetStartCount(), 1);
        EXPECT_TRUE(module.Stop());
    });
    // The process keeps the security it had.
    const auto security = com::CurrentProcessSecurity();
    ASSERT_TRUE(security.has_value());
    EXPECT_EQ(security->authnLevel, RPC_C_AUTHN_LEVEL_CONNECT);
    EXPECT_EQ(security->impLevel, RPC_C_IMP_LEVEL_IDENTIFY);
}

// Two connections start the module on their threads; the first to go must not stop it for the other.
TEST_F(CallbackModule, StartAndStopAreCountedAcrossTwoUsers) {
    EXPECT_EQ(QueryFromAnotherApartment(), E_NOINTERFACE) << "no module, no callback proxies";

    OnOwnThread([&] { EXPECT_TRUE(module.Start(kInstance)); });
    OnOwnThread([&] { EXPECT_TRUE(module.Start(reinterpret_cast<HINSTANCE>(0x2000))); });
    EXPECT_EQ(module.GetStartCount(), 2);
    EXPECT_EQ(module.GetInstance(), kInstance);
    EXPECT_EQ(QueryFromAnotherApartment(), S_OK);

    EXPECT_TRUE(module.Stop());
    EXPECT_EQ(module.GetStartCount(), 1);
    EXPECT_EQ(module.GetInstance(), kInstance);
    EXPECT_EQ(QueryFromAnotherApartment(), S_OK) << "the second user still needs the module";

    EXPECT_TRUE(module.Stop());
    EXPECT_EQ(module.GetStartCount(), 0);
    EXPECT_EQ(module.GetInstance(), nullptr);
    EXPECT_EQ(QueryFromAnotherApartment(), E_NOINTERFACE);

    // A Stop too many changes nothing; the module starts again afterwards.
    EXPECT_TRUE(module.Stop());
    EXPECT_EQ(module.GetStartCount(), 0);
    OnOwnThread([&] { EXPECT_TRUE(module.Start(kInstance)); });
    EXPECT_EQ(QueryFromAnotherApartment(), S_OK);
    EXPECT_TRUE(module.Stop());
}

TEST_F(CallbackModule, UsersStartAndStopOnManyThreadsAtOnce) {
    std::vector<std::thread> users;
    for (int u = 0; u < 6; ++u)
        users.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                EXPECT_TRUE(module.Start(kInstance));
                EXPECT_TRUE(module.Stop());
            }
        });
    for (std::thread& user : users) user.join();
    EXPECT_EQ(module.GetStartCount(), 0);
    EXPECT_EQ(QueryFromAnotherApartment(), E_NOINTERFACE) << "every registration was taken back";
}

}  // namespace
