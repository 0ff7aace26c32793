// Activation: built-in classes, classes looked up in the registry, program IDs.

#include "platform/com/activation.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/com/apartment.h"
#include "platform/com/registrar.h"
#include "platform/com/registration_script.h"
#include "platform/registry/registry_test_seams.h"

namespace {

// The same GUID as the braced text the registration script writes, so looked-up CLSIDs compare
// equal to it.
const CLSID kClass = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }
    // Registers program ID My.Class and the class's InprocServer32 path, the %S% placeholder
    // replaced by server.
    void Register(const char16_t* server) {
        ASSERT_EQ(com::RunRegistrationScript(
                      u"HKCR { My.Class = s 'x' { CLSID = s '{11111111-2222-3333-0404-050506060707}' }"
                      u" CLSID { {11111111-2222-3333-0404-050506060707} { InprocServer32 = s '%S%' } } }",
                      {{u"S", server}}, true),
                  S_OK);
    }
    registry::TemporaryHiveFolder m_hives;
};

TEST_F(ActivationTest, TheRegistrarIsBuiltIn) {
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_ALL, IID_IRegistrar,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, object);
    // A non-null start lets the test see a failed QueryInterface clear the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    identity->Release();
    object->Release();
}

TEST_F(ActivationTest, Failures) {
    // Non-null so the test can see a failure clear it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    // The registrar is built in, yet a context without CLSCTX_INPROC_SERVER is refused before any
    // lookup.
    EXPECT_EQ(CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
    Register(u"/no/such/server.so");
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_DLLNOTFOUND);
    Register(VEXA_PLAIN_LIBRARY);
    // This library loads, but the call answers CO_E_ERRORINDLL because it has no DllGetClassObject
    // export.
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_ERRORINDLL);
    // A fresh thread has never entered an apartment, so activation fails there.
    std::thread([] {
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
                  CO_E_NOTINITIALIZED);
    }).join();
}

TEST_F(ActivationTest, ProgramIds) {
    Register(u"/x.so");
    CLSID clsid{};
    // Registered as My.Class; the test expects the lookup to ignore case.
    EXPECT_EQ(CLSIDFromProgID(u"my.class", &clsid), S_OK);
    EXPECT_EQ(clsid, kClass);
    // In turn: an unregistered ID, an empty one, a path through a backslash, and a name with no
    // CLSID value under it, each leaving the null GUID.
    for (const char16_t* progId : {u"Other.Class", u"", u"My.Class\\CLSID\\..", u"CLSID"}) {
        clsid = kClass;
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, GUID_NULL);
    }
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
}

}  // namespace
