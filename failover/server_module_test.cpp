// The module object with a class it serves: class objects and the lock count behind DllCanUnloadNow.

#include "failover/server_module.h"

#include <gtest/gtest.h>

#include "platform/com/class_factory.h"

namespace {

// The CLSID_NotServedYet entry in the fixture's map has no creator.
inline constexpr IID IID_ITestThing = {0x0DDBA11, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
struct ITestThing : IUnknown {};
inline constexpr CLSID CLSID_TestThing = {0xC1A55, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
inline constexpr CLSID CLSID_NotServedYet = {0xC1A56, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

}  // namespace

VEXA_INTERFACE_ID(ITestThing, IID_ITestThing);

namespace {

class TestThing final : public com::Object<ITestThing> {
    // Each instance holds a module lock for its lifetime, so a live TestThing keeps CanUnloadNow
    // at S_FALSE.
    TModuleLock m_lock;
};

class ServerModuleTest : public ::testing::Test {
protected:
    // The map is a fixture member, so it outlives the module's use of it until TearDown's Term
    // releases the factory the test made.
    void SetUp() override { ServerModule().Init(m_map, nullptr, GUID_NULL); }
    void TearDown() override { ServerModule().Term(); }

    // The second entry's null creator makes its class unavailable, as for a class that is not
    // served yet.
    ObjectMapEntry m_map[2] = {{&CLSID_TestThing, 1, &com::CreatePlainInstance<TestThing>},
                               {&CLSID_NotServedYet, 2, nullptr}};
};

TEST_F(ServerModuleTest, ClassObjectIsMadeOnceAndServesItsClass) {
    IClassFactory* first = nullptr;
    IClassFactory* second = nullptr;
    ASSERT_EQ(
        ServerModule().GetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&first)),
        S_OK);
    ASSERT_EQ(
        ServerModule().GetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&second)),
        S_OK);
    // The same pointer both times shows that the factory is made on the first request and cached.
    EXPECT_EQ(first, second);
    ITestThing* thing = nullptr;
    EXPECT_EQ(first->CreateInstance(nullptr, IID_ITestThing, reinterpret_cast<void**>(&thing)), S_OK);
    ASSERT_NE(thing, nullptr);
    IUnknown* outer = thing;
    void* aggregated = nullptr;
    // A non-null outer unknown is refused, because this class cannot be aggregated.
    EXPECT_EQ(first->CreateInstance(outer, IID_IUnknown, &aggregated), CLASS_E_NOAGGREGATION);
    thing->Release();
    first->Release();
    second->Release();

    void* none = nullptr;
    EXPECT_EQ(ServerModule().GetClassObject(CLSID_NotServedYet, IID_IClassFactory, &none),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ServerModuleTest, CannotUnloadWhileAnObjectOrALockedFactoryExists) {
    EXPECT_EQ(ServerModule().CanUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        ServerModule().GetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    EXPECT_EQ(ServerModule().CanUnloadNow(), S_OK) << "a factory that is not locked does not count";

    factory->LockServer(TRUE);
    EXPECT_EQ(ServerModule().CanUnloadNow(), S_FALSE);
    factory->LockServer(FALSE);
    // The second unlock shows that the count does not go below zero, since CanUnloadNow still
    // answers S_OK afterwards.
    factory->LockServer(FALSE);  // an unlock without a lock changes nothing
    EXPECT_EQ(ServerModule().CanUnloadNow(), S_OK);

    IUnknown* thing = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&thing)), S_OK);
    // The factory is released first, so the S_FALSE that follows comes from the live object alone.
    factory->Release();
    EXPECT_EQ(ServerModule().CanUnloadNow(), S_FALSE);
    thing->Release();
    EXPECT_EQ(ServerModule().CanUnloadNow(), S_OK);
}

}  // namespace
