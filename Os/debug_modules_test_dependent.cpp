// A shared object without the exports that depends on one that has them: the walk must not find the
// dependency's exports through it.
extern "C" int TestModule_SetPutStringCalls();

extern "C" __attribute__((visibility("default"))) int TestDependent_SetPutStringCalls() {
    return TestModule_SetPutStringCalls();
}
