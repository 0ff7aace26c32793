// Apartments per thread and the process's security, set once.

#include "platform/com/apartment.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Only successful entries count per thread: S_OK and S_FALSE each take one, and the refused
// multithreaded request neither counts nor changes the apartment kind.
TEST(Apartment, EntriesCountPerThreadAndModelsDoNotMix) {
    EXPECT_EQ(com::CurrentApartment(), com::ApartmentKind::kNone);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(com::CurrentApartment(), com::ApartmentKind::kSingleThreaded);
    // The new thread has its own count and model, so it enters a multithreaded apartment while the
    // test thread stays single-threaded.
    std::thread([] {
        EXPECT_EQ(com::CurrentApartment(), com::ApartmentKind::kNone);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(com::CurrentApartment(), com::ApartmentKind::kMultiThreaded);
        CoUninitialize();
    }).join();
    // The two counted entries need two CoUninitialize calls before the thread is outside any
    // apartment.
    CoUninitialize();
    EXPECT_EQ(com::CurrentApartment(), com::ApartmentKind::kSingleThreaded);
    CoUninitialize();
    EXPECT_EQ(com::CurrentApartment(), com::ApartmentKind::kNone);
    CoUninitialize();  // unmatched: nothing happens
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK)
        << "a thread that left may enter another model";
    CoUninitialize();
    // A non-null reserved pointer and a flag value the call does not accept are both refused with
    // E_INVALIDARG, and the thread stays outside any apartment.
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_APARTMENTTHREADED), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
    EXPECT_EQ(com::CurrentApartment(), com::ApartmentKind::kNone);
}

// ResetProcessSecurity clears the process-wide setting so earlier tests don't matter. Security
// needs the caller to be in an apartment, the first successful call fixes it for the whole
// process, and a later call from any thread gets RPC_E_TOO_LATE.
TEST(Apartment, SecurityIsSetOncePerProcess) {
    com::testing::ResetProcessSecurity();
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
              S_OK);
    std::thread([] {
        CoInitialize(nullptr);
        EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                                       RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
                  RPC_E_TOO_LATE);
        CoUninitialize();
    }).join();
    // The stored settings are still the first call's NONE and IMPERSONATE, not the refused CONNECT
    // and IDENTIFY.
    ASSERT_TRUE(com::CurrentProcessSecurity());
    EXPECT_EQ(com::CurrentProcessSecurity()->authnLevel, RPC_C_AUTHN_LEVEL_NONE);
    EXPECT_EQ(com::CurrentProcessSecurity()->impLevel, RPC_C_IMP_LEVEL_IMPERSONATE);
    CoUninitialize();
}

}  // namespace
