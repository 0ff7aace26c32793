// Test support: the fixture of tests that connect an application over DCOM: the test thread in a
// single-threaded apartment, the connection's classes and COM proxies registered, echoes answered at once,
// and a directory's DCOM server (dcom_directory_fake_testing.h) on kDirectoryHost. A derived fixture that
// holds transports lets them go before calling TearDown, which checks that no directory object outlived
// them.
#pragma once

#include <gtest/gtest.h>

#include "appconn/dcom/dcom_callback_proxies.h"
#include "appconn/records/appconn_classes.h"
#include "platform/com/apartment.h"
#include "platform/icmp/icmp_test_seams.h"
#include "tests/dcom/dcom_directory_fake_testing.h"

namespace dcom_directory_testing {

inline constexpr WCHAR kDirectoryHost[] = u"127.0.0.1";

class DcomDirectoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterApplicationConnectionClasses();
        RegisterDcomCallbackProxies();
    }
    static void TearDownTestSuite() { UnregisterDcomCallbackProxies(); }

    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ASSERT_EQ(directory.Register(kDirectoryHost), S_OK);
    }
    void TearDown() override {
        EXPECT_EQ(directory.LiveObjects(), 0) << "a directory object outlived its transport";
        directory.Revoke();
        CoUninitialize();
    }

    icmp::testing::ScopedReachability echoesAnswered{icmp::testing::Reachability::kReachable};
    TDcomDirectoryFake directory;
};

}  // namespace dcom_directory_testing
