/*
 * Checks that the module walk hands the sink and the debug argument to the test module exactly
 * once. Loading the dependent module brings in the test module as its dependency, yet the
 * dependent's lookup must not count as a second call. The calling program's own zones must stay
 * untouched.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "Os/debug.h"

namespace {

void Sink(const WCHAR*) {}

template <class T>
T Export(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}

TEST(DebugModulesTest, SinkAndArgumentReachEachModuleWithTheExportsOnce) {
    // Loading the dependent first also loads the module it needs, so the module can then be opened
    // with RTLD_NOLOAD.
    void* dependent = dlopen(VEXA_TEST_DEPENDENT_MODULE, RTLD_NOW);
    ASSERT_NE(dependent, nullptr) << dlerror();
    void* module = dlopen(VEXA_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << dlerror();

    Debug_SetPutStringAllModules(&Sink);
    // A count of 1 shows the dependent did not reach the module's export a second time.
    EXPECT_EQ(Export<int (*)()>(module, "TestModule_SetPutStringCalls")(), 1);
    EXPECT_EQ(Export<TPutString (*)()>(module, "TestModule_PutString")(), &Sink);

    Debug_ParseArgAllModules(u"Timer,MsgQueue+");
    EXPECT_EQ(std::u16string(Export<const WCHAR* (*)()>(module, "TestModule_Argument")()),
              u"Timer,MsgQueue+");
    EXPECT_EQ(DebugZone_Timer.m_nLevel, 0);  // this module's own zones are not touched by the walk

    dlclose(module);
    dlclose(dependent);
}

}  // namespace
